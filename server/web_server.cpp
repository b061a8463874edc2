// HTTP and WebSocket on libwebsockets: a static mount for the page, a
// callback mount for the status, and the "kivo" WebSocket protocol whose
// binary messages go to the lobby. No framing is done here: libwebsockets
// parses and writes HTTP and WebSocket.
//
// libwebsockets runs on a libev loop of ours on epoll: its own loop is
// poll(), which looks at every connection on every wake-up, and a server
// of thousands of connections would spend its time there. The packets the
// lobby sends while the loop handles what arrived are framed as they come
// into one buffer per connection, which is written when the loop is done,
// just before it waits again: one write a connection per pass of the loop,
// no round trip through the loop to learn that the connection may be
// written. Frames are made here (binary, unmasked, whole) and handed to
// libwebsockets as raw bytes, so that several go in one write.
#include "web_server.h"

#include <arpa/inet.h>
#include <ev.h>
#include <fcntl.h>
#include <libwebsockets.h>
#include <limits.h>
#include <malloc.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "latency.h"
#include "lobby.h"
#include "net_protocol.h"
#include "server_log.h"

// How often the lobby's timers and the traffic figures are served.
static const lws_usec_t TICK_US = 20000;
// How long the goodbyes of a stopping server may take.
static const uint64_t STOP_WAIT_NS = 2000000000ULL;
// A room's bytes for a connection are made only while fewer than this many
// wait to go to it: a late joiner's log goes as the joiner takes it.
static const size_t OUTPUT_WINDOW = 256 * 1024;
// A connection's buffer of frames keeps its memory up to this size, and
// one write takes frames up to this many bytes.
static const size_t KEPT_FRAMES_BYTES = 16 * 1024;
static const size_t WRITE_BYTES = 16 * 1024;
// What a message held for a connection's allowance costs beside its bytes.
static const size_t HELD_MESSAGE_COST = 32;

struct Client {
    struct lws *wsi;
    std::string address;
    // The frames waiting to go, after room for libwebsockets' own header
    // (LWS_PRE), and for each packet in them when the message that caused
    // it was read (0 for none). Both keep their memory once written.
    std::vector<unsigned char> frames;
    std::vector<uint64_t> causes;
    size_t unsent;                      // bytes of the packets waiting
    uint64_t taken_ns;                  // nothing waited, or it was written, then
    int window_full;                    // its room was told the window is full
    std::vector<unsigned char> partial; // a message arriving in pieces
    // Messages read beyond its allowance, handed on as the allowance comes
    // back, and what they cost.
    std::deque<std::vector<unsigned char>> held;
    size_t held_bytes;
    // What the connection may still send now; refilled with time up to a
    // second's worth.
    double messages;
    double bytes;
    uint64_t refilled_ns;
    int in_lobby;                       // the lobby knows it
    int closing;                        // close once what waits is out
    int said_goodbye;                   // it closed the connection in order
    int throttled;                      // its messages wait for its allowance
    std::string throttled_for;          // which allowance it went beyond
    enum lws_close_status close_status;
    std::string close_reason;
};

// What libwebsockets keeps for each connection: its number here, and its
// record (which stays where it is until the connection closes).
struct Session {
    int conn;
    Client *client;
};

static ServerLimits limits;
static struct ev_loop *loop;
static struct lws_context *context;
// Before the loop waits: the packets queued since are written.
static ev_prepare before_wait;
static std::unordered_map<int, Client> clients;
// Connections with packets queued since the loop last waited.
static std::vector<int> to_write;
static std::map<std::string, int> per_address;
static int last_conn;
static lws_sorted_usec_list_t tick;
static uint64_t bytes_in, bytes_out;
// Traffic a second, as last measured.
static uint64_t measured_ns, measured_in, measured_out;
static double in_per_s, out_per_s;
static uint64_t started_ns;
// The page's folder; empty when no page is served.
static std::string web_dir;
// While a message is handled: when it was read.
static uint64_t reading_since;
// Bodies of HTTP answers waiting for their connection to take them.
static std::map<struct lws *, std::string> http_bodies;
// A connection closed since the memory freed was last given back.
static int trim_due;

static uint64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

// --- what the lobby asks for ---

static void close_with(Client *c, enum lws_close_status status, const std::string &reason)
{
    if (c->closing)
        return;
    c->closing = 1;
    c->held.clear();
    c->close_status = status;
    c->close_reason = reason;
    lws_callback_on_writable(c->wsi);
}

// Closes a connection for a fault of its own, and logs it.
static void cut_off(Client *c, enum lws_close_status status, const std::string &reason)
{
    server_log_refusal("cut off " + c->address + ": " + reason);
    close_with(c, status, reason);
}

// A connection that does not read what it is sent cannot be told why: what
// waits for it is dropped and it is closed at once.
static void cut_off_unread(Client *c, const std::string &reason)
{
    if (c->closing)
        return;
    server_log_refusal("cut off " + c->address + ": " + reason);
    c->closing = 1;
    c->held.clear();
    c->frames.resize(LWS_PRE);
    c->causes.clear();
    c->unsent = 0;
    lws_set_timeout(c->wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

static void send_packet(int conn, const std::vector<unsigned char> &packet)
{
    auto found = clients.find(conn);
    if (found == clients.end() || found->second.closing)
        return;
    Client *c = &found->second;
    if (c->unsent + packet.size() > limits.max_unsent) {
        cut_off_unread(c, "it does not read what it is sent (over " +
                              std::to_string(limits.max_unsent) + " bytes waiting)");
        return;
    }
    if (c->causes.empty()) {
        c->taken_ns = now_ns();
        to_write.push_back(conn);
    }
    // A binary frame, whole: its header, then the packet.
    size_t size = packet.size(), at = c->frames.size();
    size_t header = net_ws_frame_bytes(size, 0) - size;
    c->frames.resize(at + header + size);
    unsigned char *f = c->frames.data() + at;
    f[0] = 0x82;
    if (header == 2) {
        f[1] = (unsigned char)size;
    } else if (header == 4) {
        f[1] = 126;
        f[2] = (unsigned char)(size >> 8);
        f[3] = (unsigned char)size;
    } else {
        f[1] = 127;
        for (int i = 0; i < 8; i++)
            f[2 + i] = (unsigned char)((uint64_t)size >> (56 - 8 * i));
    }
    memcpy(f + header, packet.data(), size);
    c->causes.push_back(reading_since);
    c->unsent += size;
}

// Nonzero while a window's worth of bytes waits to go to the connection:
// its room makes no more for it until some are taken.
static int window_full(int conn)
{
    auto c = clients.find(conn);
    if (c == clients.end() || c->second.unsent < OUTPUT_WINDOW)
        return 0;
    c->second.window_full = 1;
    return 1;
}

// The lobby's closes carry their reason in words; the status code is the
// normal one.
static void close_connection(int conn, const std::string &reason)
{
    auto c = clients.find(conn);
    if (c != clients.end())
        close_with(&c->second, LWS_CLOSE_STATUS_NORMAL, reason);
}

// --- WebSocket connections ---

// ip:port of the connection's far end.
static std::string peer_address(struct lws *wsi)
{
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    char ip[INET_ADDRSTRLEN] = "?";
    if (getpeername(lws_get_socket_fd(wsi), (struct sockaddr *)&a, &len) != 0 ||
        a.sin_family != AF_INET || !inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip))
        return "?";
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

static void opened(struct lws *wsi, Session *s)
{
    s->conn = ++last_conn;
    Client &c = clients[s->conn];
    s->client = &c;
    c.wsi = wsi;
    c.frames.resize(LWS_PRE);
    c.address = peer_address(wsi);
    c.messages = limits.max_messages_per_s;
    c.bytes = (double)limits.max_bytes_per_s;
    c.refilled_ns = now_ns();
    c.unsent = 0;
    c.taken_ns = c.refilled_ns;
    c.window_full = 0;
    c.held_bytes = 0;
    c.in_lobby = 0;
    c.closing = 0;
    c.said_goodbye = 0;
    c.throttled = 0;
    if (++per_address[net_address_ip(c.address)] > limits.max_per_address) {
        server_log_refusal("refused " + c.address + ": too many connections from this address");
        close_with(&c, LWS_CLOSE_STATUS_POLICY_VIOLATION,
                   "too many connections from this address");
        return;
    }
    c.in_lobby = 1;
    lobby_connected(s->conn, c.address, c.refilled_ns);
}

static void hand_to_lobby(const Client *c, int conn, const unsigned char *message, size_t size);

static void closed(Session *s)
{
    auto found = clients.find(s->conn);
    if (found == clients.end())
        return;
    Client *c = &found->second;
    // A connection that did not close in order was lost: its machine
    // keeps its place for a while. One that did has its last messages
    // heard first, whatever its allowance.
    int lost = !c->closing && !c->said_goodbye;
    c->closing = 1;
    while (!lost && !c->held.empty()) {
        std::vector<unsigned char> message;
        message.swap(c->held.front());
        c->held.pop_front();
        hand_to_lobby(c, s->conn, message.data(), message.size());
    }
    if (c->in_lobby)
        lobby_disconnected(s->conn, lost, now_ns());
    std::string ip = net_address_ip(c->address);
    if (--per_address[ip] <= 0)
        per_address.erase(ip);
    clients.erase(found);
    s->client = nullptr;
    trim_due = 1;
}

// Refills the connection's allowance for the time passed.
static void refill(Client *c)
{
    uint64_t now = now_ns();
    double seconds = (double)(now - c->refilled_ns) / 1e9;
    c->refilled_ns = now;
    c->messages = std::min((double)limits.max_messages_per_s,
                           c->messages + seconds * limits.max_messages_per_s);
    c->bytes = std::min((double)limits.max_bytes_per_s,
                        c->bytes + seconds * (double)limits.max_bytes_per_s);
}

// A connection's messages are read as they come, so that its goodbye is
// always heard, and handed on within its allowance: one that has sent what
// it may for now has the rest held until the allowance comes back. It is
// slowed to the rate, nothing is lost (a headless machine in virtual time
// sends as fast as it is answered); more than half a second's bytes held is
// a flood, and it is cut off.
static int within_allowance(Client *c, size_t size)
{
    refill(c);
    if (!c->held.empty() || c->messages < 1 || c->bytes < (double)size) {
        if (!c->throttled)
            c->throttled_for = c->messages < 1 ? "too many messages (over " +
                                                     std::to_string(limits.max_messages_per_s) +
                                                     " a second)"
                                               : "too many bytes (over " +
                                                     std::to_string(limits.max_bytes_per_s) +
                                                     " a second)";
        c->throttled = 1;
        return 0;
    }
    c->messages -= 1;
    c->bytes -= (double)size;
    return 1;
}

static void hold(Client *c, const unsigned char *message, size_t size)
{
    c->held.emplace_back(message, message + size);
    c->held_bytes += size + HELD_MESSAGE_COST;
    if (c->held_bytes > limits.max_bytes_per_s / 2)
        cut_off(c, LWS_CLOSE_STATUS_POLICY_VIOLATION, c->throttled_for);
}

static void hand_to_lobby(const Client *c, int conn, const unsigned char *message, size_t size)
{
    if (!c->in_lobby)
        return;
    reading_since = now_ns();
    lobby_received(conn, message, size, reading_since);
    reading_since = 0;
}

static void received(struct lws *wsi, Session *s, const void *in, size_t len)
{
    Client *c = s->client;
    if (!c || c->closing)
        return;
    bytes_in += len;
    int whole = lws_is_final_fragment(wsi) && !lws_remaining_packet_payload(wsi);
    if (c->partial.size() + len > limits.max_message) {
        cut_off(c, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                "message too large (over " + std::to_string(limits.max_message) + " bytes)");
        return;
    }
    if (whole && c->partial.empty()) {
        // A message in one piece, as nearly all are: taken where it lies.
        if (within_allowance(c, len))
            hand_to_lobby(c, s->conn, (const unsigned char *)in, len);
        else
            hold(c, (const unsigned char *)in, len);
        return;
    }
    c->partial.insert(c->partial.end(), (const unsigned char *)in,
                      (const unsigned char *)in + len);
    if (!whole)
        return;
    std::vector<unsigned char> message;
    message.swap(c->partial);
    if (within_allowance(c, message.size()))
        hand_to_lobby(c, s->conn, message.data(), message.size());
    else
        hold(c, message.data(), message.size());
}

// Hands on the messages held for the connection that its allowance now
// lets through.
static void serve_held(int conn, Client *c)
{
    if (!c->throttled || c->closing)
        return;
    refill(c);
    while (!c->held.empty() && !c->closing && c->messages >= 1 &&
           c->bytes >= (double)c->held.front().size()) {
        std::vector<unsigned char> message;
        message.swap(c->held.front());
        c->held.pop_front();
        c->held_bytes -= message.size() + HELD_MESSAGE_COST;
        c->messages -= 1;
        c->bytes -= (double)message.size();
        hand_to_lobby(c, conn, message.data(), message.size());
    }
    if (c->held.empty())
        c->throttled = 0;
}

// Writes the connection's frames in one write unless libwebsockets still
// holds some of what it was given before; 0, or -1 when the connection
// failed. What the socket did not take libwebsockets keeps and sends once
// it may; what is queued meanwhile waits for that.
static int write_queue(Client *c)
{
    if (c->causes.empty())
        return 0;
    if (lws_partial_buffered(c->wsi)) {
        lws_callback_on_writable(c->wsi);
        return 0;
    }
    // Whole frames up to WRITE_BYTES (one at least): all of them as a rule;
    // a late joiner's log goes in parts, the rest counted as waiting.
    const unsigned char *f = c->frames.data() + LWS_PRE;
    size_t size = 0, payload = 0, packets = 0, waiting = c->frames.size() - LWS_PRE;
    while (size < waiting && (packets == 0 || size < WRITE_BYTES)) {
        size_t n = f[size + 1] & 0x7F, header = 2;
        if (n == 126) {
            n = (size_t)f[size + 2] << 8 | f[size + 3];
            header = 4;
        } else if (n == 127) {
            n = 0;
            for (int i = 0; i < 8; i++)
                n = n << 8 | f[size + 2 + i];
            header = 10;
        }
        size += header + n;
        payload += n;
        packets++;
    }
    if (lws_write(c->wsi, c->frames.data() + LWS_PRE, size, LWS_WRITE_RAW) < (int)size)
        return -1;
    bytes_out += size;
    uint64_t now = now_ns();
    for (size_t i = 0; i < packets; i++)
        if (c->causes[i])
            latency_note(now - c->causes[i]);
    c->unsent -= payload;
    c->taken_ns = now;
    c->frames.erase(c->frames.begin() + LWS_PRE, c->frames.begin() + (long)(LWS_PRE + size));
    c->causes.erase(c->causes.begin(), c->causes.begin() + (long)packets);
    // A buffer grown for a late joiner's log is given back, not kept.
    if (c->causes.empty() && c->frames.capacity() > KEPT_FRAMES_BYTES)
        std::vector<unsigned char>(LWS_PRE).swap(c->frames);
    if (!c->causes.empty())
        lws_callback_on_writable(c->wsi);
    return 0;
}

// Once half the window is out, the room may make more for a connection it
// stopped for.
static void window_taken(int conn, Client *c)
{
    if (!c->window_full || c->closing || c->unsent >= OUTPUT_WINDOW / 2)
        return;
    c->window_full = 0;
    lobby_writable(conn, now_ns());
}

// Writes what the lobby sent since the loop last waited. A connection that
// failed, or is to close, is served in its writeable callback.
static void write_sent(struct ev_loop *, ev_prepare *, int)
{
    // The list is taken whole: what is queued while it is written (a
    // connection that fails ends, and its room tells the others) waits for
    // the next time. Both lists keep their room.
    static std::vector<int> conns;
    conns.clear();
    conns.swap(to_write);
    for (int conn : conns) {
        auto c = clients.find(conn);
        if (c == clients.end())
            continue;
        if (c->second.closing || write_queue(&c->second))
            lws_callback_on_writable(c->second.wsi);
        else
            window_taken(conn, &c->second);
    }
}

static int writeable(struct lws *wsi, Session *s)
{
    Client *c = s->client;
    if (!c)
        return -1;
    if (write_queue(c))
        return -1;
    window_taken(s->conn, c);
    if (!c->causes.empty())
        return 0;
    if (c->closing) {
        std::string reason = c->close_reason.substr(0, 120);
        lws_close_reason(wsi, c->close_status, (unsigned char *)&reason[0], reason.size());
        return -1;
    }
    return 0;
}

// --- HTTP: the status, and a page at / when no page is served ---

static std::string status_json(void)
{
    LobbyStatus s = lobby_status();
    double p50, p99;
    latency_last(&p50, &p99);
    char text[512];
    snprintf(text, sizeof text,
             "{\"rooms\":%d,\"machines\":%d,\"connections\":%d,"
             "\"bytes_in_per_second\":%.0f,\"bytes_out_per_second\":%.0f,"
             "\"relay_ms_p50\":%.1f,\"relay_ms_p99\":%.1f,"
             "\"uptime_seconds\":%llu,\"version\":\"%s\",\"protocol\":%d}\n",
             s.rooms, s.machines, (int)clients.size(), in_per_s, out_per_s, p50, p99,
             (unsigned long long)((now_ns() - started_ns) / 1000000000ULL), KIVO_VERSION,
             NET_PROTOCOL_VERSION);
    return text;
}

// The page at / when the server has no page of its own to serve: a room's
// link (http://SERVER:PORT/#CODE) then tells how to join with the desktop
// program. The code after # never reaches the server, so the page's script
// writes it (and the address the browser used) into the commands; the
// letters are checked, and set as text only.
static const char no_page_html[] =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>KIVO room server</title>\n<style>body{font:16px/1.5 system-ui,sans-serif;"
    "background:#111;color:#ddd;margin:2em auto;max-width:40em;padding:0 1em}"
    "code{background:#222;color:#fff;padding:2px 6px;overflow-wrap:anywhere}a{color:#9cf}</style>"
    "</head><body>\n<h1>KIVO room server</h1>\n"
    "<p id=\"room\">This server holds rooms for KIVO; it serves no page to play in "
    "the browser.</p>\n"
    "<p>Join the room with the desktop program:<br><code id=\"command\">"
    "kivo --room SERVER:PORT/CODE</code></p>\n"
    "<p>or, where KIVO is installed, open the link <a id=\"link\" href=\"#\">"
    "kivo://SERVER:PORT/CODE</a>.</p>\n"
    "<p>A new room: <code id=\"open\">kivo --room SERVER:PORT</code> (it prints the room's "
    "link).</p>\n"
    "<p>The page is served when the server is started with --web DIR.</p>\n"
    "<script>\n(function () {\n"
    "  var server = location.host || 'SERVER:PORT';\n"
    "  var match = /^#([A-Za-z0-9]{6})$/.exec(location.hash);\n"
    "  var code = match ? match[1].toUpperCase() : 'CODE';\n"
    "  if (match) document.getElementById('room').textContent = 'Room ' + code + ' is on this "
    "server.';\n"
    "  document.getElementById('command').textContent = 'kivo --room ' + server + '/' + code;\n"
    "  document.getElementById('open').textContent = 'kivo --room ' + server;\n"
    "  var link = document.getElementById('link');\n"
    "  link.textContent = 'kivo://' + server + '/' + code;\n"
    "  if (match) link.href = link.textContent;\n"
    "})();\n</script>\n</body></html>\n";

// The headers now; the body once the connection can take it. Paths the
// page's files do not have come here too, and are not found.
static int answer_http(struct lws *wsi, const char *path)
{
    const char *type = "application/json";
    std::string body;
    if (!strcmp(path, "/status")) {
        body = status_json();
    } else if (web_dir.empty() && !strcmp(path, "/")) {
        body = no_page_html;
        type = "text/html; charset=utf-8";
    } else {
        if (lws_return_http_status(wsi, HTTP_STATUS_NOT_FOUND, nullptr))
            return -1;
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    http_bodies[wsi] = body;
    unsigned char buf[LWS_PRE + 1024];
    unsigned char *start = buf + LWS_PRE, *p = start, *end = buf + sizeof buf - 1;
    if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, type, body.size(), &p, end) ||
        lws_add_http_header_by_name(wsi, (const unsigned char *)"cache-control:",
                                    (const unsigned char *)"no-store", 8, &p, end) ||
        lws_finalize_write_http_header(wsi, start, &p, end))
        return 1;
    lws_callback_on_writable(wsi);
    return 0;
}

static int write_http_body(struct lws *wsi)
{
    auto b = http_bodies.find(wsi);
    if (b == http_bodies.end())
        return -1;
    std::vector<unsigned char> buf(LWS_PRE + b->second.size());
    memcpy(buf.data() + LWS_PRE, b->second.data(), b->second.size());
    http_bodies.erase(b);
    int n = (int)buf.size() - LWS_PRE;
    if (lws_write(wsi, buf.data() + LWS_PRE, (size_t)n, LWS_WRITE_HTTP_FINAL) != n)
        return -1;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
}

static int callback(struct lws *wsi, enum lws_callback_reasons why, void *user, void *in,
                    size_t len)
{
    Session *s = (Session *)user;
    switch (why) {
    case LWS_CALLBACK_ESTABLISHED:
        opened(wsi, s);
        break;
    case LWS_CALLBACK_RECEIVE:
        received(wsi, s, in, len);
        break;
    case LWS_CALLBACK_SERVER_WRITEABLE:
        return writeable(wsi, s);
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE: {
        auto c = clients.find(s->conn);
        if (c != clients.end())
            c->second.said_goodbye = 1;
        break;
    }
    case LWS_CALLBACK_CLOSED:
        closed(s);
        break;
    case LWS_CALLBACK_HTTP: {
        char path[64];
        // The mount's own path comes first; in is what follows it.
        if (lws_hdr_copy(wsi, path, sizeof path, WSI_TOKEN_GET_URI) < 0)
            path[0] = 0;
        return answer_http(wsi, path);
    }
    case LWS_CALLBACK_HTTP_WRITEABLE:
        if (http_bodies.count(wsi))
            return write_http_body(wsi);
        return lws_callback_http_dummy(wsi, why, user, in, len);
    case LWS_CALLBACK_CLOSED_HTTP:
        http_bodies.erase(wsi);
        return lws_callback_http_dummy(wsi, why, user, in, len);
    default:
        return lws_callback_http_dummy(wsi, why, user, in, len);
    }
    return 0;
}

static const struct lws_protocols protocols[] = {
    {NET_WS_PROTOCOL, callback, sizeof(Session), 4096, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// --- the loop ---

// Memory freed by connections that closed goes back to the system, so that
// a burst of them does not leave the server large.
static void give_back_memory(void)
{
    if (!trim_due)
        return;
    trim_due = 0;
    malloc_trim(0);
}

static void measure_traffic(uint64_t now)
{
    if (now - measured_ns < 1000000000ULL)
        return;
    double seconds = (double)(now - measured_ns) / 1e9;
    in_per_s = (double)(bytes_in - measured_in) / seconds;
    out_per_s = (double)(bytes_out - measured_out) / seconds;
    measured_ns = now;
    measured_in = bytes_in;
    measured_out = bytes_out;
    latency_roll();
    give_back_memory();
}

// A connection with bytes waiting that has taken none of them for the
// idle time reads nothing: it is cut off.
static void check_reading(Client *c, uint64_t now)
{
    if (!c->closing && (!c->causes.empty() || lws_partial_buffered(c->wsi)) &&
        now - c->taken_ns > (uint64_t)limits.idle_seconds * 1000000000ULL)
        cut_off_unread(c, "it read nothing of what it was sent for " +
                              std::to_string(limits.idle_seconds) + " s");
}

static void on_tick(lws_sorted_usec_list_t *)
{
    uint64_t now = now_ns();
    // In the order the connections came. The list of connections may
    // change while a held message is handed on (a room that ends closes
    // others).
    static std::vector<int> conns;
    conns.clear();
    for (auto &c : clients)
        conns.push_back(c.first);
    std::sort(conns.begin(), conns.end());
    for (int conn : conns)
        check_reading(&clients.find(conn)->second, now);
    for (int conn : conns) {
        auto c = clients.find(conn);
        if (c != clients.end() && c->second.throttled)
            serve_held(conn, &c->second);
    }
    lobby_tick(now);
    measure_traffic(now);
    server_log_tick();
    lws_sul_schedule(context, 0, &tick, on_tick, TICK_US);
}

static void lws_line(int level, const char *line)
{
    if (level & LLL_ERR) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        server_log_library(text);
    }
}

// The page's files are opened through the library's own file operations,
// but only those that lie inside the page's folder once every symbolic link
// is followed.
static struct lws_plat_file_ops page_fops;
static lws_fop_fd_t (*platform_open)(const struct lws_plat_file_ops *, const char *, const char *,
                                     lws_fop_flags_t *);
static std::string web_dir_real;

static lws_fop_fd_t open_inside_page(const struct lws_plat_file_ops *fops, const char *filename,
                                     const char *vpath, lws_fop_flags_t *flags)
{
    char real[PATH_MAX];
    if (!realpath(filename, real) ||
        std::string(real).compare(0, web_dir_real.size() + 1, web_dir_real + "/") != 0)
        return nullptr;
    return platform_open(fops, real, vpath, flags);
}

static void keep_files_inside_page(void)
{
    char real[PATH_MAX];
    if (web_dir.empty() || !realpath(web_dir.c_str(), real))
        return;
    web_dir_real = real;
    struct lws_plat_file_ops *fops = lws_get_fops(context);
    page_fops = *fops;
    platform_open = fops->LWS_FOP_OPEN;
    page_fops.LWS_FOP_OPEN = open_inside_page;
    lws_set_fops(context, &page_fops);
}

static struct lws_http_mount status_mount, page_mount;
static const struct lws_protocol_vhost_options mime_wasm = {nullptr, nullptr, ".wasm",
                                                            "application/wasm"};
// The data files' names carry no type: their bytes go as they are.
static const struct lws_protocol_vhost_options mime_other = {&mime_wasm, nullptr, "*",
                                                             "application/octet-stream"};
static lws_retry_bo_t idle_policy;

static void set_up_mounts(const ServerOptions &o, struct lws_context_creation_info *info)
{
    memset(&status_mount, 0, sizeof status_mount);
    status_mount.mountpoint = "/status";
    status_mount.mountpoint_len = 7;
    status_mount.origin = NET_WS_PROTOCOL;
    status_mount.origin_protocol = LWSMPRO_CALLBACK;
    memset(&page_mount, 0, sizeof page_mount);
    page_mount.mountpoint = "/";
    page_mount.mountpoint_len = 1;
    if (o.web_dir.empty()) {
        page_mount.origin = NET_WS_PROTOCOL;
        page_mount.origin_protocol = LWSMPRO_CALLBACK;
    } else {
        web_dir = o.web_dir;
        page_mount.origin = web_dir.c_str();
        page_mount.origin_protocol = LWSMPRO_FILE;
        page_mount.def = "index.html";
        page_mount.extra_mimetypes = &mime_other;
    }
    status_mount.mount_next = &page_mount;
    info->mounts = &status_mount;
}

int web_server_start(const ServerOptions &o)
{
    limits = o.limits;
    lws_set_log_level(LLL_ERR, lws_line);
    ServerOutput out = {send_packet,    close_connection,  server_log_event,
                        server_log_refusal, window_full};
    lobby_start(limits, out);
    loop = ev_loop_new(EVBACKEND_EPOLL | EVFLAG_NOENV | EVFLAG_NOSIGMASK);
    if (!loop) {
        fprintf(stderr, "kivo-server: cannot make an event loop on epoll\n");
        return -1;
    }
    struct lws_context_creation_info info;
    memset(&info, 0, sizeof info);
    info.port = o.port;
    info.iface = o.listen.empty() ? nullptr : o.listen.c_str();
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_DISABLE_IPV6 |
                   LWS_SERVER_OPTION_LIBEV;
    info.foreign_loops = (void **)&loop;
    set_up_mounts(o, &info);
    // A connection silent for half the idle time is pinged; one that has
    // not answered by the idle time is closed.
    idle_policy.secs_since_valid_ping = (uint16_t)(limits.idle_seconds / 2);
    idle_policy.secs_since_valid_hangup = (uint16_t)limits.idle_seconds;
    info.retry_and_idle_policy = &idle_policy;
    if (!o.tls_cert.empty()) {
        info.ssl_cert_filepath = o.tls_cert.c_str();
        info.ssl_private_key_filepath = o.tls_key.c_str();
    }
    context = lws_create_context(&info);
    if (!context) {
        fprintf(stderr, "kivo-server: cannot listen on port %d (in use, the TLS files "
                        "unusable, or libwebsockets' libev support, the package "
                        "libwebsockets-evlib-ev, not installed?)\n",
                o.port);
        ev_loop_destroy(loop);
        return -1;
    }
    keep_files_inside_page();
    ev_prepare_init(&before_wait, write_sent);
    ev_prepare_start(loop, &before_wait);
    started_ns = measured_ns = now_ns();
    lws_sul_schedule(context, 0, &tick, on_tick, TICK_US);
    struct lws_vhost *vhost = lws_get_vhost_by_name(context, "default");
    return vhost ? lws_get_vhost_listen_port(vhost) : o.port;
}

void web_server_serve(void)
{
    ev_run(loop, EVRUN_ONCE);
}

void web_server_stop(void)
{
    uint64_t now = now_ns();
    int told = 0;
    for (auto &c : clients) {
        told += c.second.in_lobby;
        close_with(&c.second, LWS_CLOSE_STATUS_GOINGAWAY, "the server is shutting down");
    }
    server_log("stopping: telling " + std::to_string(told) + " connection" +
               (told == 1 ? "" : "s") + " the server is going");
    lobby_stop(now);
    for (auto &c : clients)
        c.second.in_lobby = 0;
    while (!clients.empty() && now_ns() - now < STOP_WAIT_NS)
        ev_run(loop, EVRUN_ONCE);
    lws_sul_cancel(&tick);
    ev_prepare_stop(loop, &before_wait);
    lws_context_destroy(context);
    context = nullptr;
    ev_loop_destroy(loop);
    loop = nullptr;
    server_log("stopped");
}
