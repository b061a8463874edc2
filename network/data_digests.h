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
// the session's hub says it to a joining machine; owner names the machine
// that ours came from ("the hosting machine").
std::string data_difference(const std::vector<NetFileDigest> &ours,
                            const std::vector<NetFileDigest> &theirs, const std::string &owner);

#endif
