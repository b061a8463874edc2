// Inside the session: online play (i_online.cpp). The game never includes
// this header.
#ifndef I_ONLINE_H
#define I_ONLINE_H

#include "i_backend.h"
#include <string>

#include "i_options.h"
#include "net_protocol.h"

// The launcher's online options: the port to host on (-1: not hosting),
// the machine to join, the machines to wait for before the start, the
// input delay in retraces; or a room on a room server.
struct OnlineOptions {
    int host_port = -1;
    std::string join_address;
    int join_port = 0;
    int players = 1;
    int delay = 0;
    int delay_fixed = 0; // --delay: the delay stays; else it follows the round trips
    // A room (--room or a link): its server, its code when joining one
    // (empty when opening one), and the page on another site that the
    // room's links name (empty: the server's own page).
    int room_given = 0;
    int room_tls = 0;
    std::string room_server;
    int room_port = 0;
    std::string room_code;
    std::string room_page;
};

// What the PC starts with online.
struct OnlineStart {
    // The backend the PC runs on: the given one when not online, else
    // the session's, which runs it with a clock every machine keeps in step.
    const Backend *backend;
    // A joining machine: the start settings of the session it joined, for
    // start-up to take.
    int joined;
    NetStartSettings settings;
};

// Hosts, joins or enters a room as the online options say, with the
// PC's settings as start-up settled them. Not online: the backend as
// given. A refusal or no answer ends the process with status 1.
OnlineStart online_connect(const Backend *backend, const PcOptions &pc,
                           const OnlineOptions &online);
// Hosting: starts the session with this machine's settings (call once the
// PC is set up), and with --players holds the start until all are here.
void online_hold(void);
// Says goodbye to the other machines and prints the traffic.
void online_shutdown(void);

#endif
