// Inside start-up: the launcher options (boot_options.cpp).
#ifndef BOOT_OPTIONS_H
#define BOOT_OPTIONS_H

#include "i_online.h"
#include "i_options.h"

// The options of the command line, the online ones into *online, with the
// processor's and the data
// folder where none is named; paths made absolute against the folder the
// program was started in. --help and --version print their text and end
// the program with status 0; a bad option ends it with status 2.
PcOptions boot_parse_options(int argc, char **argv, OnlineOptions *online);

#endif
