// The hosting machine: a transport's events into the relay, the relay's
// packets out, and this machine's own connection kept in memory.
#include "host.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void give_to_own_machine(OnlineHost *h, const std::vector<unsigned char> &packet);

// Routes each packet the relay sends: those for HOST_OWN_CONNECTION never touch the network and
// are decoded and handed to this machine's member in memory; every other id goes out on the
// transport.
static void relay_send(void *context, int id, const std::vector<unsigned char> &packet)
{
    OnlineHost *h = (OnlineHost *)context;
    if (id == HOST_OWN_CONNECTION)
        give_to_own_machine(h, packet);
    else
        h->net.send(h->ep, id, packet);
}

static void relay_disconnect(void *context, int id, int at_once)
{
    OnlineHost *h = (OnlineHost *)context;
    h->net.disconnect(h->ep, id, at_once);
}

static void relay_say(void *context, int to_stderr, const std::string &line)
{
    OnlineHost *h = (OnlineHost *)context;
    h->log.say(h->log.context, to_stderr, line);
}

// This machine's part says its faults; news of who joined and left is the
// relay's to say.
static void member_say(void *context, int to_stderr, const std::string &line)
{
    if (to_stderr)
        relay_say(context, to_stderr, line);
}

// Draws the session secret from getentropy; if no random bytes can be had, the process ends with
// status 1 instead of going on with a zero secret.
static uint64_t relay_secret(void *)
{
    uint64_t secret = 0;
    if (getentropy(&secret, sizeof secret) != 0) {
        perror("kivo: no random numbers for the session");
        exit(1);
    }
    return secret;
}

// This machine's messages reach the relay as any machine's packets do.
static void member_send(void *context, const NetMessage &msg)
{
    OnlineHost *h = (OnlineHost *)context;
    std::vector<unsigned char> packet;
    net_encode(msg, &packet);
    // Stamped with h->now, the time last read by clock_now during host_start or host_pump, not
    // with a fresh reading of the clock.
    relay_received(&h->relay, HOST_OWN_CONNECTION, packet.data(), packet.size(), h->now);
}

static void give_to_own_machine(OnlineHost *h, const std::vector<unsigned char> &packet)
{
    NetMessage msg;
    std::string fault;
    // A packet the relay built for this machine that fails to decode is reported on stderr and
    // dropped.
    if (!net_decode(packet.data(), packet.size(), &msg, &fault)) {
        relay_say(h, 1, "the relay's own message is malformed: " + fault);
        return;
    }
    // A NET_WELCOME goes to member_start along with this file's send and say callbacks, so the
    // member's replies loop back into the relay; every other type goes to member_take.
    if (msg.type == NET_WELCOME)
        member_start(&h->member, msg, {h, member_send, member_say});
    else
        member_take(&h->member, msg);
}

int host_listen(OnlineHost *h, const NetTransport &net, int port, const SessionLog &log,
                const SessionClock &clock)
{
    int bound;
    h->net = net;
    h->log = log;
    h->clock = clock;
    // Cleared here so host_pump and host_close leave the relay alone until host_start has
    // initialised it.
    h->started = 0;
    // Room beyond the relay's for connections still in their handshake.
    h->ep = net.listen(net.context, port, 4 * RELAY_CONNECTIONS, &bound);
    return h->ep ? bound : -1;
}

// The time now, kept for what this machine's part hands the relay meanwhile.
static uint64_t clock_now(OnlineHost *h)
{
    h->now = h->clock.now(h->clock.context);
    return h->now;
}

void host_start(OnlineHost *h, const RelayStart &start)
{
    relay_init(&h->relay, start,
               {h, relay_send, relay_disconnect, relay_say, relay_secret, nullptr});
    // The own connection arrives first and with an empty address, which host_hold_notice later
    // shows as "(this machine)". Its hello carries the file digests like any joining machine's
    // hello would.
    relay_arrived(&h->relay, HOST_OWN_CONNECTION, "", clock_now(h));
    member_send(h, net_hello(start.files));
    h->started = 1;
}

void host_pump(OnlineHost *h, int timeout_ms)
{
    if (!h->started)
        return;
    NetEvent ev;
    while (h->net.poll(h->ep, timeout_ms, &ev)) {
        // Only the first poll may block. Once an event arrives, the rest already queued are
        // drained without waiting, and then the relay ticks once and the transport flushes.
        timeout_ms = 0;
        uint64_t now = clock_now(h);
        if (ev.kind == NET_EVENT_CONNECTED)
            relay_arrived(&h->relay, ev.peer, ev.address, now);
        else if (ev.kind == NET_EVENT_RECEIVED)
            relay_received(&h->relay, ev.peer, ev.data.data(), ev.data.size(), now);
        else
            relay_gone(&h->relay, ev.peer, ev.gone == NET_GONE_LOST, now);
    }
    relay_tick(&h->relay, clock_now(h));
    h->net.flush(h->ep);
}

std::string host_hold_notice(const OnlineHost *h, int port, int wanted,
                             const std::vector<std::string> &addresses)
{
    std::vector<RelayMember> in = relay_members(&h->relay);
    // For example, with wanted 4 and 2 members in, this gives "Waiting for 2 more machines"; with
    // 3 in, "1 more machine".
    int more = wanted - (int)in.size();
    std::string where = addresses.empty() ? "THIS-MACHINE" : addresses[0];
    std::string text = "Waiting for " + std::to_string(more) + " more machine" +
                       (more > 1 ? "s" : "") + " to join.\n\n";
    text += "On another machine:\n  kivo --join " + where + ":" + std::to_string(port) + "\n\n";
    text += "This machine's address" + std::string(addresses.size() > 1 ? "es: " : ": ");
    for (size_t i = 0; i < addresses.size(); i++)
        text += (i ? ", " : "") + addresses[i];
    text += "\nIts port: " + std::to_string(port) + " (UDP)\n\nIn the game:";
    for (const RelayMember &m : in)
        text += "\n  machine " + std::to_string(m.machine + 1) +
                (m.address.empty() ? " (this machine)" : " from " + m.address);
    return text;
}

void host_close(OnlineHost *h)
{
    // relay_flush runs only once host_start has set the relay up, but the endpoint is closed in
    // every case.
    if (h->started)
        relay_flush(&h->relay);
    h->net.close(h->ep, 1);
    h->ep = nullptr;
}

void host_traffic(OnlineHost *h, uint64_t *sent, uint64_t *received)
{
    h->net.traffic(h->ep, sent, received);
}
