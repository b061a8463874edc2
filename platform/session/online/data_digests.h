// The data files a machine plays with, as digests: a joining machine names
// them in its hello, and the session admits it only when they are the ones
// the session plays with, so that every machine runs the same game.
#ifndef DATA_DIGESTS_H
#define DATA_DIGESTS_H

#include <string>
#include <vector>

#include "net_protocol.h"

// Digests of the regular files in folder whose names the protocol carries,
// the window's icons and the page's file list left out, sorted by name (at most NET_MAX_FILES).
std::vector<NetFileDigest> online_data_digests(const std::string &folder);

// "" when theirs are the same files as ours, else the first difference, as
// the hosting machine says it to the joining one.
std::string data_difference(const std::vector<NetFileDigest> &ours,
                            const std::vector<NetFileDigest> &theirs);

#endif
