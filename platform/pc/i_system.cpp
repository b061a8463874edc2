// The program's end: quit requests from outside the game (window, script,
// signal, watchdog, network), the quit handler that serves them at a
// retrace, and the orderly exit.
#include "i_system.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>

#include "i_quit.h"
#include "i_timer.h"

static void (*quit_handler)(int status);
static QuitWitness quit_witness;
static int quit_pending;
static int quit_served;
static int quit_status;
static volatile sig_atomic_t signal_caught;
static int exiting;
static int starting;
static int exit_status = -1;
static int match_underway;

// The first signal starts the orderly end; later ones must not cut it short.
static void on_signal(int signo)
{
    if (!signal_caught)
        signal_caught = signo;
}

void I_HandleSignals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signo, &sa, nullptr);
    // A closed standard output (kivo | head -1) must not end the program:
    // console output then goes nowhere.
    signal(SIGPIPE, SIG_IGN);
}

void I_SetQuitHandler(void (*handler)(int status))
{
    quit_handler = handler;
}

void system_set_quit_witness(QuitWitness witness)
{
    quit_witness = witness;
}

void system_set_starting(int start_up)
{
    starting = start_up;
}

void system_request_quit(int status, const char *reason)
{
    if (quit_pending)
        return;
    quit_pending = 1;
    quit_status = status;
    I_Trace("quit", ",\"reason\":\"%s\"", reason);
}

int system_quit_pending(void)
{
    return quit_pending ? !quit_served : signal_caught != 0;
}

void I_MatchUnderway(int underway)
{
    match_underway = underway;
}

int system_match_underway(void)
{
    return match_underway;
}

void system_match_state(void **at, size_t *bytes)
{
    *at = &match_underway;
    *bytes = sizeof match_underway;
}

int system_exiting(void)
{
    return exiting;
}

int system_exit_status(void)
{
    return exit_status;
}

void system_output_failed(void)
{
    if (exiting)
        return;
    if (starting)
        exit(2);
    system_request_quit(2, "write_error");
}

FILE *system_open_output(const std::string &path, const char *mode, const char *what)
{
    FILE *file = fopen(path.c_str(), mode);
    if (!file) {
        fprintf(stderr, "kivo: cannot write %s%s: %s\n", what, path.c_str(), strerror(errno));
        exit(2);
    }
    return file;
}

// A signal ends the program in order with the shell's status for it,
// 128 + the signal number (130 for SIGINT, 143 for SIGTERM).
void system_serve_quit(void)
{
    if (signal_caught && !quit_pending)
        system_request_quit(128 + signal_caught, "signal");
    if (!quit_pending || quit_served || exiting)
        return;
    quit_served = 1;
    if (quit_witness)
        quit_witness(I_RetraceCount());
    if (quit_handler)
        quit_handler(quit_status);
    else
        I_Exit(quit_status);
}

void I_Exit(int status)
{
    fflush(stdout);
    if (exiting)
        _exit(status); // called again while the exit handlers run
    exiting = 1;
    exit_status = status;
    exit(status);
}
