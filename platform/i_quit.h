// Inside the machine: quit requests from outside the game (i_system.cpp).
// The game never includes this header.
#ifndef I_QUIT_H
#define I_QUIT_H

// Asks the program to end with the given status; served at the next
// retrace. reason is "window", "script", "signal", "watchdog", "network",
// "write_error" or "display_lost".
void system_request_quit(int status, const char *reason);
// Calls the quit handler (or ends the program) for a pending request.
void system_serve_quit(void);
int system_quit_pending(void);
int system_exiting(void);
// Whether the game is in a match (I_MatchUnderway).
int system_match_underway(void);
// An output file an option names (--trace, --wav-out) could not be written,
// which the caller has said on stderr: during start-up the program ends at
// once with status 2, later it ends in order with status 2.
void system_output_failed(void);

#endif
