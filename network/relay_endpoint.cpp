// A relay on a transport's endpoint: events in, packets out.
#include "relay_endpoint.h"

#include "random_bytes.h"

// Connection numbers below zero are the owner's own connections, which the endpoint does not know,
// so their packets go to give_own instead of the transport.
static void relay_send(void *context, int connection, const std::vector<unsigned char> &packet)
{
    RelayEndpoint *re = (RelayEndpoint *)context;
    if (connection < 0)
        re->give_own(re->own_context, connection, packet);
    else
        re->net.send(re->ep, connection, packet);
}

// An own connection (negative number) is not ended on the endpoint, so nothing is done for it
// here.
static void relay_disconnect(void *context, int connection, int at_once)
{
    RelayEndpoint *re = (RelayEndpoint *)context;
    if (connection >= 0)
        re->net.disconnect(re->ep, connection, at_once);
}

static void say_fault(void *context, const std::string &line)
{
    RelayEndpoint *re = (RelayEndpoint *)context;
    re->log.say(re->log.context, 1, line);
}

// Lines to stderr pass through the budget, which counts them against re->now, so the time must be
// read before an event is handed to the relay.
static void relay_say(void *context, int to_stderr, const std::string &line)
{
    RelayEndpoint *re = (RelayEndpoint *)context;
    if (to_stderr)
        log_budget_say(&re->faults, line, re->now);
    else
        re->log.say(re->log.context, 0, line);
}

int relay_endpoint_listen(RelayEndpoint *re, const NetTransport &net, int port,
                          const SessionLog &log, const SessionClock &clock)
{
    int bound;
    *re = RelayEndpoint();
    re->net = net;
    re->log = log;
    re->faults = {re, say_fault, "refusals and faults of connections",
                  RELAY_ENDPOINT_FAULTS_A_MINUTE, 0, 0, 0};
    re->clock = clock;
    // Room beyond the relay's for connections still in their handshake.
    re->ep = net.listen(net.context, port, 4 * RELAY_CONNECTIONS, &bound);
    return re->ep ? bound : -1;
}

void relay_endpoint_start(RelayEndpoint *re, Relay *relay, const RelayStart &start)
{
    re->relay = relay;
    // The window_full hook is null, so the relay never holds back output for a connection.
    relay_init(relay, start, {re, relay_send, relay_disconnect, relay_say, relay_secret, nullptr});
}

uint64_t relay_endpoint_time(RelayEndpoint *re)
{
    re->now = re->clock.now(re->clock.context);
    return re->now;
}

void relay_endpoint_pump(RelayEndpoint *re, int timeout_ms)
{
    if (!re->relay)
        return;
    NetEvent ev;
    while (re->net.poll(re->ep, timeout_ms, &ev)) {
        // Only the first poll waits. Once an event has come, the loop just drains what is already
        // queued.
        timeout_ms = 0;
        uint64_t now = relay_endpoint_time(re);
        if (ev.kind == NET_EVENT_CONNECTED)
            relay_arrived(re->relay, ev.peer, ev.address, now);
        else if (ev.kind == NET_EVENT_RECEIVED)
            relay_received(re->relay, ev.peer, ev.data.data(), ev.data.size(), now);
        else
            relay_gone(re->relay, ev.peer, ev.gone == NET_GONE_LOST, now);
    }
    // The tick runs after the events, with a fresh time, so that lateness and away limits are
    // judged against the latest moment.
    relay_tick(re->relay, relay_endpoint_time(re));
    log_budget_tick(&re->faults, re->now);
    re->net.flush(re->ep);
}

void relay_endpoint_close(RelayEndpoint *re)
{
    // Each connection is given its remaining bytes before the endpoint closes.
    if (re->relay)
        relay_flush(re->relay);
    re->net.close(re->ep, 1);
    re->ep = nullptr;
}
