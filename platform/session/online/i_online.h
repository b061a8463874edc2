// Inside the machine: online play (i_online.cpp). The game never includes
// this header.
#ifndef I_ONLINE_H
#define I_ONLINE_H

#include "i_backend.h"
#include "i_options.h"
#include "net_protocol.h"

// What the machine starts with online.
struct OnlineStart {
    // The backend the machine runs on: the given one when not online, else
    // the session's, which runs it with a clock every machine keeps in step.
    const Backend *backend;
    // A joining machine: the start settings of the session it joined, for
    // start-up to take.
    int joined;
    NetStartSettings settings;
};

// Hosts or joins as the options say. A refusal or no answer ends the
// process with status 1.
OnlineStart online_connect(const Backend *backend, const MachineOptions &o);
// Hosting: starts the session with this machine's settings (call once the
// machine is set up), and with --players holds the start until all are
// here.
void online_hold(void);
// Says goodbye to the other machines and prints the traffic.
void online_shutdown(void);

#endif
