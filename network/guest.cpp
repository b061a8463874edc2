// A joining machine's connection: handshake, messages, and coming back
// after the connection broke.
#include "guest.h"

#include <algorithm>

// Malformed messages from the hub before the session ends.
static const int MALFORMED_LIMIT = 20;
enum { DROP_MALFORMED = 1, DROP_UNEXPECTED = 2 };

static std::string machine_name(int machine)
{
    return "machine " + std::to_string(machine + 1);
}

static void end(OnlineGuest *g, int status, const std::string &reason)
{
    if (g->state == GUEST_ENDED)
        return;
    g->state = GUEST_ENDED;
    g->status = status;
    g->reason = reason;
}

static void send_message(OnlineGuest *g, const NetMessage &msg)
{
    if (!g->ep || !g->connected)
        return; // sent again, as far as the relay lacks it, once back
    std::vector<unsigned char> packet;
    net_encode(msg, &packet);
    g->net.send(g->ep, g->peer, packet);
}

// What the machine's part sends goes only while it is in the session: bytes
// handed in while it comes back are sent again, from where the relay's end,
// once the relay has taken it back.
static void member_send(void *context, const NetMessage &msg)
{
    OnlineGuest *g = (OnlineGuest *)context;
    if (g->state == GUEST_PLAYING && g->ep && g->connected)
        send_message(g, msg);
}

static void say(OnlineGuest *g, int to_stderr, const std::string &line)
{
    g->log.say(g->log.context, to_stderr, line);
}

static void member_say(void *context, int to_stderr, const std::string &line)
{
    say((OnlineGuest *)context, to_stderr, line);
}

// Closes the connection, with a goodbye or (to come back on another)
// without.
static void drop_endpoint(OnlineGuest *g, int goodbye)
{
    if (!g->ep)
        return;
    uint64_t sent, received;
    g->net.traffic(g->ep, &sent, &received);
    g->sent_before += sent;
    g->received_before += received;
    g->net.close(g->ep, goodbye);
    g->ep = nullptr;
    g->connected = 0;
}

static void attempt(OnlineGuest *g)
{
    drop_endpoint(g, 0);
    g->ep = g->net.connect(g->net.context, g->address.c_str(), g->port, &g->peer);
    if (!g->ep)
        end(g, g->state == GUEST_JOINING ? 1 : STATUS_CONNECTION_BROKE, "");
}

void guest_open(OnlineGuest *g, const NetTransport &net, const std::string &address, int port,
                const std::vector<NetFileDigest> &files, const SessionLog &log,
                const SessionClock &clock)
{
    *g = OnlineGuest();
    g->net = net;
    g->address = address;
    g->port = port;
    g->where = address + ":" + std::to_string(port);
    g->files = files;
    g->log = log;
    g->clock = clock;
    g->hub = "the hosting machine";
    g->state = GUEST_JOINING;
    g->deadline = clock.now(clock.context) + GUEST_HANDSHAKE_NS;
    g->failure = "no answer";
    attempt(g);
}

void guest_room(OnlineGuest *g, const std::string &code, const NetMessage &create)
{
    g->in_room = 1;
    g->opens_room = code.empty();
    g->room = code;
    g->create = create;
    g->create.type = NET_CREATE;
    g->hub = "the room server";
}

// After the hello, the room to open or enter.
static void name_room(OnlineGuest *g)
{
    if (g->room.empty()) {
        send_message(g, g->create);
        return;
    }
    NetMessage enter = NetMessage();
    enter.type = NET_ENTER;
    enter.room = g->room;
    send_message(g, enter);
}

static void say_hello(OnlineGuest *g)
{
    NetMessage hello = net_hello(g->files);
    if (g->state == GUEST_RECONNECTING) {
        hello.resume = 1;
        hello.stay = g->member.stay;
        hello.token = g->member.token;
        hello.retrace = g->member.ls.delivered + 1;
    }
    g->connected = 1;
    send_message(g, hello);
    if (g->in_room)
        name_room(g);
}

static void cannot_join(OnlineGuest *g, const std::string &why)
{
    end(g, 1, "cannot join " + g->where + ": " + why);
}

// The answer to a hello: a welcome, a refusal, or (coming back) the place.
static void take_answer(OnlineGuest *g, const NetMessage &msg)
{
    if (g->state == GUEST_RECONNECTING) {
        if (msg.type == NET_REFUSE) {
            end(g, STATUS_CONNECTION_BROKE,
                g->hub + " gave this machine's place away (" + msg.reason +
                    "); the game ends");
            return;
        }
        // Playing again, the bytes the hub lacks go out again.
        g->state = GUEST_PLAYING;
        if (msg.type != NET_RESUMED || !member_resumed(&g->member, msg))
            end(g, STATUS_CONNECTION_BROKE, g->hub + " did not take this machine back");
        else
            say(g, 1, "back in the session as " + machine_name(g->member.machine));
        return;
    }
    if (msg.type == NET_ROOM && g->in_room && g->room.empty()) {
        g->room = msg.room;
    } else if (msg.type == NET_REFUSE) {
        cannot_join(g, msg.reason);
    } else if (msg.type != NET_WELCOME || msg.version != NET_PROTOCOL_VERSION) {
        cannot_join(g, "unexpected answer");
    } else {
        g->start = msg.start;
        member_start(&g->member, msg, {g, member_send, member_say}, g->hub);
        g->state = GUEST_PLAYING;
        // The machine that opened a room tells of it by itself.
        if (!g->opens_room)
            say(g, 0, "joined " + (g->in_room ? "room " + g->room + " on " : "") + g->where +
                          " as " + machine_name(msg.machine));
    }
}

static void take_message(OnlineGuest *g, const NetMessage &msg)
{
    if (!member_takes(msg.type)) {
        if (net_dropped_say(&g->dropped, DROP_UNEXPECTED))
            say(g, 1, "dropped a message of type " + std::to_string(msg.type) + " from " + g->hub);
        return;
    }
    if (member_take(&g->member, msg) != MEMBER_PLAYING)
        end(g, 1, member_end_reason(&g->member));
}

static void received(OnlineGuest *g, const std::vector<unsigned char> &packet)
{
    NetMessage msg;
    std::string fault;
    int decoded = net_decode(packet.data(), packet.size(), &msg, &fault);
    if (g->state != GUEST_PLAYING) {
        if (!decoded)
            end(g, g->state == GUEST_JOINING ? 1 : STATUS_CONNECTION_BROKE,
                (g->state == GUEST_JOINING ? "cannot join " + g->where + ": " : std::string()) +
                    "malformed answer: " + fault);
        else
            take_answer(g, msg);
        return;
    }
    if (decoded) {
        take_message(g, msg);
        return;
    }
    if (net_dropped_say(&g->dropped, DROP_MALFORMED))
        say(g, 1, "dropped a malformed message from " + g->hub + ": " + fault);
    if (++g->malformed >= MALFORMED_LIMIT)
        end(g, 1, g->hub + " sends malformed messages; the game ends");
}

// Starts coming back: at once, then now and then until the time is up.
static void come_back(OnlineGuest *g, uint64_t now, const std::string &why)
{
    drop_endpoint(g, 0);
    g->state = GUEST_RECONNECTING;
    g->deadline = now + GUEST_COMEBACK_NS;
    g->retry_at = now;
    say(g, 1, why + "; connecting again");
}

static void disconnected(OnlineGuest *g, const NetEvent &ev, uint64_t now)
{
    int was_connected = g->connected;
    drop_endpoint(g, 0);
    if (g->state == GUEST_PLAYING && ev.gone == NET_GONE_GOODBYE) {
        g->host_left = 1;
        g->left_words = ev.reason;
    } else if (g->state == GUEST_PLAYING) {
        come_back(g, now, "the connection to " + g->hub + " broke");
    } else {
        g->failure = !was_connected ? "no answer"
                     : ev.reason.empty() ? g->hub + " closed the connection"
                                         : g->hub + " closed the connection: " + ev.reason;
        g->retry_at = now + GUEST_RETRY_NS;
    }
}

static void serve(OnlineGuest *g, const NetEvent &ev, uint64_t now)
{
    if (ev.peer != g->peer)
        return;
    if (ev.kind == NET_EVENT_CONNECTED)
        say_hello(g);
    else if (ev.kind == NET_EVENT_RECEIVED)
        received(g, ev.data);
    else
        disconnected(g, ev, now);
}

// With no connection to poll, the wait a pump was given is slept instead,
// up to the next attempt to connect, so that a loop pumping a machine that
// joins or comes back does not spin.
static void rest(OnlineGuest *g, uint64_t now, int timeout_ms)
{
    uint64_t ms = (uint64_t)timeout_ms;
    if (g->state == GUEST_JOINING || g->state == GUEST_RECONNECTING)
        ms = g->retry_at > now ? std::min(ms, (g->retry_at - now + 999999) / 1000000) : 0;
    if (ms > 0)
        g->net.rest(g->net.context, (int)ms);
}

void guest_pump(OnlineGuest *g, int timeout_ms)
{
    uint64_t woke = g->clock.now(g->clock.context);
    if (!g->ep && timeout_ms > 0 && g->state != GUEST_ENDED)
        rest(g, woke, timeout_ms);
    if (g->state == GUEST_PLAYING && g->pumped_at && woke - g->pumped_at > GUEST_STOPPED_NS)
        come_back(g, woke,
                  "this machine was stopped for " +
                      std::to_string((woke - g->pumped_at) / 1000000000ULL) + " s");
    NetEvent ev;
    while (g->state != GUEST_ENDED && g->ep && g->net.poll(g->ep, timeout_ms, &ev)) {
        timeout_ms = 0;
        serve(g, ev, g->clock.now(g->clock.context));
    }
    uint64_t now = g->clock.now(g->clock.context);
    if (g->state == GUEST_JOINING || g->state == GUEST_RECONNECTING) {
        if (now >= g->deadline) {
            if (g->state == GUEST_JOINING)
                cannot_join(g, g->failure);
            else
                end(g, STATUS_CONNECTION_BROKE,
                    "the connection to " + g->hub +
                        " broke and could not be mended; the game ends");
        } else if (!g->ep && now >= g->retry_at) {
            attempt(g);
        }
    }
    if (g->ep)
        g->net.flush(g->ep);
    g->pumped_at = now;
}

// The hub said goodbye and no more bytes will come: the session ends.
static void end_hub_gone(OnlineGuest *g)
{
    end(g, STATUS_HOST_LEFT,
        !g->in_room ? "the hosting machine left; the game ends"
        : g->left_words.empty()
            ? "the room server closed the connection; the game ends"
            : "the room server closed the connection (" + g->left_words + "); the game ends");
}

void guest_stuck_at(OnlineGuest *g, uint64_t retrace)
{
    if (g->host_left && g->state == GUEST_PLAYING && !member_ready(&g->member, retrace))
        end_hub_gone(g);
}

void guest_holding(OnlineGuest *g)
{
    if (g->host_left && g->state == GUEST_PLAYING)
        end_hub_gone(g);
}

void guest_close(OnlineGuest *g)
{
    drop_endpoint(g, 1);
}

void guest_traffic(OnlineGuest *g, uint64_t *sent, uint64_t *received)
{
    *sent = g->sent_before;
    *received = g->received_before;
    if (g->ep) {
        uint64_t s, r;
        g->net.traffic(g->ep, &s, &r);
        *sent += s;
        *received += r;
    }
}
