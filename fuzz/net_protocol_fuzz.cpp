// Online session messages: the decoder on any packet, then the session's
// bookkeeping on what it accepts. What the decoder accepts must encode back
// to the very same bytes (so nothing was read from outside the packet or
// guessed), and the shared keyboard must take it or refuse it without harm.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lockstep.h"
#include "net_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    NetMessage msg;
    std::string fault;
    if (!net_decode(data, size, &msg, &fault))
        return 0;
    std::vector<unsigned char> again;
    net_encode(msg, &again);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        abort();
    lockstep_reset();
    lockstep_join(msg.machine, 1, &fault);
    std::vector<unsigned char> out;
    switch (msg.type) {
    case NET_INPUT:
        if (lockstep_add(msg.machine, msg.retrace, msg.span, msg.keys, &fault) == LOCKSTEP_TAKEN &&
            lockstep_ready(msg.retrace))
            lockstep_deliver(msg.retrace, &out);
        break;
    case NET_INPUTS:
        for (const NetMachineKeys &part : msg.machines) {
            lockstep_join(part.machine, msg.retrace, &fault);
            lockstep_add(part.machine, msg.retrace, msg.span, part.keys, &fault);
        }
        if (lockstep_ready(msg.retrace))
            lockstep_deliver(msg.retrace, &out);
        break;
    case NET_LEFT:
        lockstep_leave(msg.machine, msg.retrace, &fault);
        break;
    case NET_JOINED:
        lockstep_join(msg.machine, msg.retrace, &fault);
        break;
    }
    return 0;
}
