// The launcher options (--help lists them) read into the PC's options
// record and the online session's options; a bad option ends the program
// with status 2 and a line that names it.
#include "boot_options.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "net_protocol.h"
#include "room_address.h"

// The text --help prints unchanged to stdout before the program ends with status 0; the option
// names in it must match the strcmp tests in boot_parse_options.
static const char usage_text[] =
    "Usage: kivo [options]\n"
    "An action game for two to six players who share one keyboard: each steers\n"
    "a worm that leaves a trail with gaps; the last one alive wins the round.\n"
    "\n"
    "Options:\n"
    "  --data DIR           read the game's files from DIR (default: the installed data)\n"
    "  --headless           no window, no audio device; virtual time\n"
    "  --script FILE        keys, screenshots and quit at given retraces (see README)\n"
    "  --trace FILE         write the PC's events as JSON lines to FILE\n"
    "  --wav-out FILE       headless: write the audio output as a WAVE file\n"
    "  --record FILE        write the session as a script that replays it\n"
    "  --cpu N              processor the game sees (86, 286, 386, 486, 586, 686...)\n"
    "  --video-memory KB    video memory of the card (default 1024)\n"
    "  --no-svga            the card has no SVGA modes\n"
    "  --no-vga             the card cannot set mode 0x13\n"
    "  --no-config          start with the game's own set-up and remember nothing\n"
    "  --no-intro           start without the intro animation (not online)\n"
    "  --host [PORT]        let other machines join this game (default port 7470;\n"
    "                       0 picks a free one)\n"
    "  --join ADDRESS[:PORT]\n"
    "                       join the game hosted at ADDRESS (a name or an IP\n"
    "                       address; default port 7470)\n"
    "  --room SERVER[:PORT] open a room on a room server (default port 7471) and\n"
    "                       print its link for the others\n"
    "  --room SERVER[:PORT]/CODE, or a link kivo://SERVER[:PORT]/CODE\n"
    "                       join the room of that code\n"
    "  --players N          hosting or opening a room: hold the start until N\n"
    "                       machines are here\n"
    "  --delay D            hosting or opening a room: keys reach the game D\n"
    "                       retraces after they are pressed, on every machine\n"
    "                       (default: what the machines' round trips need)\n"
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

// fmt holds at most one %s, which arg fills. The three writes make one line on stderr, then a hint
// line. The function never returns, so callers carry on after it as if the check had passed.
static void usage_error(const char *fmt, const char *arg)
{
    fprintf(stderr, "kivo: ");
    fprintf(stderr, fmt, arg);
    fprintf(stderr, "\nTry 'kivo --help' for the options.\n");
    exit(2);
}

// Only a whole base-10 number within [low, high] passes. Empty text (end == text), trailing
// characters ("70x" leaves *end at 'x'), and overflow (errno set to ERANGE) all return 0 and leave
// *out untouched. strtol skips leading blanks and takes a sign, so " 12" and "+5" pass.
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

// A value that looks like an option is one: the value before it was left
// out ("--record --no-config" names no file "--no-config"). A file of such a
// name is given as ./--name.
static int looks_like_option(const char *value)
{
    // A single "-" and "-5" do not count as options here, so either one can still be a value.
    return !strncmp(value, "--", 2) || !strcmp(value, "-h");
}

// Processor family of the machine in the graphics kit's numbering, never
// below a 386 (anything able to run this program is at least that).
static int machine_cpu(void)
{
#if defined(__i386__) || defined(__x86_64__)
    // __get_cpuid returns 0 when leaf 1 is not available, and the function then falls through to
    // 386.
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        // The base family sits in bits 8..11 of eax. Only family 0xF adds the extended family from
        // bits 20..27: base 0xF with extended 8 gives 23, which becomes 2386. Family 6 gives 686.
        unsigned family = (a >> 8) & 0xF;
        if (family == 0xF)
            family += (a >> 20) & 0xFF;
        // A family below 3 falls back to 386, the same as a machine without cpuid.
        if (family >= 3)
            return (int)family * 100 + 86;
    }
#endif
    return 386;
}

// Only a folder counts. A regular file of that name, or a failed stat, gives 0.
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
    // readlink does not end the text with a zero byte, so one byte is kept free for it. A failure
    // gives -1 and skips the search beside the program.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        // The program's name is cut off at the last '/': /usr/bin/kivo leaves /usr/bin, and the
        // search then looks in /usr/bin/../share/kivo.
        dir = dir.substr(0, dir.rfind('/'));
        std::string beside = dir + "/../share/kivo";
        if (directory_exists(beside))
            return beside;
    }
    if (directory_exists(KIVO_SOURCE_DATA_DIR))
        return KIVO_SOURCE_DATA_DIR;
    // The last fallback is returned without a check that the folder exists.
    return KIVO_INSTALL_DATA_DIR;
}

// Both --host and --join use this port when none is given.
static const int DEFAULT_PORT = 7470;
// The delay a session starts with, a local network's: the session raises it
// to the machines' round trips as soon as it has measured them (unless
// --delay fixes it).
static const int DEFAULT_DELAY = 2;

// ADDRESS or ADDRESS:PORT.
static void parse_join(const char *text, OnlineOptions *o)
{
    std::string s = text;
    size_t colon = s.rfind(':');
    // The default is set first, so an address without a colon keeps it.
    o->join_port = DEFAULT_PORT;
    // The split is at the last colon. "host:7000" gives address "host" and port 7000. "host:"
    // fails because an empty port does not parse, and ":7000" fails below because the address is
    // empty. Unlike --host, a join refuses port 0.
    if (colon != std::string::npos) {
        if (!parse_int(s.c_str() + colon + 1, 1, 65535, &o->join_port))
            usage_error("--join needs ADDRESS or ADDRESS:PORT with a port 1..65535, not '%s'",
                        text);
        s = s.substr(0, colon);
    }
    if (s.empty())
        usage_error("--join needs an address, not '%s'", text);
    o->join_address = s;
}

// A room's address (--room, or a link).
static void parse_room(const char *text, OnlineOptions *o)
{
    RoomAddress a;
    std::string fault;
    // The fault text goes in through "%s", so a '%' in it is never read as a format directive.
    if (!room_address_parse(text, &a, &fault))
        usage_error("%s", ("--room: " + fault).c_str());
    // room_given marks a room even when no code is given. The code left empty is what
    // check_online_options reads as opening a room.
    o->room_given = 1;
    o->room_tls = a.tls;
    o->room_server = a.server;
    o->room_port = a.port;
    o->room_code = a.code;
    o->room_page = a.page;
}

// Checks the online options against each other.
static void check_online_options(const OnlineOptions &o, int no_intro, int players_given,
                                 int delay_given)
{
    // Each mode test is 0 or 1, and the sum counts the modes chosen. For example, --host 7000
    // --join x gives 1 + 1 + 0 = 2, which is refused. Hosting is host_port >= 0 because port 0 is
    // a valid choice.
    if ((o.host_port >= 0) + !o.join_address.empty() + o.room_given > 1)
        usage_error("%s: a machine either hosts, joins or plays in a room",
                    "--host, --join and --room");
    // A machine opens a session when it hosts, or when it is given a room without a code. A room
    // with a code is joined.
    int opens = o.host_port >= 0 || (o.room_given && o.room_code.empty());
    if (!opens && players_given)
        usage_error("%s works only with --host or a --room to open", "--players");
    if (!opens && delay_given)
        usage_error("%s works only with --host or a --room to open (a joining machine takes "
                    "the first machine's)",
                    "--delay");
    int online = o.host_port >= 0 || !o.join_address.empty() || o.room_given;
    if (online && no_intro)
        usage_error("%s does not go with online play: every machine plays the intro, a part "
                    "of the game they play together",
                    "--no-intro");
}

PcOptions boot_parse_options(int argc, char **argv, OnlineOptions *online)
{
    // Value-initialising zeroes every field that is not set below.
    PcOptions o = PcOptions();
    OnlineOptions &n = *online;
    // This is the default; --cpu later overrides it.
    o.cpu = machine_cpu();
    o.video_kb = 1024;
    o.bios_ticks = -1;
    // Whatever the caller's record held is cleared before the defaults go in.
    n = OnlineOptions();
    n.delay = DEFAULT_DELAY;
    // These flags record that --players or --delay appeared at all, which the resulting values
    // alone cannot show, since --delay 2 equals the default.
    int players_given = 0, delay_given = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // This is the next argument, or null after the last one. It is consumed only by the
        // options listed in takes_value, and by --host when a port follows.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        int takes_value = !strcmp(a, "--data") || !strcmp(a, "--script") ||
                          !strcmp(a, "--trace") || !strcmp(a, "--wav-out") ||
                          !strcmp(a, "--record") ||
                          !strcmp(a, "--cpu") || !strcmp(a, "--video-memory") ||
                          !strcmp(a, "--join") || !strcmp(a, "--room") ||
                          !strcmp(a, "--players") ||
                          !strcmp(a, "--delay");
        // The check comes before the dispatch, so each branch that reads value may dereference it.
        // "--record --no-config" is reported here rather than naming a file "--no-config".
        if (takes_value && (!value || looks_like_option(value)))
            usage_error("option %s needs a value", a);
        // Options are handled in order, so "--cpu x --help" ends with the --cpu error and status 2
        // before the help is printed.
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(usage_text, stdout);
            exit(0);
        } else if (!strcmp(a, "--version")) {
            printf("kivo %s\n", KIVO_VERSION);
            exit(0);
        } else if (!strcmp(a, "--host")) {
            // --host is not in takes_value, so it consumes its optional port with its own i++. A
            // following argument that starts with '-' is left for the next round: "--host
            // --players 2" hosts on 7470. "--host abc" is an error, not a next option.
            n.host_port = DEFAULT_PORT;
            // The port is optional: a number next is taken as it.
            if (value && value[0] != '-') {
                if (!parse_int(value, 0, 65535, &n.host_port))
                    usage_error("--host needs a port 0..65535, not '%s'", value);
                i++;
            }
        } else if (!strcmp(a, "--join")) {
            parse_join(value, &n);
        } else if (!strcmp(a, "--room")) {
            parse_room(value, &n);
        } else if (!strncmp(a, "kivo://", 7)) {
            parse_room(a, &n);
        } else if (!strcmp(a, "--players")) {
            if (!parse_int(value, 1, NET_MAX_MACHINES, &n.players))
                usage_error("--players needs a number of machines 1..6, not '%s'", value);
            players_given = 1;
        } else if (!strcmp(a, "--delay")) {
            if (!parse_int(value, 1, NET_MAX_DELAY, &n.delay))
                usage_error("--delay needs a number of retraces 1..70, not '%s'", value);
            delay_given = 1;
            // delay_fixed tells the session to keep this delay instead of raising it once the
            // round trips are measured.
            n.delay_fixed = 1;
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
            // Per the header, relative paths are made absolute against the folder the program was
            // started in.
            o.data_dir = path_from_start_folder(value);
        } else if (!strcmp(a, "--script")) {
            o.script_path = path_from_start_folder(value);
        } else if (!strcmp(a, "--trace")) {
            o.trace_path = path_from_start_folder(value);
        } else if (!strcmp(a, "--record")) {
            o.record_path = path_from_start_folder(value);
        } else if (!strcmp(a, "--wav-out")) {
            o.wav_path = path_from_start_folder(value);
        } else if (!strcmp(a, "--cpu")) {
            if (!parse_int(value, 0, PC_MAX_CPU, &o.cpu))
                usage_error("--cpu needs a whole number, not '%s'", value);
        } else if (!strcmp(a, "--video-memory")) {
            if (!parse_int(value, 0, PC_MAX_VIDEO_KB, &o.video_kb))
                usage_error("--video-memory needs a size in KB, not '%s'", value);
        } else {
            usage_error("unknown option '%s'", a);
        }
        // This skips the value consumed by this option; --host has already done its own skip.
        if (takes_value)
            i++;
    }
    // The cross-checks run after the loop, so the order of the options does not matter: "--wav-out
    // f --headless" passes.
    if (!o.wav_path.empty() && !o.headless)
        usage_error("%s works only with --headless", "--wav-out");
    check_online_options(n, o.no_intro, players_given, delay_given);
    // The folder search runs only when --data is absent, and only after every option has passed
    // its checks.
    if (o.data_dir.empty())
        o.data_dir = default_data_dir();
    return o;
}
