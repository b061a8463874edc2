// The page's transport to a room server: the browser's WebSocket through
// emscripten's API to it, one binary message a packet. The browser delivers
// a socket's events only while the program sleeps in its event loop, so a
// poll with a timeout sleeps (page_sleep) in small steps until an
// event has come; the callbacks queue what they learn as NetEvents. An
// endpoint is one connection; the page has no UDP sockets, so it cannot
// host or join directly.
#include <emscripten.h>
#include <emscripten/websocket.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <string>

#include "i_page_sleep.h"
#include "net_protocol.h"
#include "net_transport.h"
#include "room_address.h"

// The only peer of an endpoint: the room server.
static const int SERVER_PEER = 0;
// Close codes (a page may send only 1000 and its own, from 3000): a
// goodbye, one without (to come back on another connection), and a message
// too large.
static const unsigned short CLOSE_GOODBYE = 1000;
static const unsigned short CLOSE_AGAIN = 4000;
static const unsigned short CLOSE_TOO_LARGE = 4009;
// The longest step a poll sleeps before it looks for events again.
static const int POLL_STEP_MS = 4;

struct NetEndpoint {
    EMSCRIPTEN_WEBSOCKET_T socket;
    std::string address;
    int open;  // the connection is made and not yet ended
    int ended; // its DISCONNECTED event is queued
    std::deque<NetEvent> events;
    uint64_t sent, received;
};

// A page served over https may open only wss:// connections: the browser
// would refuse a plain one by throwing.
EM_JS(int, web_socket_refused, (int tls), {
    return !tls && typeof location !== 'undefined' && location.protocol === 'https:' ? 1 : 0;
});

static void queue_event(NetEndpoint *ep, int kind)
{
    NetEvent ev;
    ev.kind = kind;
    ev.peer = SERVER_PEER;
    ev.address = ep->address;
    ev.gone = 0;
    ep->events.push_back(std::move(ev));
}

static void connection_ended(NetEndpoint *ep, int gone, const std::string &reason)
{
    ep->open = 0;
    if (ep->ended)
        return;
    ep->ended = 1;
    queue_event(ep, NET_EVENT_DISCONNECTED);
    ep->events.back().gone = gone;
    ep->events.back().reason = reason;
}

static EM_BOOL on_open(int, const EmscriptenWebSocketOpenEvent *, void *user)
{
    NetEndpoint *ep = (NetEndpoint *)user;
    ep->open = 1;
    queue_event(ep, NET_EVENT_CONNECTED);
    return EM_TRUE;
}

static EM_BOOL on_message(int, const EmscriptenWebSocketMessageEvent *event, void *user)
{
    NetEndpoint *ep = (NetEndpoint *)user;
    if (!ep->open)
        return EM_TRUE;
    if (event->numBytes > NET_MAX_MESSAGE) {
        emscripten_websocket_close(ep->socket, CLOSE_TOO_LARGE, "message too large");
        connection_ended(ep, NET_GONE_LOST, "the server sent a message too large");
        return EM_TRUE;
    }
    ep->received += net_ws_frame_bytes(event->numBytes, 0);
    queue_event(ep, NET_EVENT_RECEIVED);
    ep->events.back().data.assign(event->data, event->data + event->numBytes);
    return EM_TRUE;
}

// A clean close with the server's words is its goodbye; anything else (no
// connection made, or one that broke) counts as lost.
static EM_BOOL on_close(int, const EmscriptenWebSocketCloseEvent *event, void *user)
{
    NetEndpoint *ep = (NetEndpoint *)user;
    int goodbye = ep->open && event->wasClean;
    std::string reason =
        net_ws_close_reason(event->reason, strnlen(event->reason, sizeof event->reason));
    if (reason.empty())
        reason = ep->open ? "the connection closed" : "no connection to " + ep->address;
    connection_ended(ep, goodbye ? NET_GONE_GOODBYE : NET_GONE_LOST, reason);
    return EM_TRUE;
}

static NetEndpoint *page_listen(void *, int, int, int *)
{
    fprintf(stderr, "kivo: the page cannot take connections; it plays in rooms on a room server\n");
    return nullptr;
}

static NetEndpoint *page_connect(void *context, const char *server, int port, int *peer)
{
    int tls = *(const int *)context;
    if (web_socket_refused(tls)) {
        fprintf(stderr, "kivo: a page served over https reaches only room servers over TLS "
                        "(wss://)\n");
        return nullptr;
    }
    std::string url = room_address_url({tls, server, port, "", ""});
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url.c_str();
    attributes.protocols = NET_WS_PROTOCOL;
    attributes.createOnMainThread = EM_TRUE;
    EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    if (socket <= 0) {
        fprintf(stderr, "kivo: this browser cannot open a WebSocket to %s\n", url.c_str());
        return nullptr;
    }
    NetEndpoint *ep = new NetEndpoint{socket, std::string(server) + ":" + std::to_string(port),
                                      0, 0, {}, 0, 0};
    emscripten_websocket_set_onopen_callback(socket, ep, on_open);
    emscripten_websocket_set_onmessage_callback(socket, ep, on_message);
    emscripten_websocket_set_onclose_callback(socket, ep, on_close);
    *peer = SERVER_PEER;
    return ep;
}

// Sleeps in the browser's event loop, a few milliseconds at a time, until an
// event has come or timeout_ms have passed; sends need no help (the browser
// sends at once).
static int page_poll(NetEndpoint *ep, int timeout_ms, NetEvent *ev)
{
    double deadline = emscripten_get_now() + timeout_ms;
    for (double now = emscripten_get_now(); ep->events.empty() && now < deadline;
         now = emscripten_get_now()) {
        double left = deadline - now;
        page_sleep(left < POLL_STEP_MS ? (unsigned)left + 1 : POLL_STEP_MS);
    }
    if (ep->events.empty())
        return 0;
    *ev = std::move(ep->events.front());
    ep->events.pop_front();
    return 1;
}

static void page_send(NetEndpoint *ep, int, const std::vector<unsigned char> &packet)
{
    if (!ep->open)
        return;
    // The browser only reads the bytes (it copies them into its message).
    if (emscripten_websocket_send_binary(ep->socket, const_cast<unsigned char *>(packet.data()),
                                         (uint32_t)packet.size()) == EMSCRIPTEN_RESULT_SUCCESS)
        ep->sent += net_ws_frame_bytes(packet.size(), 1);
}

static void page_flush(NetEndpoint *)
{
}

// The browser sends what was given to it before the close frame.
static void page_disconnect(NetEndpoint *ep, int, int)
{
    if (!ep->ended)
        emscripten_websocket_close(ep->socket, CLOSE_GOODBYE, "leaving");
}

// The browser closes the connection by itself once told (with a goodbye, or
// with a code that says this machine comes back on another connection);
// nothing waits for it, and no event comes for the endpoint any more.
static void page_close(NetEndpoint *ep, int goodbye)
{
    if (!ep->ended)
        emscripten_websocket_close(ep->socket, goodbye ? CLOSE_GOODBYE : CLOSE_AGAIN,
                                   goodbye ? "leaving" : "connecting again");
    emscripten_websocket_delete(ep->socket);
    delete ep;
}

static void page_traffic(NetEndpoint *ep, uint64_t *sent, uint64_t *received)
{
    *sent = ep->sent;
    *received = ep->received;
}

// Between connections the page sleeps in the browser's event loop too.
static void page_rest(void *, int ms)
{
    page_sleep((unsigned)ms);
}

static int plain = 0, secure = 1;
static const NetTransport page_ws = {&plain,      page_listen, page_connect,
                                     page_poll,   page_send,   page_flush,
                                     page_disconnect, page_close, page_traffic, page_rest};
static const NetTransport page_wss = {&secure,     page_listen, page_connect,
                                      page_poll,   page_send,   page_flush,
                                      page_disconnect, page_close, page_traffic, page_rest};

const NetTransports net_transports = {nullptr, nullptr, &page_ws, &page_wss};
