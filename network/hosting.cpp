// The hosting machine: the relay served on an endpoint, and this machine's
// own connection kept in memory.
#include "hosting.h"

static void say(OnlineHost *h, int to_stderr, const std::string &line)
{
    // Every line, from this machine's part or from this file, goes to the log of the served
    // endpoint.
    h->served.log.say(h->served.log.context, to_stderr, line);
}

// This machine's part says its faults; news of who joined and left is the
// relay's to say.
static void member_say(void *context, int to_stderr, const std::string &line)
{
    // Only fault lines pass; news lines are dropped because the relay already reports joins and
    // leaves.
    if (to_stderr)
        say((OnlineHost *)context, to_stderr, line);
}

// This machine's messages reach the relay as any machine's packets do.
static void member_send(void *context, const NetMessage &msg)
{
    OnlineHost *h = (OnlineHost *)context;
    std::vector<unsigned char> packet;
    net_encode(msg, &packet);
    // The packet is handed to the relay directly, under HOST_OWN_CONNECTION and the endpoint's
    // current time. Any answer comes back through give_to_own_machine before this call returns.
    relay_received(&h->relay, HOST_OWN_CONNECTION, packet.data(), packet.size(), h->served.now);
}

// The relay calls this for packets addressed to this machine. A welcome starts this machine's part
// and sets started. A refusal keeps its reason for host_start. Any other message goes to the part,
// and the result of member_take is not checked.
static void give_to_own_machine(void *context, int, const std::vector<unsigned char> &packet)
{
    OnlineHost *h = (OnlineHost *)context;
    NetMessage msg;
    std::string fault;
    if (!net_decode(packet.data(), packet.size(), &msg, &fault)) {
        say(h, 1, "the relay's own message is malformed: " + fault);
        return;
    }
    if (msg.type == NET_WELCOME) {
        member_start(&h->member, msg, {h, member_send, member_say}, "the hosting machine");
        h->started = 1;
    } else if (msg.type == NET_REFUSE) {
        h->refusal = msg.reason;
    } else {
        member_take(&h->member, msg);
    }
}

int host_listen(OnlineHost *h, const NetTransport &net, int port, const SessionLog &log,
                const SessionClock &clock)
{
    // These are cleared before each listen so that host_start sees only the answer to its own
    // hello.
    h->started = 0;
    h->refusal.clear();
    return relay_endpoint_listen(&h->served, net, port, log, clock);
}

int host_start(OnlineHost *h, const RelayStart &start)
{
    // The hooks are set before the relay starts, so its packets for this machine reach
    // give_to_own_machine.
    h->served.own_context = h;
    h->served.give_own = give_to_own_machine;
    relay_endpoint_start(&h->served, &h->relay, start);
    // The empty address is what host_hold_notice shows as "(this machine)".
    relay_arrived(&h->relay, HOST_OWN_CONNECTION, "", relay_endpoint_time(&h->served));
    // The relay answers the hello at once, in memory.
    member_send(h, net_hello(start.files));
    // started is set only if a welcome came back during member_send.
    if (!h->started)
        say(h, 1, "cannot host the session: " + h->refusal);
    return h->started;
}

void host_pump(OnlineHost *h, int timeout_ms)
{
    relay_endpoint_pump(&h->served, timeout_ms);
}

std::string host_hold_notice(const OnlineHost *h, int port, int wanted,
                             const std::vector<std::string> &addresses)
{
    std::vector<RelayMember> in = relay_members(&h->relay);
    // For example, wanted 4 with 2 members in gives "Waiting for 2 more machines"; with 1 more,
    // "machine" has no s.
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
    relay_endpoint_close(&h->served);
}

void host_traffic(OnlineHost *h, uint64_t *sent, uint64_t *received)
{
    // Only the endpoint's bytes are counted, because this machine's own connection carries nothing
    // over the network.
    h->served.net.traffic(h->served.ep, sent, received);
}
