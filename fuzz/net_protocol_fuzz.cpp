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
    case NET_INPUTS:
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
