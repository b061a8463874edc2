// Online session messages: the decoder on any packet, then the session's
// bookkeeping on what it accepts. What the decoder accepts must encode back
// to the very same bytes (so nothing was read from outside the packet or
// guessed), and the shared keyboard must take it or refuse it without harm;
// the relay takes the packet from a stranger and from a machine in the
// session.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lockstep.h"
#include "net_protocol.h"
#include "relay.h"

static void ignore_packet(void *, int, const std::vector<unsigned char> &)
{
}

static void ignore_end(void *, int, int)
{
}

static void ignore_line(void *, int, const std::string &)
{
}

static int secret(void *, uint64_t *secret)
{
    *secret = 42;
    return 1;
}

// A relay with one machine in the session (connection 1, which sent bytes
// for a few retraces) and a stranger (connection 2); both send the packet.
static void relay_takes(const uint8_t *data, size_t size)
{
    static Relay relay;
    RelayStart start;
    start.settings = {786520, 486, 1024, 0, 0, ""};
    start.delay = 6;
    start.players = 2;
    relay_init(&relay, start, {nullptr, ignore_packet, ignore_end, ignore_line, secret, nullptr});
    relay_arrived(&relay, 1, "10.0.0.1:1", 0);
    relay_arrived(&relay, 2, "10.0.0.2:1", 0);
    NetMessage m = NetMessage();
    m.type = NET_HELLO;
    m.version = NET_PROTOCOL_VERSION;
    std::vector<unsigned char> packet;
    net_encode(m, &packet);
    relay_received(&relay, 1, packet.data(), packet.size(), 0);
    relay_received(&relay, 1, data, size, 1);
    relay_received(&relay, 2, data, size, 2);
    relay_tick(&relay, 5000000000ULL);
    relay_gone(&relay, 1, 1, 6000000000ULL);
    relay_received(&relay, 2, data, size, 7000000000ULL);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    relay_takes(data, size);
    NetMessage msg;
    std::string fault;
    if (!net_decode(data, size, &msg, &fault))
        return 0;
    std::vector<unsigned char> again;
    net_encode(msg, &again);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        abort();
    static Lockstep ls;
    lockstep_reset(&ls);
    uint32_t stay = 0;
    lockstep_join(&ls, msg.machine, 1, stay++, &fault);
    std::vector<unsigned char> out;
    switch (msg.type) {
    case NET_INPUT:
        if (lockstep_add(&ls, msg.machine, msg.retrace, msg.span, msg.keys, &fault) ==
                LOCKSTEP_TAKEN &&
            lockstep_ready(&ls, msg.retrace))
            lockstep_deliver(&ls, msg.retrace, &out);
        break;
    case NET_BUNDLE:
        for (const NetMachineKeys &part : msg.machines) {
            lockstep_join(&ls, part.machine, msg.retrace, stay++, &fault);
            lockstep_add(&ls, part.machine, msg.retrace, msg.span, part.keys, &fault);
        }
        if (lockstep_ready(&ls, msg.retrace))
            lockstep_deliver(&ls, msg.retrace, &out);
        lockstep_forget_ended(&ls);
        break;
    case NET_LEFT:
        lockstep_leave(&ls, msg.machine, msg.retrace, &fault);
        break;
    case NET_JOINED:
        lockstep_join(&ls, msg.machine, msg.retrace, msg.stay, &fault);
        break;
    }
    return 0;
}
