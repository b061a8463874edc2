// The machine's start, its options, orderly exit, quit requests from outside
// the game, and the event trace.
#include "i_system.h"

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "i_backend.h"
#include "i_clock.h"
#include "i_frame.h"
#include "i_key_input.h"
#include "i_mixer.h"
#ifndef __EMSCRIPTEN__
#include "i_online.h"
#endif
#include "i_options.h"
#include "i_quit.h"
#include "i_record.h"
#include "i_script.h"
#include "i_timer.h"
#include "i_trace.h"
#include "i_video.h"
#include "net_protocol.h"

MachineOptions machine_options;
const Backend *backend;

static std::string start_dir;
static FILE *trace_file;
static void (*quit_handler)(int status);
static int quit_pending;
static int quit_served;
static int quit_status;
static volatile sig_atomic_t signal_caught;
static int exiting;
static int starting;  // inside I_Init
static int exit_status = -1;
static int match_underway;

static const char usage_text[] =
    "Usage: kivo [options]\n"
    "An action game for two to six players who share one keyboard: each steers\n"
    "a worm that leaves a trail with gaps; the last one alive wins the round.\n"
    "\n"
    "Options:\n"
    "  --data DIR           read the game's files from DIR (default: the installed data)\n"
    "  --headless           no window, no audio device; virtual time\n"
    "  --script FILE        keys, screenshots and quit at given retraces (see README)\n"
    "  --trace FILE         write machine events as JSON lines to FILE\n"
    "  --wav-out FILE       headless: write the audio output as a WAVE file\n"
    "  --record FILE        write the session as a script that replays it\n"
    "  --cpu N              processor the game sees (86, 286, 386, 486, 586, 686...)\n"
    "  --video-memory KB    video memory of the card (default 1024)\n"
    "  --no-svga            the card has no SVGA modes\n"
    "  --no-vga             the card cannot set mode 0x13\n"
    "  --no-config          start with the game's own set-up and remember nothing\n"
    "  --no-intro           start without the intro animation\n"
    "  --host [PORT]        let other machines join this game (default port 7470;\n"
    "                       0 picks a free one)\n"
    "  --join HOST[:PORT]   join the game hosted on HOST\n"
    "  --players N          hosting: hold the start until N machines are here\n"
    "  --delay D            hosting: keys reach the game D retraces after they are\n"
    "                       pressed, on every machine (default 6)\n"
    "  -h, --help           print this text\n"
    "  --version            print the program's version\n"
    "\n"
    "Keys:\n"
    "  Left, Right          worm selection: move the frame to another worm\n"
    "  Space                worm selection: enable or disable the framed worm\n"
    "  Enter                worm selection: give the framed worm its keys\n"
    "                       (press its LEFT key, then its RIGHT key)\n"
    "  C                    worm selection: the computer steers the framed worm\n"
    "                       (strength 1, 2, 3, then a player's worm again)\n"
    "  Down                 worm selection: to the Main menu\n"
    "  Up, Down, Enter      menus: move and choose\n"
    "  Esc                  worm selection: start a match with the enabled worms;\n"
    "                       in a match: end it; in a menu: leave the program\n"
    "  Num Lock             pause a match, and go on\n"
    "  Space                end the win sequence\n"
    "  Alt+Enter            window or full screen\n";

static void usage_error(const char *fmt, const char *arg)
{
    fprintf(stderr, "kivo: ");
    fprintf(stderr, fmt, arg);
    fprintf(stderr, "\nTry 'kivo --help' for the options.\n");
    exit(2);
}

std::string machine_absolute_path(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return start_dir + "/" + path;
}

static int parse_int(const char *text, int low, int high, int *out)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high)
        return 0;
    *out = (int)v;
    return 1;
}

// Processor family of the host in the graphics kit's numbering, never below
// a 386 (anything able to run this program is at least that).
static int host_cpu(void)
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        unsigned family = (a >> 8) & 0xF;
        if (family == 0xF)
            family += (a >> 20) & 0xFF;
        if (family >= 3)
            return (int)family * 100 + 86;
    }
#endif
    return 386;
}

static int directory_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The data folder when --data is not given: beside an installed program
// (../share/kivo), else the source tree's data folder of a build, else the
// install location chosen at build time.
static std::string default_data_dir(void)
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        dir = dir.substr(0, dir.rfind('/'));
        std::string beside = dir + "/../share/kivo";
        if (directory_exists(beside))
            return beside;
    }
    if (directory_exists(KIVO_SOURCE_DATA_DIR))
        return KIVO_SOURCE_DATA_DIR;
    return KIVO_INSTALL_DATA_DIR;
}

static const int DEFAULT_PORT = 7470;
// Six retraces (100 ms in the match's 60 Hz mode) cover a key's way to the
// other machines through the hosting one on most home connections, with
// room for jitter; on a local network --delay 2 feels immediate.
static const int DEFAULT_DELAY = 6;

// HOST or HOST:PORT.
static void parse_join(const char *text, MachineOptions *o)
{
    std::string s = text;
    size_t colon = s.rfind(':');
    o->join_port = DEFAULT_PORT;
    if (colon != std::string::npos) {
        if (!parse_int(s.c_str() + colon + 1, 1, 65535, &o->join_port))
            usage_error("--join needs HOST or HOST:PORT with a port 1..65535, not '%s'", text);
        s = s.substr(0, colon);
    }
    if (s.empty())
        usage_error("--join needs a host name, not '%s'", text);
    o->join_host = s;
}

// Checks the online options against each other.
static void check_online_options(const MachineOptions &o, int players_given, int delay_given)
{
    if (o.host_port >= 0 && !o.join_host.empty())
        usage_error("%s: a machine either hosts or joins", "--host and --join");
    if (o.host_port < 0 && players_given)
        usage_error("%s works only with --host", "--players");
    if (o.host_port < 0 && delay_given)
        usage_error("%s works only with --host (a joining machine takes the host's)",
                    "--delay");
}

static void parse_options(int argc, char **argv)
{
    MachineOptions &o = machine_options;
    o.cpu = host_cpu();
    o.video_kb = 1024;
    o.bios_ticks = -1;
    o.host_port = -1;
    o.players = 1;
    o.delay = DEFAULT_DELAY;
    int players_given = 0, delay_given = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        int takes_value = !strcmp(a, "--data") || !strcmp(a, "--script") ||
                          !strcmp(a, "--trace") || !strcmp(a, "--wav-out") ||
                          !strcmp(a, "--record") ||
                          !strcmp(a, "--cpu") || !strcmp(a, "--video-memory") ||
                          !strcmp(a, "--join") || !strcmp(a, "--players") ||
                          !strcmp(a, "--delay");
        if (takes_value && !value)
            usage_error("option %s needs a value", a);
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(usage_text, stdout);
            exit(0);
        } else if (!strcmp(a, "--version")) {
            printf("kivo %s\n", KIVO_VERSION);
            exit(0);
        } else if (!strcmp(a, "--host")) {
            o.host_port = DEFAULT_PORT;
            // The port is optional: a number next is taken as it.
            if (value && value[0] != '-') {
                if (!parse_int(value, 0, 65535, &o.host_port))
                    usage_error("--host needs a port 0..65535, not '%s'", value);
                i++;
            }
        } else if (!strcmp(a, "--join")) {
            parse_join(value, &o);
        } else if (!strcmp(a, "--players")) {
            if (!parse_int(value, 1, NET_MAX_MACHINES, &o.players))
                usage_error("--players needs a number of machines 1..6, not '%s'", value);
            players_given = 1;
        } else if (!strcmp(a, "--delay")) {
            if (!parse_int(value, 1, NET_MAX_DELAY, &o.delay))
                usage_error("--delay needs a number of retraces 1..70, not '%s'", value);
            delay_given = 1;
        } else if (!strcmp(a, "--headless")) {
            o.headless = 1;
        } else if (!strcmp(a, "--no-svga")) {
            o.no_svga = 1;
        } else if (!strcmp(a, "--no-vga")) {
            o.no_vga = 1;
        } else if (!strcmp(a, "--no-intro")) {
            o.no_intro = 1;
        } else if (takes_value && !*value) {
            usage_error("option %s needs a value that is not empty", a);
        } else if (!strcmp(a, "--no-config")) {
            o.no_config = 1;
        } else if (!strcmp(a, "--data")) {
            o.data_dir = machine_absolute_path(value);
        } else if (!strcmp(a, "--script")) {
            o.script_path = machine_absolute_path(value);
        } else if (!strcmp(a, "--trace")) {
            o.trace_path = machine_absolute_path(value);
        } else if (!strcmp(a, "--record")) {
            o.record_path = machine_absolute_path(value);
        } else if (!strcmp(a, "--wav-out")) {
            o.wav_path = machine_absolute_path(value);
        } else if (!strcmp(a, "--cpu")) {
            if (!parse_int(value, 0, MACHINE_MAX_CPU, &o.cpu))
                usage_error("--cpu needs a whole number, not '%s'", value);
        } else if (!strcmp(a, "--video-memory")) {
            if (!parse_int(value, 0, MACHINE_MAX_VIDEO_KB, &o.video_kb))
                usage_error("--video-memory needs a size in KB, not '%s'", value);
        } else {
            usage_error("unknown option '%s'", a);
        }
        if (takes_value)
            i++;
    }
    if (!o.wav_path.empty() && !o.headless)
        usage_error("%s works only with --headless", "--wav-out");
    check_online_options(o, players_given, delay_given);
    if (o.data_dir.empty())
        o.data_dir = default_data_dir();
}

// Makes the data folder the current directory, or ends the program with a
// message that tells a missing folder from one that cannot be read.
static void enter_data_dir(const std::string &dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 && errno == ENOENT) {
        fprintf(stderr, "kivo: data folder %s not found; name it with --data DIR\n",
                dir.c_str());
        exit(2);
    }
    if (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "kivo: %s is not a folder; name the data folder with --data DIR\n",
                dir.c_str());
        exit(2);
    }
    if (access(dir.c_str(), R_OK | X_OK) != 0 || chdir(dir.c_str()) != 0) {
        fprintf(stderr, "kivo: data folder %s cannot be read: %s\n", dir.c_str(),
                strerror(errno));
        exit(2);
    }
}

// The first signal starts the orderly end; later ones must not cut it short.
static void on_signal(int signo)
{
    if (!signal_caught)
        signal_caught = signo;
}

// The host's backend; online, it runs inside the session's, which keeps
// every machine's clock in step with the others (and gives a joining
// machine the host's start settings).
static const Backend *choose_backend(const MachineOptions &o)
{
#ifdef __EMSCRIPTEN__
    // In the browser the page is the window; a page has no UDP sockets, so
    // online play is the native program's.
    return o.headless ? &headless_backend : &web_backend;
#else
    return online_connect(o.headless ? &headless_backend : &sdl_backend);
#endif
}

static void platform_teardown(void)
{
#ifndef __EMSCRIPTEN__
    online_shutdown();
#endif
    record_close();
    backend->shut_down();
    sound_shutdown();
}

// The trace's last line, on every way out from the moment it is open (the
// machine is given back before, in platform_teardown).
static void close_trace(void)
{
    exiting = 1; // a failing write now only closes the trace
    if (exit_status >= 0)
        I_Trace("exit", ",\"status\":%d", exit_status);
    else
        I_Trace("exit", "%s", "");
    if (trace_file)
        fclose(trace_file);
    trace_file = nullptr;
}

void I_Init(int argc, char **argv)
{
    starting = 1;
    // The DOS console shows every line as it is written. A pipe or a file
    // would hold standard output back until exit, behind the lines written
    // to standard error meanwhile; line by line they keep their order.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    char cwd[4096];
    start_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    parse_options(argc, argv);
    MachineOptions &o = machine_options;

    if (!o.script_path.empty())
        script_load(o.script_path);
    if (!o.trace_path.empty()) {
        trace_file = fopen(o.trace_path.c_str(), "w");
        if (!trace_file) {
            fprintf(stderr, "kivo: cannot write trace file %s: %s\n", o.trace_path.c_str(),
                    strerror(errno));
            exit(2);
        }
        atexit(close_trace);
    }
    enter_data_dir(o.data_dir);

    backend = choose_backend(o);
    timer_init(o.bios_ticks >= 0 ? (uint32_t)o.bios_ticks : backend->start_ticks());
    video_init();
    keyboard_init();
    if (!backend->start()) {
        fprintf(stderr, "kivo: no display could be opened: start it from a desktop session "
                        "(DISPLAY or WAYLAND_DISPLAY set) or under a virtual X server "
                        "(xvfb-run kivo), or use --headless to run without a window\n");
        exit(1);
    }
    atexit(platform_teardown);
    if (!o.record_path.empty())
        record_open(o.record_path);
#ifndef __EMSCRIPTEN__
    online_hold();
#endif
    script_apply(0);
    starting = 0;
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

int I_CpuType(void)
{
    return machine_options.cpu;
}

int I_IntroWanted(void)
{
    return !machine_options.no_intro;
}

void I_MatchUnderway(int underway)
{
    match_underway = underway;
}

int system_match_underway(void)
{
    return match_underway;
}

void I_SetQuitHandler(void (*handler)(int status))
{
    quit_handler = handler;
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

int system_exiting(void)
{
    return exiting;
}

// A signal ends the program in order with the shell's status for it,
// 128 + the signal number (130 for SIGINT, 143 for SIGTERM).
void system_output_failed(void)
{
    if (exiting)
        return;
    if (starting)
        exit(2);
    system_request_quit(2, "write_error");
}

void system_serve_quit(void)
{
    if (signal_caught && !quit_pending)
        system_request_quit(128 + signal_caught, "signal");
    if (!quit_pending || quit_served || exiting)
        return;
    quit_served = 1;
    record_quit(I_RetraceCount());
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

void I_Idle(void)
{
    I_WaitRetrace();
}

std::string system_json_string(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

void system_trace_raw(const std::string &fields_json, const char *event)
{
    if (!trace_file)
        return;
    if (fprintf(trace_file, "{\"retrace\":%llu,\"event\":\"%s\"%s}\n",
                (unsigned long long)I_RetraceCount(), event, fields_json.c_str()) < 0 ||
        fflush(trace_file) != 0) {
        int error = errno;
        fclose(trace_file);
        trace_file = nullptr;
        fprintf(stderr, "kivo: cannot write trace file %s: %s\n",
                machine_options.trace_path.c_str(), strerror(error));
        system_output_failed();
    }
}

void I_Trace(const char *event, const char *fields_fmt, ...)
{
    if (!trace_file)
        return;
    va_list ap, again;
    va_start(ap, fields_fmt);
    va_copy(again, ap);
    int length = vsnprintf(nullptr, 0, fields_fmt, ap);
    va_end(ap);
    std::string fields(length > 0 ? (size_t)length : 0, '\0');
    if (length > 0)
        vsnprintf(&fields[0], fields.size() + 1, fields_fmt, again);
    va_end(again);
    system_trace_raw(fields, event);
}
