// Online play under the faults strangers and networks bring, with real
// programs over UDP on 127.0.0.1; prints what they cost.
//
//   online_stress KIVO churn N    N visitors connect, say hello, are welcomed
//                                 and leave before two machines join a game
//                                 held for three: the joins' time and the
//                                 hosting machine's traffic
//   online_stress KIVO flood N    N connections that say nothing (and come
//                                 back when cut off) while a machine joins:
//                                 its join time
//   online_stress KIVO stall S    a joining machine stopped for S seconds
//                                 (SIGSTOP): whether it plays on, keeping its
//                                 number
//   online_stress KIVO loss P     a joining machine behind a network that
//                                 loses P percent of the packets each way:
//                                 whether it plays to the end, and how fast
#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_digests.h"
#include "idle_connections.h"
#include "net_protocol.h"

extern char **environ;

namespace {

typedef std::chrono::steady_clock Clock;

std::string kivo;
std::string dir;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One headless kivo with a script that quits at `quit`; its output in
// dir/NAME.out and .err.
struct Program {
    std::string name;
    pid_t pid = -1;

    void start(const std::vector<std::string> &options, long quit)
    {
        std::string script = dir + "/" + name + ".txt";
        std::ofstream(script) << quit << " quit\n";
        std::vector<std::string> args = {kivo, "--headless", "--data", KIVO_DATA_DIR, "--script",
                                         script};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir + "/" + name + ".out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir + "/" + name + ".err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A group of its own: a stopped program in an orphaned group would
        // be sent SIGHUP by the kernel.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (posix_spawn(&pid, kivo.c_str(), &actions, &attr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    std::string out(void) const { return read_file(dir + "/" + name + ".out"); }
    // Waits (at most `seconds`) for a line of standard output holding text.
    bool await(const std::string &text, double seconds = 120) const
    {
        for (Clock::time_point t = Clock::now(); since(t) < seconds; usleep(2000))
            if (out().find(text) != std::string::npos)
                return true;
        return false;
    }
    int finish(void)
    {
        int st = 0;
        for (int i = 0; i < 30000 && pid > 0; i++, usleep(10000))
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            pid = -1;
        }
        return -1;
    }
    ~Program()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Starts the hosting machine of a session for `players` machines that
// quits at `quit`; the port it hosts on, 0 when it printed none in time.
int start_hosting(Program &host, int players, long quit)
{
    host.start({"--host", "0", "--players", std::to_string(players)}, quit);
    if (!host.await("hosting on port", 10))
        return 0;
    std::string out = host.out();
    return atoi(out.c_str() + out.find("port ") + 5);
}

// The options of a machine joining the one on port.
std::vector<std::string> join_options(int port)
{
    return {"--join", "127.0.0.1:" + std::to_string(port)};
}

ENetAddress address_of(int port)
{
    ENetAddress a;
    enet_address_set_host(&a, "127.0.0.1");
    a.port = (enet_uint16)port;
    return a;
}

// One visitor: connects, says hello, is welcomed and says goodbye.
bool visit(int port, const std::vector<unsigned char> &hello)
{
    ENetHost *h = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress a = address_of(port);
    ENetPeer *peer = enet_host_connect(h, &a, 1, 0);
    ENetEvent e;
    bool welcomed = false, done = false;
    for (Clock::time_point t = Clock::now(); !done && since(t) < 5;) {
        if (enet_host_service(h, &e, 5) <= 0)
            continue;
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
            enet_peer_send(peer, 0, enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
        } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            welcomed |= e.packet->data[0] == NET_WELCOME;
            enet_packet_destroy(e.packet);
            if (welcomed)
                enet_peer_disconnect(peer, 1);
        } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            done = true;
        }
    }
    enet_host_destroy(h);
    return welcomed;
}

// "network traffic: S bytes sent, R received" of a program's end.
std::string traffic(const Program &p)
{
    std::string out = p.out();
    size_t at = out.find("network traffic: ");
    return at == std::string::npos ? "?" : out.substr(at + 17, out.find(" in ", at) - at - 17);
}

int churn(int visitors)
{
    Program host{"host"}, second{"second"}, third{"third"};
    int port = start_hosting(host, 3, 600);
    if (!port)
        return 1;
    std::vector<unsigned char> hello;
    net_encode(net_hello(online_data_digests(KIVO_DATA_DIR)), &hello);
    Clock::time_point t = Clock::now();
    int welcomed = 0;
    for (int i = 0; i < visitors; i++)
        welcomed += visit(port, hello);
    printf("%d visitors, %d welcomed, in %.1f s\n", visitors, welcomed, since(t));
    t = Clock::now();
    second.start(join_options(port), 590);
    third.start(join_options(port), 590);
    bool joined = second.await("kivo: joined", 60) && third.await("kivo: joined", 60);
    double join = since(t);
    int statuses = second.finish() | third.finish() | host.finish();
    printf("two machines %s in %.2f s, played 590 retraces by %.2f s (statuses %s)\n",
           joined ? "joined" : "did NOT join", join, since(t), statuses ? "not all 0" : "0");
    printf("the hosting machine's traffic: %s\n", traffic(host).c_str());
    return !joined || statuses;
}

int flood(int idle)
{
    Program host{"host"}, joining{"joining"};
    int port = start_hosting(host, 2, 300);
    if (!port)
        return 1;
    bool joined;
    {
        IdleConnections strangers(port, idle);
        usleep(1000000);
        Clock::time_point t = Clock::now();
        joining.start(join_options(port), 290);
        joined = joining.await("kivo: joined", 30);
        printf("%d idle connections: a machine %s in %.2f s\n", idle,
               joined ? "joined" : "did NOT join", since(t));
    }
    joining.finish();
    host.finish();
    return !joined;
}

int stall(int seconds)
{
    Program host{"host"}, stalling{"stalling"};
    int port = start_hosting(host, 2, 40000);
    if (!port)
        return 1;
    stalling.start(join_options(port), 39990);
    if (!stalling.await("kivo: joined", 10))
        return 1;
    kill(stalling.pid, SIGSTOP);
    sleep((unsigned)seconds);
    kill(stalling.pid, SIGCONT);
    int status = stalling.finish();
    host.finish();
    bool left = host.out().find("machine 2 did not come back") != std::string::npos;
    printf("stopped for %d s: the joining machine ended with status %d, %s\n", seconds, status,
           left ? "its place given up" : "played to the end");
    printf("joining machine: %s", read_file(dir + "/stalling.err").c_str());
    std::string out = host.out();
    for (size_t at = out.find("kivo: machine 2"); at != std::string::npos;
         at = out.find("kivo: machine 2", at + 1))
        printf("hosting machine: %s\n", out.substr(at, out.find('\n', at) - at).c_str());
    printf("hosting machine: %s", read_file(dir + "/host.err").c_str());
    return status != 0;
}

// UDP between a machine and the hosting machine through this program,
// losing `percent` of the packets each way.
struct LossyNetwork {
    int front = -1, back = -1; // the machine's side, the host's side
    sockaddr_in host{}, machine{};
    bool machine_known = false;
    int percent = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    static int bound_socket(void)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, (sockaddr *)&a, sizeof a) != 0)
            perror("bind");
        return fd;
    }
    // Starts passing packets on to the host's port; the port the machine
    // joins.
    int start(int host_port, int loss_percent)
    {
        percent = loss_percent;
        front = bound_socket();
        back = bound_socket();
        host.sin_family = AF_INET;
        host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        host.sin_port = htons((uint16_t)host_port);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(front, (sockaddr *)&a, &len);
        thread = std::thread([this] { run(); });
        return ntohs(a.sin_port);
    }
    void run(void)
    {
        std::mt19937 random(20260101);
        std::uniform_int_distribution<int> hundred(0, 99);
        char buf[65536];
        while (!stop) {
            pollfd fds[2] = {{front, POLLIN, 0}, {back, POLLIN, 0}};
            if (poll(fds, 2, 10) <= 0)
                continue;
            for (int i = 0; i < 2; i++) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = recvfrom(fds[i].fd, buf, sizeof buf, 0, (sockaddr *)&from, &len);
                if (n < 0)
                    continue;
                if (i == 0) {
                    machine = from;
                    machine_known = true;
                }
                if (hundred(random) < percent || (i == 1 && !machine_known))
                    continue;
                const sockaddr_in &to = i == 0 ? host : machine;
                sendto(i == 0 ? back : front, buf, (size_t)n, 0, (const sockaddr *)&to, sizeof to);
            }
        }
    }
    ~LossyNetwork()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        close(front);
        close(back);
    }
};

int loss(int percent)
{
    Program host{"host"}, lossy{"lossy"};
    const long end = 6000;
    int port = start_hosting(host, 2, end + 20);
    if (!port)
        return 1;
    LossyNetwork network;
    int front = network.start(port, percent);
    Clock::time_point t = Clock::now();
    lossy.start(join_options(front), end);
    int status = lossy.finish();
    double seconds = since(t);
    host.finish();
    printf("%d%% lost each way: the joining machine ended with status %d after %.1f s "
           "(%.0f retraces a second)\n",
           percent, status, seconds, end / seconds);
    printf("joining machine: %s", read_file(dir + "/lossy.err").c_str());
    printf("hosting machine: %s", read_file(dir + "/host.err").c_str());
    return status != 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: online_stress KIVO churn N | flood N | stall SECONDS | loss PERCENT\n");
        return 2;
    }
    kivo = argv[1];
    char tmp[] = "/tmp/kivo-stress-XXXXXX";
    if (!mkdtemp(tmp) || enet_initialize() != 0)
        return 2;
    dir = tmp;
    std::string mode = argv[2];
    int n = atoi(argv[3]);
    int failed = mode == "churn"   ? churn(n)
                 : mode == "flood" ? flood(n)
                 : mode == "stall" ? stall(n)
                 : mode == "loss"  ? loss(n)
                                   : 2;
    std::string cleanup = "rm -rf " + dir;
    if (system(cleanup.c_str()) != 0)
        fprintf(stderr, "%s left behind\n", dir.c_str());
    return failed;
}
