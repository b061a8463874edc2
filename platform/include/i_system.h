// The PC the game runs on: launcher options, the choice of backend,
// orderly exit and the event trace.
#ifndef I_SYSTEM_H
#define I_SYSTEM_H

// Brings the PC up from the launcher options (--headless, --data DIR,
// --script FILE, --trace FILE, --wav-out FILE, --record FILE, --cpu N,
// --video-memory KB, --no-svga, --no-vga, --no-config, --no-intro, --host [PORT],
// --join ADDRESS[:PORT], --room SERVER[:PORT][/CODE] or a kivo:// link,
// --players N, --delay D; --help or -h and --version print their text and
// end with status 0) and the PC settings of the script; hosts, joins or
// plays in a room of an online session. Changes the current directory
// to the data folder. Ends the process on bad options (status 2) or when no
// display can be opened (one line on stderr naming --headless, status 1).
// Starts in text mode 3 with the display shown.
void I_Init(int argc, char **argv);

// Runs game() on a stack of its own and returns its value. Each wait of
// the PC hands control to the program's stack, which waits through the
// backend and hands it back; the game's call stack, its memory and the
// devices are then all in places the PC knows.
int I_RunGame(int (*game)(void));

// Lets SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program in order through
// the quit handler; once the end has begun, further signals are ignored. A
// closed standard output (SIGPIPE) does not end the program. A program calls
// it before I_Init, so that start-up (a machine holding for its players or
// waiting for the hosting machine's answer) ends in order on a signal too;
// test programs leave the signals alone.
void I_HandleSignals(void);

// Registers what runs when the user asks the program to end from outside the
// game (window closed, script "quit", SIGINT/SIGTERM, headless watchdog). The
// handler is called at most once, from inside a platform wait, with the exit
// status to use: 0 for a window close, script "quit" or the watchdog, 128 +
// the signal number for a signal. It is expected to shut the game down in
// order and call I_Exit (if it returns, the program goes on and later
// requests are ignored). Without a handler the platform calls I_Exit itself.
void I_SetQuitHandler(void (*handler)(int status));

// Ends the process with the given status: records the exit in the trace,
// runs atexit handlers (game releases first, then the platform's own
// teardown: window closed, audio stopped). Never returns.
void I_Exit(int status) __attribute__((noreturn));

// For loops that spin on PC state (key table, port reads): pumps events
// and waits until the next vertical retrace, so a spinning loop neither burns
// a core nor stalls virtual time.
void I_Idle(void);

// Appends one JSON object line to the --trace file, if one is open:
// {"retrace":N,"event":"<event>"<fields>} where fields_fmt is printf-style
// text for further members, starting with a comma, e.g.
// I_Trace("tone_on", ",\"hz\":%d", hz). Pass "" for no fields.
void I_Trace(const char *event, const char *fields_fmt, ...)
    __attribute__((format(printf, 2, 3)));

// Zero when the run starts without the intro animation (--no-intro).
int I_IntroWanted(void);

// The game says when a match starts (1) and when it is over (0), so that the
// backend can guard it: the page asks before it is left while one runs.
void I_MatchUnderway(int underway);

// Processor family in the graphics kit's numbering (86, 286, 386, 486, 586,
// family*100+86 beyond), from --cpu or the machine's processor.
int I_CpuType(void);

#endif
