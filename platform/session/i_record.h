// Inside the platform: --record, the session written as a script that
// replays it (i_record.cpp). The game never includes this header.
#ifndef I_RECORD_H
#define I_RECORD_H

#include <stdint.h>

#include <string>

// Starts the --record file with what the start needs (call once the clock,
// the options and the audio output are set); ends the process with status
// 2 when it cannot be written.
void record_open(const std::string &path);
// One keyboard byte that reached the interrupt routine at this retrace.
void record_key_byte(uint64_t retrace, unsigned char byte);
// Set-up lines handed to the title at this retrace (an online session's).
void record_title_setup(uint64_t retrace, const char *lines);
// A quit from outside the game, served at this retrace.
void record_quit(uint64_t retrace);
void record_close(void);

#endif
