// Inside the PC: quit requests from outside the game (i_system.cpp).
// The game never includes this header.
#ifndef I_QUIT_H
#define I_QUIT_H

#include <stdint.h>
#include <stdio.h>

#include <string>

// Asks the program to end with the given status; served at the next
// retrace. reason is "window", "script", "signal", "watchdog", "network",
// "write_error" or "display_lost".
void system_request_quit(int status, const char *reason);
// Calls the quit handler (or ends the program) for a pending request.
void system_serve_quit(void);
int system_quit_pending(void);
int system_exiting(void);
// The status I_Exit was given, or -1 while it has not been called (the
// program may end by exit() elsewhere).
int system_exit_status(void);
// Whether the game is in a match (I_MatchUnderway).
int system_match_underway(void);
// Where that lies, for a snapshot: the game's own word, unlike the quit
// requests from outside.
void system_match_state(void **at, size_t *bytes);
// An output file an option names (--trace, --wav-out) could not be written,
// which the caller has said on stderr: during start-up the program ends at
// once with status 2, later it ends in order with status 2.
void system_output_failed(void);
// Opens an output file an option names (fopen's mode); when it cannot be
// opened, says "kivo: cannot write WHAT PATH: why" and ends the program
// with status 2. what may be "" or ends in a space.
FILE *system_open_output(const std::string &path, const char *mode, const char *what);
// Start-up marks its span (1 on the way in, 0 once the PC runs).
void system_set_starting(int starting);
// Called once, with the retrace, when a quit request is served, before the
// quit handler (a recorder writes it down). Null: nobody looks.
typedef void (*QuitWitness)(uint64_t retrace);
void system_set_quit_witness(QuitWitness witness);

#endif
