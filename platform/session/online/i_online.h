// Inside the machine: online play (i_online.cpp). The game never includes
// this header.
#ifndef I_ONLINE_H
#define I_ONLINE_H

#include <string>
#include <vector>

#include "i_backend.h"
#include "net_protocol.h"

// Hosts or joins as the options say and returns the backend the machine
// runs on: the given one when not online, else the session's, which runs
// it with a clock every machine keeps in step. A joining machine takes the
// hosting machine's start settings; a refusal or no answer ends the process
// with status 1.
const Backend *online_connect(const Backend *backend);
// Hosting with --players: holds the start until all are here.
void online_hold(void);
// Says goodbye to the other machines and prints the traffic.
void online_shutdown(void);
// Digests of the data files in folder (sorted by name), as a joining
// machine names them in its hello.
std::vector<NetFileDigest> online_data_digests(const std::string &folder);

#endif
