// The room server's command line.
#include "server_options.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net_protocol.h"

// Its defaults and ranges must be kept in step with defaults() and take_value by hand.
static const char usage_text[] =
    "Usage: kivo-server [options]\n"
    "Rooms for online play: machines meet in a room by its code, from the\n"
    "desktop program (kivo --room SERVER) or the page, which this server also\n"
    "serves. One port carries both, HTTP and WebSocket.\n"
    "\n"
    "Options:\n"
    "  --port N             listen on port N (default 7471; 0 picks a free one)\n"
    "  --listen ADDRESS     listen on this address only (e.g. 127.0.0.1 behind a\n"
    "                       reverse proxy; default: every address)\n"
    "  --web DIR            serve the page's files from DIR (the browser build;\n"
    "                       default: build-web/ beside the build folder of this\n"
    "                       program, once scripts/build-web.sh has written it)\n"
    "  --tls-cert FILE      serve HTTPS and WSS with this certificate (PEM) ...\n"
    "  --tls-key FILE       ... and its private key (PEM)\n"
    "Limits:\n"
    "  --max-rooms N        rooms open at once (default 1000)\n"
    "  --max-rooms-per-address N\n"
    "                       rooms opened from one address open at once (default 8)\n"
    "  --lone-room SECONDS  a room nobody joined ends after this long (default 900)\n"
    "  --max-machines N     machines in one room, 1..6 (default 6)\n"
    "  --max-per-address N  room connections from one address (default 24)\n"
    "  --max-message BYTES  size of one message (default 8192)\n"
    "  --max-rate N         messages a connection may send a second (default 1000)\n"
    "  --max-bytes-rate N   bytes a connection may send a second (default 65536);\n"
    "                       beyond these a connection is read no faster, and one\n"
    "                       that keeps over half a second's bytes waiting is cut off\n"
    "  --max-unsent BYTES   bytes waiting to go to one connection; one that reads\n"
    "                       no faster is cut off (default 1048576), as is one that\n"
    "                       reads nothing of what waits for the idle time\n"
    "  --max-log BYTES      key presses a room keeps for machines that join late\n"
    "                       (default 16777216, over an hour of six machines' play)\n"
    "  --idle SECONDS       close a connection that answers nothing this long\n"
    "                       (default 30)\n"
    "  --max-wrong-codes N  wrong room codes one address may try a minute\n"
    "                       (default 10)\n"
    "  --max-wrong-codes-all N\n"
    "                       wrong room codes the whole server takes a minute; beyond\n"
    "                       them an address that tried a wrong code in the last\n"
    "                       ten minutes is refused without its code being looked\n"
    "                       at (default 60)\n"
    "  -h, --help           print this text\n"
    "  --version            print the server's version\n"
    "\n"
    "It logs one line per room event on standard output; GET /status answers\n"
    "with rooms, machines and traffic as JSON. SIGINT or SIGTERM tells every\n"
    "machine the server is going and ends it in order.\n";

// Exits with status 2 and never returns, so the code after a failed check can go on as if the
// check had passed.
static void usage_error(const std::string &what)
{
    fprintf(stderr, "kivo-server: %s\nTry 'kivo-server --help' for the options.\n", what.c_str());
    exit(2);
}

// Rejects empty text, trailing characters, overflow (errno) and values outside low..high. "12abc"
// stops at 'a' and fails, and --port 70000 fails with "needs a number 0..65535". Leading spaces
// and a '+' are accepted by strtol.
static long parse_number(const char *option, const char *text, long low, long high)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high)
        usage_error(std::string(option) + " needs a number " + std::to_string(low) + ".." +
                    std::to_string(high) + ", not '" + text + "'");
    return v;
}

// Checks only that the path exists and is of the right kind, not that it can be read; folder
// nonzero asks for a directory.
static void check_readable(const char *option, const std::string &path, int folder)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        usage_error(std::string(option) + " " + path + ": " + strerror(errno));
    if (folder != S_ISDIR(st.st_mode))
        usage_error(std::string(option) + " " + path + " is not a " + (folder ? "folder" : "file"));
}

// The page the browser build wrote beside the build folder this program
// is in (build-web/ next to build/), or "" when there is none: a server
// started from the source tree serves the page without --web.
static std::string page_beside_program(void)
{
    char program[PATH_MAX];
    // One byte is kept back, because readlink writes no terminating zero.
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    if (n <= 0)
        return "";
    program[n] = 0;
    // The program's directory, then up one level to build-web: /src/kivo/build/kivo-server gives
    // /src/kivo/build/../build-web, which realpath turns into /src/kivo/build-web.
    std::string site = std::string(program, strrchr(program, '/')) + "/../build-web";
    char resolved[PATH_MAX];
    struct stat st;
    // The folder counts as a page only when it holds index.html as a regular file; otherwise the
    // result is "", and main then prints that no page is served.
    if (!realpath(site.c_str(), resolved) ||
        stat((std::string(resolved) + "/index.html").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "";
    return resolved;
}

// Max_log 16 << 20 is 16777216 and max_unsent 1 << 20 is 1048576, as the usage text says; a
// changed default belongs in that text too.
static ServerOptions defaults(void)
{
    ServerOptions o;
    o.port = 7471;
    o.limits.max_rooms = 1000;
    o.limits.max_machines = NET_MAX_MACHINES;
    o.limits.max_per_address = 24;
    o.limits.max_message = 8192;
    o.limits.max_messages_per_s = 1000;
    o.limits.max_bytes_per_s = 65536;
    o.limits.max_log = 16 << 20;
    o.limits.idle_seconds = 30;
    o.limits.max_wrong_codes = 10;
    o.limits.max_wrong_codes_all = 60;
    o.limits.max_rooms_per_address = 8;
    o.limits.lone_room_seconds = 900;
    o.limits.max_unsent = 1 << 20;
    return o;
}

// One option that takes a value; 0 when a is none of them.
static int take_value(ServerOptions *o, const char *a, const char *v)
{
    ServerLimits &l = o->limits;
    if (!strcmp(a, "--port"))
        o->port = (int)parse_number(a, v, 0, 65535);
    else if (!strcmp(a, "--listen"))
        o->listen = v;
    else if (!strcmp(a, "--web"))
        o->web_dir = v;
    else if (!strcmp(a, "--tls-cert"))
        o->tls_cert = v;
    else if (!strcmp(a, "--tls-key"))
        o->tls_key = v;
    else if (!strcmp(a, "--max-rooms"))
        l.max_rooms = (int)parse_number(a, v, 1, 1000000);
    else if (!strcmp(a, "--max-machines"))
        l.max_machines = (int)parse_number(a, v, 1, NET_MAX_MACHINES);
    else if (!strcmp(a, "--max-per-address"))
        l.max_per_address = (int)parse_number(a, v, 1, 1000000);
    else if (!strcmp(a, "--max-message"))
        l.max_message = (size_t)parse_number(a, v, 1024, (long)NET_MAX_MESSAGE);
    else if (!strcmp(a, "--max-rate"))
        l.max_messages_per_s = (int)parse_number(a, v, 1, 1000000);
    else if (!strcmp(a, "--max-bytes-rate"))
        l.max_bytes_per_s = (size_t)parse_number(a, v, 1024, 1L << 30);
    else if (!strcmp(a, "--max-log"))
        l.max_log = (size_t)parse_number(a, v, 1024, 1L << 40);
    else if (!strcmp(a, "--idle"))
        l.idle_seconds = (int)parse_number(a, v, 2, 86400);
    else if (!strcmp(a, "--max-wrong-codes"))
        l.max_wrong_codes = (int)parse_number(a, v, 1, 1000000);
    else if (!strcmp(a, "--max-wrong-codes-all"))
        l.max_wrong_codes_all = (int)parse_number(a, v, 1, 1000000);
    else if (!strcmp(a, "--max-rooms-per-address"))
        l.max_rooms_per_address = (int)parse_number(a, v, 1, 1000000);
    else if (!strcmp(a, "--lone-room"))
        l.lone_room_seconds = (int)parse_number(a, v, 1, 86400 * 7);
    else if (!strcmp(a, "--max-unsent"))
        l.max_unsent = (size_t)parse_number(a, v, 1L << 18, 1L << 30);
    else
        return 0;
    return 1;
}

ServerOptions server_parse_options(int argc, char **argv)
{
    ServerOptions o = defaults();
    // Every option but --help and --version takes the value after it.
    for (int i = 1; i < argc; i += 2) {
        const char *a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(usage_text, stdout);
            exit(0);
        }
        if (!strcmp(a, "--version")) {
            printf("kivo-server %s (protocol %d)\n", KIVO_VERSION, NET_PROTOCOL_VERSION);
            exit(0);
        }
        // Only --help, -h and --version get past here without the two dashes.
        if (strncmp(a, "--", 2) != 0)
            usage_error(std::string("unknown argument '") + a + "'");
        // An empty value is refused, so "" cannot clear an option such as --web.
        if (i + 1 >= argc || !*argv[i + 1])
            usage_error(std::string("option ") + a + " needs a value");
        if (!take_value(&o, a, argv[i + 1]))
            usage_error(std::string("unknown option '") + a + "'");
    }
    // Both or neither, so main can tell TLS from the certificate alone.
    if (o.tls_cert.empty() != o.tls_key.empty())
        usage_error("--tls-cert and --tls-key go together");
    // An explicit --web must name a directory; without it the page is looked for beside the
    // program, and "" means no page is served.
    if (!o.web_dir.empty())
        check_readable("--web", o.web_dir, 1);
    else
        o.web_dir = page_beside_program();
    // The files are checked only after the whole command line has been read, so the order of the
    // options does not matter.
    if (!o.tls_cert.empty()) {
        check_readable("--tls-cert", o.tls_cert, 0);
        check_readable("--tls-key", o.tls_key, 0);
    }
    return o;
}
