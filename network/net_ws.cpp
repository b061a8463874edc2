// WebSocket connections to a room server on libwebsockets' client: its
// event loop runs inside ws_net_poll, woken by a timer when the wait is up;
// what its callbacks learn is queued as NetEvents.
#include "net_ws.h"

#include <libwebsockets.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <deque>
#include <string>

#include "net_protocol.h"
#include "room_address.h"

// One record per call of ws_net_connect; its index in connections is the peer number. Entries are
// only appended, so a peer's number stays its own until ws_net_close clears the whole list.
struct Connection {
    // Set only at CLIENT_ESTABLISHED, so packets sent before the connection is made wait in queue
    // until then.
    struct lws *wsi;   // null once closed
    std::string address;
    std::deque<std::vector<unsigned char>> queue;
    // Gathers the pieces of one incoming message; take_piece keeps it at most NET_MAX_MESSAGE
    // bytes.
    std::vector<unsigned char> partial; // a message arriving in pieces
    int closing;                        // close once the queue is sent
    std::string reason;                 // the server's words on closing
    int goodbye;                        // the server closed it in order
    // Guards against a second DISCONNECTED event, as when take_piece ends a connection and
    // CLIENT_CLOSED follows.
    int ended;                          // its DISCONNECTED event is queued
    // Whole frames with their headers: sent frames are counted masked, as a client sends them, and
    // received frames unmasked.
    uint64_t sent, received;            // bytes of its frames
};

// Created by the first ws_net_connect and shared by every connection; ws_net_close destroys it.
static struct lws_context *context;
static std::vector<Connection> connections;
// One queue for all connections, oldest first; table_poll passes on only its own peer's events.
static std::deque<NetEvent> events;
// A timer whose only job is to end lws_service's wait at serve's deadline.
static lws_sorted_usec_list_t wake;

// How long a goodbye may take to be said and answered (the close
// handshake) before the connection is dropped.
static const uint64_t GOODBYE_MS = 1000;

static uint64_t real_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

// The event takes the connection's address; gone stays 0 unless connection_ended sets it.
static void queue_event(int kind, int peer, std::vector<unsigned char> data = {})
{
    NetEvent ev;
    ev.kind = kind;
    ev.peer = peer;
    ev.data = std::move(data);
    ev.address = connections[(size_t)peer].address;
    ev.gone = 0;
    events.push_back(std::move(ev));
}

// Unsent packets are dropped. The goodbye flag, set only by a close the server began, decides
// between NET_GONE_GOODBYE and NET_GONE_LOST.
static void connection_ended(int peer, const std::string &reason)
{
    Connection &c = connections[(size_t)peer];
    c.wsi = nullptr;
    c.queue.clear();
    if (!c.ended) {
        queue_event(NET_EVENT_DISCONNECTED, peer);
        events.back().gone = c.goodbye ? NET_GONE_GOODBYE : NET_GONE_LOST;
        events.back().reason = reason;
    }
    c.ended = 1;
}

// The close frame's payload: a status of two bytes, then the reason's text.
static std::string close_reason(const void *in, size_t len)
{
    // Two bytes or fewer hold at most the status, so there is no text to show.
    if (!in || len <= 2)
        return "";
    return net_ws_close_reason((const char *)in + 2, len - 2);
}

// Returning -1 tells the library to close the connection: after a short write, or once a requested
// close has drained the queue.
static int write_queue(struct lws *wsi, Connection *c)
{
    while (!c->queue.empty() && !lws_send_pipe_choked(wsi)) {
        std::vector<unsigned char> &packet = c->queue.front();
        // lws_write needs LWS_PRE free bytes before the payload for the frame header, hence the
        // copy.
        std::vector<unsigned char> buf(LWS_PRE + packet.size());
        memcpy(buf.data() + LWS_PRE, packet.data(), packet.size());
        if (lws_write(wsi, buf.data() + LWS_PRE, packet.size(), LWS_WRITE_BINARY) <
            (int)packet.size())
            return -1;
        // For example, a 100-byte packet counts 106: a 2-byte header for payloads under 126 bytes
        // plus the 4-byte mask.
        c->sent += net_ws_frame_bytes(packet.size(), 1);
        c->queue.pop_front();
    }
    if (c->closing && c->queue.empty()) {
        // sizeof counts the terminating NUL, which the reason leaves out.
        static unsigned char bye[] = "leaving";
        lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, bye, sizeof bye - 1);
        return -1;
    }
    // The pipe choked with packets left; the next writable callback resumes.
    if (!c->queue.empty())
        lws_callback_on_writable(wsi);
    return 0;
}

// The library may hand one message over in several calls (fragments, or a frame split across
// reads). Pieces collect in partial until the final fragment has no payload left, and only then is
// one RECEIVED event queued.
static int take_piece(struct lws *wsi, int peer, const void *in, size_t len)
{
    Connection &c = connections[(size_t)peer];
    // Checked before appending: with 65000 bytes held, a 600-byte piece gives 65600 > 65536, so
    // the connection is closed and reported lost.
    if (c.partial.size() + len > NET_MAX_MESSAGE) {
        static unsigned char too_large[] = "message too large";
        lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, too_large,
                         sizeof too_large - 1);
        connection_ended(peer, "the server sent a message too large");
        return -1;
    }
    c.partial.insert(c.partial.end(), (const unsigned char *)in, (const unsigned char *)in + len);
    if (lws_is_final_fragment(wsi) && !lws_remaining_packet_payload(wsi)) {
        c.received += net_ws_frame_bytes(c.partial.size(), 0);
        queue_event(NET_EVENT_RECEIVED, peer, std::move(c.partial));
        // After the move, partial's contents are unspecified; clearing it readies it for the next
        // message.
        c.partial.clear();
    }
    return 0;
}

static int callback(struct lws *wsi, enum lws_callback_reasons why, void *, void *in, size_t len)
{
    // The tag is the peer number plus one; 0 marks calls for no connection of ours, which are
    // ignored.
    intptr_t tag = (intptr_t)lws_get_opaque_user_data(wsi);
    if (!tag)
        return 0;
    int peer = (int)tag - 1;
    Connection &c = connections[(size_t)peer];
    switch (why) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        c.wsi = wsi;
        queue_event(NET_EVENT_CONNECTED, peer);
        // A disconnect requested before the connection was made is carried out now, through
        // write_queue.
        if (!c.queue.empty() || c.closing)
            lws_callback_on_writable(wsi);
        break;
    case LWS_CALLBACK_CLIENT_RECEIVE:
        return take_piece(wsi, peer, in, len);
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        return write_queue(wsi, &c);
    // A close the server began: the CLIENT_CLOSED that follows reports a goodbye with these words.
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE:
        c.reason = close_reason(in, len);
        c.goodbye = 1;
        break;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        // The library may pass its error text in in; without it, a generic reason is given.
        connection_ended(peer, in ? std::string((const char *)in) : "no connection");
        break;
    case LWS_CALLBACK_CLIENT_CLOSED:
        connection_ended(peer, c.reason.empty() ? "the connection closed" : c.reason);
        break;
    default:
        break;
    }
    return 0;
}

// A single protocol whose receive buffer holds the largest message, then the null entry that ends
// the list.
static const struct lws_protocols protocols[] = {
    {NET_WS_PROTOCOL, callback, 0, NET_MAX_MESSAGE, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

static int start_context(void)
{
    // Turns the library's logging off; failures are reported on stderr instead.
    lws_set_log_level(0, nullptr);
    struct lws_context_creation_info info;
    memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    // OpenSSL's own variable for another set of trusted certificates.
    info.client_ssl_ca_filepath = getenv("SSL_CERT_FILE");
    context = lws_create_context(&info);
    if (!context) {
        fprintf(stderr, "kivo: the WebSocket library could not start\n");
        return -1;
    }
    return 0;
}

int ws_net_connect(const char *url)
{
    // lws_parse_uri writes into the string and points scheme, server and path into it, so the copy
    // must outlive the connect call below.
    std::string copy = url;
    const char *scheme, *server, *path;
    int port;
    if (lws_parse_uri(&copy[0], &scheme, &server, &port, &path) != 0 || !*server ||
        (strcmp(scheme, "ws") && strcmp(scheme, "wss"))) {
        fprintf(stderr, "kivo: '%s' is not a ws:// or wss:// address\n", url);
        return -1;
    }
    if (!context && start_context() != 0)
        return -1;
    int tls = !strcmp(scheme, "wss");
    // The parser returns the path without its leading slash.
    std::string full_path = std::string("/") + path;
    connections.push_back({nullptr, std::string(server) + ":" + std::to_string(port), {}, {}, 0,
                           "", 0, 0, 0, 0});
    int peer = (int)connections.size() - 1;
    struct lws_client_connect_info info;
    memset(&info, 0, sizeof info);
    info.context = context;
    info.address = server;
    info.port = port;
    info.ssl_connection = tls ? LCCSCF_USE_SSL : 0;
    info.path = full_path.c_str();
    info.host = server;
    info.origin = server;
    info.protocol = NET_WS_PROTOCOL;
    // Offset by one so that the callback can tell an untagged call (0) from peer 0.
    info.opaque_user_data = (void *)(intptr_t)(peer + 1);
    // Even when the attempt fails at once, the peer is returned and the failure arrives as a
    // DISCONNECTED event; -1 is returned only for a bad address or a library that did not start.
    if (!lws_client_connect_via_info(&info))
        connection_ended(peer, "cannot connect to " + connections[(size_t)peer].address);
    return peer;
}

// Empty: the timer firing is enough to end lws_service's wait.
static void wake_up(lws_sorted_usec_list_t *)
{
}

// Runs the event loop until an event is queued or timeout_ms have passed
// (once, without waiting, for 0).
static void serve(int timeout_ms)
{
    uint64_t deadline = real_ms() + (uint64_t)timeout_ms;
    // A negative timeout services whatever is pending without waiting. With timeout_ms 0 the
    // deadline is already reached, so the loop never runs.
    lws_service(context, -1);
    for (uint64_t now = real_ms(); events.empty() && now < deadline; now = real_ms()) {
        lws_sul_schedule(context, 0, &wake, wake_up, (lws_usec_t)(deadline - now) * 1000);
        lws_service(context, 0);
        // Cancelled after each pass so that a stale timer cannot cut a later wait short.
        lws_sul_cancel(&wake);
    }
}

int ws_net_poll(int timeout_ms, NetEvent *ev)
{
    // Events already queued are handed out without running the loop.
    if (events.empty() && context)
        serve(timeout_ms);
    if (events.empty())
        return 0;
    *ev = std::move(events.front());
    events.pop_front();
    return 1;
}

void ws_net_send(int peer, const std::vector<unsigned char> &packet)
{
    // Packets for an unknown or ended connection are dropped silently.
    if (peer < 0 || peer >= (int)connections.size() || connections[(size_t)peer].ended)
        return;
    Connection &c = connections[(size_t)peer];
    c.queue.push_back(packet);
    if (c.wsi)
        lws_callback_on_writable(c.wsi);
}

static int anything_queued(void)
{
    for (const Connection &c : connections)
        if (c.wsi && !c.queue.empty())
            return 1;
    return 0;
}

// At most four passes without waiting, stopping once no established connection has packets left;
// queues of connections not yet made are not counted.
void ws_net_flush(void)
{
    for (int i = 0; i < 4 && context && anything_queued(); i++)
        lws_service(context, -1);
}

// Only marks the connection: write_queue closes it once its queue is sent, or, if it is not yet
// made, when it is established.
void ws_net_disconnect(int peer)
{
    if (peer < 0 || peer >= (int)connections.size())
        return;
    Connection &c = connections[(size_t)peer];
    c.closing = 1;
    if (c.wsi)
        lws_callback_on_writable(c.wsi);
}

static int anything_open(void)
{
    for (const Connection &c : connections)
        if (c.wsi)
            return 1;
    return 0;
}

// Every connection is asked to close and served in 5 ms steps for up to 1000 ms. Destroying the
// context then ends whatever is left, and clearing the list starts peer numbers again at 0;
// undelivered events are dropped.
void ws_net_close(void)
{
    if (!context)
        return;
    for (size_t i = 0; i < connections.size(); i++)
        ws_net_disconnect((int)i);
    // A short, bounded moment for the goodbyes to go out.
    uint64_t deadline = real_ms() + GOODBYE_MS;
    while (anything_open() && real_ms() < deadline)
        serve(5);
    lws_context_destroy(context);
    context = nullptr;
    connections.clear();
    events.clear();
}

void ws_net_connection_traffic(int peer, uint64_t *sent, uint64_t *received)
{
    // An unknown peer reads as zero traffic.
    int known = peer >= 0 && peer < (int)connections.size();
    *sent = known ? connections[(size_t)peer].sent : 0;
    *received = known ? connections[(size_t)peer].received : 0;
}

// --- as a transport table: an endpoint is one connection ---

struct NetEndpoint {
    // The index of this endpoint's one connection.
    int peer;
};

static NetEndpoint *table_listen(void *, int, int, int *)
{
    fprintf(stderr, "kivo: the WebSocket transport only connects to a room server\n");
    return nullptr;
}

static NetEndpoint *table_connect(void *context, const char *server, int port, int *peer)
{
    int tls = *(const int *)context;
    std::string url = room_address_url({tls, server, port, "", ""});
    *peer = ws_net_connect(url.c_str());
    return *peer < 0 ? nullptr : new NetEndpoint{*peer};
}

// The endpoint's events; those of connections closed before are dropped.
static int table_poll(NetEndpoint *ep, int timeout_ms, NetEvent *ev)
{
    while (ws_net_poll(timeout_ms, ev)) {
        if (ev->peer == ep->peer)
            return 1;
        timeout_ms = 0;
    }
    return 0;
}

static void table_send(NetEndpoint *, int peer, const std::vector<unsigned char> &packet)
{
    ws_net_send(peer, packet);
}

static void table_flush(NetEndpoint *)
{
    ws_net_flush();
}

static void table_disconnect(NetEndpoint *, int peer, int)
{
    ws_net_disconnect(peer);
}

// Says goodbye (or, without, drops the connection as a broken one would
// be), waits a short, bounded moment for it to go out, and after a goodbye
// ends the library's work when no connection is left. A connection dropped
// without one is followed by another attempt: the library's context (its
// TLS set-up, the system's certificates read) is kept for it.
static void table_close(NetEndpoint *ep, int goodbye)
{
    Connection &c = connections[(size_t)ep->peer];
    // Without a goodbye, an open connection is killed at once by the library's timeout, with no
    // close frame, so the server finds it broken.
    if (goodbye || !c.wsi)
        ws_net_disconnect(ep->peer);
    else
        lws_set_timeout(c.wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_SYNC);
    uint64_t deadline = real_ms() + GOODBYE_MS;
    // Waits for this connection alone to end, at most GOODBYE_MS.
    while (connections[(size_t)ep->peer].wsi && real_ms() < deadline)
        serve(5);
    delete ep;
    // The context is torn down only after a goodbye and once no connection is open; otherwise it
    // is kept for another attempt.
    if (goodbye && !anything_open())
        ws_net_close();
}

static void table_traffic(NetEndpoint *ep, uint64_t *sent, uint64_t *received)
{
    ws_net_connection_traffic(ep->peer, sent, received);
}

// Their addresses serve as the two tables' contexts, read by table_connect.
static int plain = 0, secure = 1;
const NetTransport ws_transport = {&plain, table_listen,     table_connect,
                                   table_poll,      table_send,       table_flush,
                                   table_disconnect, table_close,     table_traffic,
                                   net_native_rest};
const NetTransport wss_transport = {&secure, table_listen,     table_connect,
                                    table_poll,       table_send,       table_flush,
                                    table_disconnect, table_close,      table_traffic,
                                    net_native_rest};
