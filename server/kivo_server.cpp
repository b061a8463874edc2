// kivo-server: rooms for online play on one port, with the page's files.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include "server_log.h"
#include "server_options.h"
#include "web_server.h"

// Set only by on_signal and read by main's loop between calls to web_server_serve; it holds the
// signal's number, so it is nonzero exactly when the server should stop, and the final log line
// can name the signal.
static volatile sig_atomic_t stop_signal;

static void on_signal(int signo)
{
    stop_signal = signo;
}

static void handle_signals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a write to a connection its peer has closed fails with an error
    // instead of ending the whole process.
    signal(SIGPIPE, SIG_IGN);
}

// Every connection is a file descriptor: as many as the system allows.
static void raise_file_limit(void)
{
    struct rlimit r;
    // Lifts the soft limit up to the hard one; if either call fails, the server simply runs with
    // the limit it had.
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

int main(int argc, char **argv)
{
    // Line buffering makes each log line reach standard output as soon as it is printed, even when
    // the output goes to a file or pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ServerOptions options = server_parse_options(argc, argv);
    handle_signals();
    raise_file_limit();
    int port = web_server_start(options);
    if (port < 0)
        return 1;
    // TLS is on exactly when a certificate was given, and server_parse_options has already
    // required the key with it.
    const char *web = options.tls_cert.empty() ? "http" : "https";
    const char *ws = options.tls_cert.empty() ? "ws" : "wss";
    std::string address = options.listen.empty() ? "localhost" : options.listen;
    printf("kivo-server: listening on port %d\n", port);
    server_log(std::string("serving ") + web + "://" + address + ":" + std::to_string(port) + "/" +
               (options.web_dir.empty() ? " (no page: start with --web DIR)"
                                        : " (the page from " + options.web_dir + ")") +
               " and rooms at " + ws + "://" + address + ":" + std::to_string(port) + "/rooms");
    // A signal ends the loop only once the web_server_serve call in progress returns.
    while (!stop_signal)
        web_server_serve();
    server_log(std::string("signal ") + strsignal(stop_signal) + " caught");
    web_server_stop();
    return 0;
}
