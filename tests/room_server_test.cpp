// The room server on 127.0.0.1: kivo-server as a process, headless kivo
// machines that meet in its rooms, and connections the test makes itself
// (on the program's own WebSocket transport) to speak the protocol by hand:
// to hold a room at a chosen retrace, and to send what a broken or hostile
// machine would.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "net_ws.h"
#include "awaited_message.h"
#include "data_digests.h"
#include "guest.h"
#include "net_protocol.h"
#include "online_machines.h"
#include "server_log.h"

namespace {

// The server as a process, its log in files.
struct Server : Machine {
    int port = 0;

    Server(const std::string &dir, const std::vector<std::string> &options = {},
           const std::string &scheme = "ws", const std::string &program = KIVO_SERVER_BINARY)
    {
        this->dir = dir;
        name = "server";
        std::vector<std::string> args = {"--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        spawn(program, args);
        port = atoi(wait_line("kivo-server: listening on port ").c_str());
        url_scheme = scheme;
    }
    std::string where(void) const { return "127.0.0.1:" + std::to_string(port); }
    std::string url(void) const { return url_scheme + "://" + where() + NET_ROOMS_PATH; }
    // Ends the server as SIGTERM does; its status.
    int stop(void)
    {
        if (pid > 0)
            kill(pid, SIGTERM);
        return finish();
    }
    // Waits until the log holds text.
    bool logged(const std::string &text)
    {
        for (int i = 0; i < 10 * STEPS_PER_SECOND; i++) {
            if (out().find(text) != std::string::npos)
                return true;
            pause_step();
        }
        return false;
    }
    // Waits until the log tells of a connection from 127.0.0.1 in a line
    // "... EVENT 127.0.0.1:PORT: REASON".
    bool logged_about(const std::string &event, const std::string &reason)
    {
        std::string from = " " + event + " 127.0.0.1:", tail = ": " + reason;
        for (int i = 0; i < 10 * STEPS_PER_SECOND; i++) {
            for (const std::string &line : lines_of(out()))
                if (line.find(from) != std::string::npos && line.size() > tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                    return true;
            pause_step();
        }
        return false;
    }

    std::string url_scheme;
};

// A connection the test speaks through, on the program's WebSocket
// transport; every connection's events come from one queue, sorted here.
struct Client;
std::map<int, Client *> clients_by_peer;

struct Client {
    int peer = -1;
    bool connected = false;
    bool closed = false;
    std::string close_reason;
    std::vector<NetMessage> inbox;

    bool connect(const std::string &url);
    void send_raw(const std::vector<unsigned char> &packet)
    {
        ws_net_send(peer, packet);
        ws_net_flush();
    }
    void send(const NetMessage &m)
    {
        std::vector<unsigned char> packet;
        net_encode(m, &packet);
        send_raw(packet);
    }
    bool await(uint8_t type, NetMessage *out);
    bool await_close(void);
    ~Client()
    {
        if (peer >= 0) {
            ws_net_disconnect(peer);
            clients_by_peer.erase(peer);
        }
    }
};

// Serves every connection's events for up to ms milliseconds.
void pump(int ms)
{
    NetEvent ev;
    while (ws_net_poll(ms, &ev)) {
        ms = 0;
        auto c = clients_by_peer.find(ev.peer);
        if (c == clients_by_peer.end())
            continue;
        Client *client = c->second;
        if (ev.kind == NET_EVENT_CONNECTED) {
            client->connected = true;
        } else if (ev.kind == NET_EVENT_DISCONNECTED) {
            client->closed = true;
            client->close_reason = ev.reason;
        } else {
            NetMessage m;
            std::string fault;
            EXPECT_EQ(net_decode(ev.data.data(), ev.data.size(), &m, &fault), 1) << fault;
            client->inbox.push_back(m);
        }
    }
}

bool Client::connect(const std::string &url)
{
    peer = ws_net_connect(url.c_str());
    if (peer < 0)
        return false;
    clients_by_peer[peer] = this;
    for (int i = 0; i < 5 * STEPS_PER_SECOND && !connected && !closed; i++)
        pump(1000 / STEPS_PER_SECOND);
    return connected;
}

bool Client::await(uint8_t type, NetMessage *out)
{
    return await_message(inbox, closed, type, out, pump);
}

bool Client::await_close(void)
{
    for (int i = 0; i < 10 * STEPS_PER_SECOND && !closed; i++)
        pump(1000 / STEPS_PER_SECOND);
    return closed;
}

// Every test ends the transport, so that the next starts afresh.
struct RoomServer : ::testing::Test {
    ScratchDir dir;
    void TearDown() override
    {
        ws_net_close();
        clients_by_peer.clear();
    }
};

NetMessage hello(void)
{
    return net_hello(online_data_digests(KIVO_DATA_DIR));
}

NetMessage create(int delay = DEFAULT_DELAY)
{
    NetMessage m = NetMessage();
    m.type = NET_CREATE;
    m.delay = (uint8_t)delay;
    m.players = 2;
    m.start = {786520, 486, 1024, 0, 0, ""};
    return m;
}

NetMessage enter(const std::string &code)
{
    NetMessage m = NetMessage();
    m.type = NET_ENTER;
    m.room = code;
    return m;
}

// Opens a room through the client; its code, or "" when none came.
std::string open_room(Client &c, const Server &server, int delay = DEFAULT_DELAY)
{
    NetMessage room, welcome;
    if (!c.connect(server.url()))
        return "";
    c.send(hello());
    c.send(create(delay));
    if (!c.await(NET_ROOM, &room) || !c.await(NET_WELCOME, &welcome))
        return "";
    EXPECT_EQ(welcome.machine, 0);
    EXPECT_EQ(welcome.delay, delay);
    return room.room;
}

// The answer to a hello and the message after it: the first message that
// came, type 0 when none did.
NetMessage answer_to(Client &c, const Server &server, const NetMessage &h, const NetMessage &then)
{
    NetMessage answer = NetMessage();
    if (!c.connect(server.url()))
        return answer;
    c.send(h);
    c.send(then);
    for (int i = 0; i < 10 * STEPS_PER_SECOND && c.inbox.empty() && !c.closed; i++)
        pump(1000 / STEPS_PER_SECOND);
    if (!c.inbox.empty())
        answer = c.inbox.front();
    return answer;
}

// Brings the client into the room of code; its welcome (type 0 when none
// came).
NetMessage enter_room(Client &c, const Server &server, const std::string &code)
{
    NetMessage welcome = NetMessage();
    if (c.connect(server.url())) {
        c.send(hello());
        c.send(enter(code));
        c.await(NET_WELCOME, &welcome);
    }
    return welcome;
}

// The client's bytes for retraces from..to - 1 (machine number as
// welcomed), `key` pressed at each.
void send_keys(Client &c, int machine, uint64_t from, uint64_t to, unsigned char key)
{
    NetMessage in = NetMessage();
    in.type = NET_INPUT;
    in.machine = (uint8_t)machine;
    in.retrace = from;
    in.span = (uint32_t)(to - from);
    for (uint64_t r = from; r < to; r++)
        in.keys.push_back({r, {key}});
    c.send(in);
}

// Every key byte the client was sent, by machine number.
std::map<int, std::vector<unsigned char>> keys_heard(const Client &c)
{
    std::map<int, std::vector<unsigned char>> heard;
    for (const NetMessage &m : c.inbox)
        for (const NetMachineKeys &part : m.machines)
            for (const NetRetraceKeys &k : part.keys)
                heard[part.machine].insert(heard[part.machine].end(), k.bytes.begin(),
                                           k.bytes.end());
    return heard;
}

// What the server answers to the bytes of a request on 127.0.0.1, until
// it closes the connection (two seconds at most without a byte).
std::string http_request(int port, const std::string &request)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    std::string answer;
    struct timeval two_seconds = {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &two_seconds, sizeof two_seconds);
    if (::connect(fd, (sockaddr *)&a, sizeof a) == 0) {
        if (write(fd, request.data(), request.size()) == (ssize_t)request.size()) {
            char buf[4096];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                answer.append(buf, (size_t)n);
        }
    }
    close(fd);
    return answer;
}

// What the server answers over plain HTTP on 127.0.0.1: the status line,
// the headers and the body.
std::string http_get(int port, const std::string &path)
{
    return http_request(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// A WebSocket connection made by hand on a socket of its own, to do what
// the library's client never does: read nothing, vanish without a word,
// send frames without a mask.
struct RawClient {
    int fd = -1;

    // Connects and upgrades; false when the server did not agree in 5 s.
    // A small receive buffer makes a reader that does not read fill up soon.
    bool connect(int port, int receive_buffer = 0)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        struct timeval five_seconds = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &five_seconds, sizeof five_seconds);
        if (::connect(fd, (sockaddr *)&a, sizeof a) != 0)
            return false;
        std::string request = std::string("GET ") + NET_ROOMS_PATH +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: " +
                              NET_WS_PROTOCOL + "\r\n\r\n";
        if (write(fd, request.data(), request.size()) != (ssize_t)request.size())
            return false;
        std::string answer;
        char ch;
        while (answer.find("\r\n\r\n") == std::string::npos && read(fd, &ch, 1) == 1)
            answer += ch;
        return answer.compare(0, 12, "HTTP/1.1 101") == 0;
    }
    // One frame of opcode with the payload, masked unless told not to be,
    // the last of its message unless told not to be.
    bool frame(int opcode, const std::vector<unsigned char> &payload, bool masked = true,
               bool last = true)
    {
        std::vector<unsigned char> f = {(unsigned char)((last ? 0x80 : 0) | opcode)};
        unsigned char mask_bit = masked ? 0x80 : 0;
        if (payload.size() < 126) {
            f.push_back((unsigned char)(mask_bit | payload.size()));
        } else {
            f.push_back(mask_bit | 126);
            f.push_back((unsigned char)(payload.size() >> 8));
            f.push_back((unsigned char)payload.size());
        }
        const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
        if (masked)
            f.insert(f.end(), key, key + 4);
        for (size_t i = 0; i < payload.size(); i++)
            f.push_back(masked ? payload[i] ^ key[i % 4] : payload[i]);
        return write(fd, f.data(), f.size()) == (ssize_t)f.size();
    }
    bool send(const NetMessage &m, bool masked = true)
    {
        std::vector<unsigned char> packet;
        net_encode(m, &packet);
        return frame(2, packet, masked);
    }
    // The next frame from the server; false when none came or the
    // connection closed.
    bool next_frame(int *opcode, std::vector<unsigned char> *payload)
    {
        unsigned char head[2];
        if (!read_all(head, 2))
            return false;
        *opcode = head[0] & 0x0F;
        size_t len = head[1] & 0x7F;
        if (len == 126) {
            unsigned char more[2];
            if (!read_all(more, 2))
                return false;
            len = (size_t)more[0] << 8 | more[1];
        }
        payload->resize(len);
        return read_all(payload->data(), len);
    }
    // The next message from the server (type 0 when none came or the
    // connection closed).
    NetMessage receive(void)
    {
        NetMessage m = NetMessage();
        int opcode;
        std::vector<unsigned char> payload;
        std::string fault;
        if (next_frame(&opcode, &payload) && opcode == 2)
            net_decode(payload.data(), payload.size(), &m, &fault);
        return m;
    }
    bool read_all(unsigned char *to, size_t len)
    {
        for (size_t got = 0; got < len;) {
            ssize_t n = read(fd, to + got, len - got);
            if (n <= 0)
                return false;
            got += (size_t)n;
        }
        return true;
    }
    // Nonzero once the server closed the connection (within ms).
    bool closed_by_server(int ms)
    {
        struct pollfd p = {fd, POLLIN, 0};
        char buf[4096];
        for (int i = 0; i < ms / 10; i++) {
            if (poll(&p, 1, 10) > 0 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0)
                return true;
        }
        return false;
    }
    // Gone without a word: the connection is reset.
    void vanish(void)
    {
        struct linger reset = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
        fd = -1;
    }
    ~RawClient()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Times text occurs in log.
int count_of(const std::string &log, const std::string &text)
{
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        count++;
    return count;
}

// A stranger connecting again and again with a request the library
// rejects, or a message the lobby does, or opening and leaving rooms,
// writes no more than a budget of lines a minute of each to the server's
// log; the server goes on serving.
TEST_F(RoomServer, StrangersCannotWriteTheLogWithoutLimit)
{
    Server server(dir.path);
    ASSERT_GT(server.port, 0);
    const int tries = SERVER_LOG_A_MINUTE + 50;
    const std::string huge_header = "GET / HTTP/1.1\r\nX: " + std::string(8000, 'a') + "\r\n\r\n";
    for (int i = 0; i < tries; i++) {
        http_request(server.port, huge_header);
        Client garbage;
        ASSERT_TRUE(garbage.connect(server.url()));
        garbage.send_raw({0xFF, 1, 2, 3});
        ASSERT_TRUE(garbage.await_close());
        Client opener;
        ASSERT_FALSE(open_room(opener, server).empty());
    }
    EXPECT_NE(http_get(server.port, "/status").find("\"rooms\":"), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
    int library = count_of(server.err(), "websocket library:");
    EXPECT_GT(library, 0) << server.err();
    EXPECT_LE(library, SERVER_LOG_A_MINUTE);
    EXPECT_EQ(count_of(server.out(), " cut off 127.0.0.1:"), SERVER_LOG_A_MINUTE) << server.out();
    EXPECT_LE(count_of(server.out(), " created from 127.0.0.1:"), SERVER_LOG_A_MINUTE);
    EXPECT_GT(count_of(server.out(), " created from 127.0.0.1:"), 0);
}

// Whoever comes with another protocol version, a code of no room or more
// wrong codes than an address may try is refused in words; the server
// logs each refusal.
TEST_F(RoomServer, RefusalsSayWhy)
{
    Server server(dir.path, {"--max-wrong-codes", "3"});
    ASSERT_GT(server.port, 0) << server.err();
    NetMessage other_version = hello();
    other_version.version = 99;
    struct Case {
        NetMessage hello;
        std::string code;
        std::string reason;
    } cases[] = {
        {other_version, "ABCDEF", "protocol version 99 differs from the server's 4"},
        {hello(), "ABCDEF", "no such room"},
        {hello(), "ZZZZZZ", "no such room"},
        {hello(), "234567", "no such room"},
        {hello(), "ABCDEF", "too many wrong room codes from this address; try again in a minute"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        Client client;
        NetMessage answer = answer_to(client, server, c.hello, enter(c.code));
        EXPECT_EQ(answer.type, NET_REFUSE);
        EXPECT_EQ(answer.reason, c.reason);
        EXPECT_TRUE(client.await_close());
        EXPECT_EQ(client.close_reason, c.reason);
        EXPECT_TRUE(server.logged_about("refused", c.reason));
    }
    EXPECT_EQ(server.stop(), 0);
}

// A connection that sends what does not fit is closed with the reason and
// logged; the room next to it stays open.
TEST_F(RoomServer, AFaultyConnectionIsCutOffAlone)
{
    Server server(dir.path, {"--max-message", "2048"});
    ASSERT_GT(server.port, 0);
    Client creator;
    std::string code = open_room(creator, server);
    ASSERT_FALSE(code.empty());

    std::vector<unsigned char> hello_packet;
    net_encode(hello(), &hello_packet);
    std::vector<unsigned char> digest_packet;
    NetMessage digest = NetMessage();
    digest.type = NET_DIGEST;
    net_encode(digest, &digest_packet);
    struct Case {
        const char *what;
        std::vector<std::vector<unsigned char>> packets;
        int repeat;
        std::string reason;
    } cases[] = {
        {"garbage", {{0xFF, 1, 2, 3}}, 1, "malformed message: unknown message type 255"},
        {"a message cut short", {{NET_HELLO, 3}}, 1, "malformed message: message ends early"},
        {"no hello first", {digest_packet}, 1, "it did not say hello first"},
        {"no room named", {hello_packet, digest_packet}, 1, "it named no room to create or enter"},
        {"oversized", {std::vector<unsigned char>(2049, NET_HELLO)}, 1,
         "message too large (over 2048 bytes)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        ASSERT_TRUE(client.connect(server.url()));
        for (int i = 0; i < c.repeat; i++)
            for (const auto &p : c.packets)
                ws_net_send(client.peer, p);
        ws_net_flush();
        EXPECT_TRUE(client.await_close());
        EXPECT_EQ(client.close_reason, c.reason);
        EXPECT_TRUE(server.logged_about("cut off", c.reason)) << server.out();
    }
    pump(100);
    EXPECT_FALSE(creator.closed);
    EXPECT_NE(http_get(server.port, "/status").find("\"rooms\":1,"), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
}

// Two rooms at once, each with machines 1 and 2 pressing keys of their own:
// every machine hears the other machine of its room and nothing of the
// other room. A machine that sends too many messages is cut off alone; its
// room goes on with the one left.
TEST_F(RoomServer, RoomsNeverSeeEachOthersKeys)
{
    Server server(dir.path, {"--max-rate", "100"});
    ASSERT_GT(server.port, 0);
    Client a1, a2, b1, b2;
    std::string code_a = open_room(a1, server), code_b = open_room(b1, server);
    ASSERT_FALSE(code_a.empty());
    ASSERT_FALSE(code_b.empty());
    ASSERT_EQ(enter_room(a2, server, code_a).machine, 1);
    ASSERT_EQ(enter_room(b2, server, code_b).machine, 1);
    const uint64_t first = 1 + DEFAULT_DELAY, end = first + 50;
    // A: keys 1 and 2; B: keys 3 and 4 (scancodes 2..5). A retrace at a
    // time, as machines in step send them: the next once each has the
    // other's bytes.
    struct Case {
        Client *client;
        int machine;
        unsigned char key;
        int other;
        unsigned char other_key;
    } cases[] = {{&a1, 0, 0x02, 1, 0x03},
                 {&a2, 1, 0x03, 0, 0x02},
                 {&b1, 0, 0x04, 1, 0x05},
                 {&b2, 1, 0x05, 0, 0x04}};
    for (uint64_t r = first; r < end; r++) {
        for (const Case &c : cases)
            send_keys(*c.client, c.machine, r, r + 1, c.key);
        for (const Case &c : cases) {
            std::map<int, std::vector<unsigned char>> expected = {
                {c.other, std::vector<unsigned char>(r + 1 - first, c.other_key)}};
            for (int i = 0; i < 5 * STEPS_PER_SECOND && keys_heard(*c.client) != expected; i++)
                pump(1000 / STEPS_PER_SECOND);
            ASSERT_EQ(keys_heard(*c.client), expected) << server.out();
        }
    }

    // The same bytes again and again: each is harmless, but too many. The
    // server reads no more than 100 a second, and cuts the machine off once
    // its messages pile up unread.
    for (int i = 0; i < 5000; i++)
        send_keys(a2, 1, first, first + 1, 0x03);
    // (Its close frame may be lost in the reset of a socket full of unread
    // messages; the log says why.)
    EXPECT_TRUE(a2.await_close());
    EXPECT_TRUE(server.logged_about("cut off", "too many messages (over 100 a second)"))
        << server.out();
    NetMessage left;
    ASSERT_TRUE(a1.await(NET_LEFT, &left));
    EXPECT_EQ(left.machine, 1);
    send_keys(b1, 0, end, end + 1, 0x04);
    send_keys(b2, 1, end, end + 1, 0x05);
    for (int i = 0; i < 5 * STEPS_PER_SECOND && keys_heard(b1)[1].size() <= end - first; i++)
        pump(1000 / STEPS_PER_SECOND);
    EXPECT_EQ(keys_heard(b1)[1].size(), end + 1 - first);
    EXPECT_FALSE(b1.closed);
    EXPECT_FALSE(b2.closed);
    EXPECT_FALSE(a1.closed);
    EXPECT_EQ(server.stop(), 0);
}

// Screens that differ stop the room's machines, and the log says where.
TEST_F(RoomServer, ScreensThatDifferStopTheRoomAndAreLogged)
{
    Server server(dir.path);
    ASSERT_GT(server.port, 0);
    Client a, b;
    std::string code = open_room(a, server);
    ASSERT_FALSE(code.empty());
    ASSERT_EQ(enter_room(b, server, code).machine, 1);
    // Both machines play past retrace 128, a few retraces at a time, as
    // machines in step do: the next once each has the other's bytes.
    const uint64_t first = 1 + DEFAULT_DELAY, end = 136, step = 4;
    for (uint64_t r = first; r < end; r += step) {
        send_keys(a, 0, r, r + step, 0x02);
        send_keys(b, 1, r, r + step, 0x03);
        auto in_step = [&] {
            return keys_heard(a)[1].size() == r + step - first &&
                   keys_heard(b)[0].size() == r + step - first;
        };
        for (int i = 0; i < 5 * STEPS_PER_SECOND && !in_step(); i++)
            pump(1000 / STEPS_PER_SECOND);
        ASSERT_TRUE(in_step()) << server.out();
    }
    NetMessage digest = NetMessage();
    digest.type = NET_DIGEST;
    digest.retrace = 128;
    digest.digest = 5;
    a.send(digest);
    digest.digest = 6;
    b.send(digest);
    for (Client *c : {&a, &b}) {
        NetMessage stop;
        ASSERT_TRUE(c->await(NET_DESYNC, &stop)) << server.out();
        EXPECT_EQ(stop.retrace, 128u);
    }
    EXPECT_TRUE(server.logged("room " + code +
                              ": desync: the machines' screens differ at retrace 128"))
        << server.out();
    EXPECT_EQ(server.stop(), 0);
}

// A room takes as many machines as --max-machines says, and only those with
// the data files of the machine that opened it.
TEST_F(RoomServer, AFullRoomAndOtherDataFilesAreRefused)
{
    Server server(dir.path, {"--max-machines", "2"});
    ASSERT_GT(server.port, 0);
    Client creator, second, third, other;
    std::string code = open_room(creator, server);
    ASSERT_FALSE(code.empty());
    NetMessage other_files = hello();
    other_files.files[0].digest ^= 1;
    NetMessage answer = answer_to(other, server, other_files, enter(code));
    EXPECT_EQ(answer.type, NET_REFUSE);
    EXPECT_EQ(answer.reason, "data file SOUND.CFG differs from the one on the machine that opened the room");
    ASSERT_EQ(enter_room(second, server, code).type, NET_WELCOME);
    answer = answer_to(third, server, hello(), enter(code));
    EXPECT_EQ(answer.type, NET_REFUSE);
    EXPECT_EQ(answer.reason, "the room is full: 2 machines play already");
    EXPECT_TRUE(server.logged_about("room " + code + ": refused",
                                    "the room is full: 2 machines play already"));
    EXPECT_EQ(server.stop(), 0);
}

// More connections from one address than allowed: the one too many is
// closed with the reason; so is a room too many on a full server.
TEST_F(RoomServer, LimitsOfConnectionsAndRooms)
{
    Server server(dir.path, {"--max-per-address", "2", "--max-rooms", "1"});
    ASSERT_GT(server.port, 0);
    Client first, second, third;
    std::string code = open_room(first, server);
    ASSERT_FALSE(code.empty());
    NetMessage answer = answer_to(second, server, hello(), create());
    EXPECT_EQ(answer.type, NET_REFUSE);
    EXPECT_EQ(answer.reason, "the server is full: 1 rooms are open");
    second.await_close();
    ASSERT_TRUE(third.connect(server.url()));
    Client fourth;
    ASSERT_TRUE(fourth.connect(server.url()));
    EXPECT_TRUE(fourth.await_close());
    EXPECT_EQ(fourth.close_reason, "too many connections from this address");
    EXPECT_FALSE(third.closed);
    EXPECT_EQ(server.stop(), 0);
}

// The status as JSON, the page's files with their types, and nothing
// outside the page's folder.
TEST_F(RoomServer, ServesThePageAndTheStatus)
{
    std::string site = dir.path + "/site";
    mkdir(site.c_str(), 0755);
    mkdir((site + "/data").c_str(), 0755);
    write_text_file(site + "/index.html", "<p>the page</p>");
    write_text_file(site + "/kivo.wasm", "wasm");
    write_text_file(site + "/data/SOUND.CFG", "12345678");
    write_text_file(dir.path + "/secret.txt", "secret");
    // Symbolic links out of the folder lead nowhere.
    ASSERT_EQ(symlink((dir.path + "/secret.txt").c_str(), (site + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink(dir.path.c_str(), (site + "/up").c_str()), 0);
    Server server(dir.path, {"--web", site});
    ASSERT_GT(server.port, 0);
    struct Case {
        const char *path;
        const char *status;
        const char *type;
        const char *body;
    } cases[] = {
        {"/", "200", "text/html", "<p>the page</p>"},
        {"/kivo.wasm", "200", "application/wasm", "wasm"},
        {"/data/SOUND.CFG", "200", "application/octet-stream", "12345678"},
        {"/status", "200", "application/json", "{\"rooms\":0,\"machines\":0,\"connections\":0,"},
        {"/nothing.html", "404", "", ""},
        {"/link.txt", "404", "", ""},
        {"/up/secret.txt", "404", "", ""},
        {"/../secret.txt", "404", "", ""},
        {"/%2e%2e/secret.txt", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string answer = http_get(server.port, c.path);
        EXPECT_EQ(answer.find("secret"), std::string::npos);
        if (!*c.status)
            continue;
        EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.0 ") + c.status) << answer;
        EXPECT_NE(answer.find(std::string("content-type: ") + c.type), std::string::npos);
        EXPECT_NE(answer.find(std::string("\r\n\r\n") + c.body), std::string::npos) << answer;
    }
    EXPECT_EQ(server.stop(), 0);
}

// Without --web the server serves the page built beside its build folder
// (build-web/ next to build/), when there is one.
TEST_F(RoomServer, ThePageBesideTheBuildIsServedWithoutBeingNamed)
{
    std::string build = dir.path + "/build", program = build + "/kivo-server";
    mkdir(build.c_str(), 0755);
    write_text_file(program, read_text_file(KIVO_SERVER_BINARY));
    chmod(program.c_str(), 0755);
    {
        Server server(dir.path, {}, "ws", program);
        ASSERT_GT(server.port, 0);
        // A room's link opened in a browser says how to join it with the
        // program.
        std::string answer = http_get(server.port, "/");
        EXPECT_NE(answer.find("content-type: text/html"), std::string::npos) << answer;
        for (const char *said : {"The page is served when the server is started with --web DIR",
                                 "kivo --room SERVER:PORT/CODE", "kivo://SERVER:PORT/CODE"})
            EXPECT_NE(answer.find(said), std::string::npos) << said;
        EXPECT_EQ(server.stop(), 0);
    }
    std::string site = dir.path + "/build-web";
    mkdir(site.c_str(), 0755);
    write_text_file(site + "/index.html", "<p>the page</p>");
    Server server(dir.path, {}, "ws", program);
    ASSERT_GT(server.port, 0);
    EXPECT_NE(http_get(server.port, "/").find("\r\n\r\n<p>the page</p>"), std::string::npos);
    EXPECT_TRUE(server.logged("(the page from " + site + ")")) << server.out();
    EXPECT_EQ(server.stop(), 0);
}

// SIGTERM: every machine hears that the server is going, the rooms end in
// the log, and the server ends with status 0.
TEST_F(RoomServer, StoppingTellsEveryMachine)
{
    Server server(dir.path);
    ASSERT_GT(server.port, 0);
    Client a, b, waiting;
    std::string code_a = open_room(a, server), code_b = open_room(b, server);
    ASSERT_FALSE(code_a.empty());
    ASSERT_NE(code_a, code_b);
    ASSERT_TRUE(waiting.connect(server.url()));
    EXPECT_EQ(server.stop(), 0);
    for (Client *c : {&a, &b, &waiting}) {
        EXPECT_TRUE(c->await_close());
        EXPECT_EQ(c->close_reason, "the server is shutting down");
    }
    std::string log = server.out();
    EXPECT_NE(log.find("stopping: telling 3 connections the server is going"), std::string::npos)
        << log;
    EXPECT_NE(log.find("room " + code_a + " ended: the server is shutting down"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" stopped\n"), std::string::npos);
}

// With a certificate made here, the server speaks HTTPS and WSS only; a
// client that trusts the certificate opens a room.
TEST_F(RoomServer, TlsWithACertificateMadeHere)
{
    std::string cert = dir.path + "/cert.pem", key = dir.path + "/key.pem";
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                          "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                          key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << "openssl could not make a certificate";
    Server server(dir.path, {"--tls-cert", cert, "--tls-key", key}, "wss");
    ASSERT_GT(server.port, 0) << server.err();

    Client untrusting;
    EXPECT_FALSE(untrusting.connect(server.url())) << "the certificate is no authority's";
    ws_net_close();
    setenv("SSL_CERT_FILE", cert.c_str(), 1);
    Client trusting;
    std::string code = open_room(trusting, server);
    EXPECT_TRUE(net_room_code_valid(code)) << code;
    // The program too, given the certificate the same way.
    Machine program{dir.path, "program", {}};
    std::string script = dir.path + "/quit.txt";
    write_text_file(script, "50 quit\n");
    program.spawn(KIVO_BINARY,
                  {"--headless", "--data", KIVO_DATA_DIR, "--script", script, "--room",
                   "wss://" + server.where()},
                  {"SSL_CERT_FILE=" + cert});
    EXPECT_EQ(program.finish(), 0) << program.err();
    EXPECT_NE(program.out().find("\nhttps://" + server.where() + "/#"), std::string::npos)
        << program.out();
    Client plain;
    server.url_scheme = "ws";
    EXPECT_FALSE(plain.connect(server.url()));
    ws_net_close();
    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(server.stop(), 0);
}

// --- machines of the program in rooms ---

// The code of the room the machine opened ("" when it printed none in
// time), after checking its link line.
std::string opened_code(Machine &m, const Server &server)
{
    std::string code = m.wait_line("kivo: opened room ").substr(0, NET_ROOM_CODE_LENGTH);
    EXPECT_EQ(m.wait_line("http://" + server.where() + "/#"), code) << m.out();
    return code;
}

std::vector<std::string> room_options(const Server &server, int players, int delay)
{
    return session_options({"--room", server.where()}, players, delay);
}

// Two, then six machines in a room play the game of one machine given all
// their keys delay retraces later: the same screens, the same events.
TEST_F(RoomServer, MachinesInARoomPlayTheGameOfOneMachine)
{
    for (const SessionCase &c : {SessionCase{2, DEFAULT_DELAY}, SessionCase{6, 2}}) {
        SCOPED_TRACE(c.name());
        ScratchDir here;
        Server server(here.path);
        ASSERT_GT(server.port, 0);
        std::vector<Machine> machines = numbered_machines(here.path, c.machines);
        Plan p(&machines, here.path, c.delay);
        plan_a_match(p, std::min(c.machines, 3));
        long end = p.now() + 10;
        for (int i = 0; i < c.machines; i++)
            machines[i].lines.push_back({end + i, "quit"});
        Machine single = single_machine(p, end + 10);

        machines[0].start(room_options(server, c.machines, c.delay));
        std::string code = opened_code(machines[0], server);
        ASSERT_TRUE(net_room_code_valid(code)) << machines[0].err();
        // One after the other, so each gets the machine number of its place;
        // every way of naming the room does.
        const std::string ways[] = {server.where() + "/" + code,
                                    "kivo://" + server.where() + "/" + code,
                                    "http://" + server.where() + "/#" + code};
        for (int i = 1; i < c.machines; i++) {
            const std::string &way = ways[(i - 1) % 3];
            machines[i].start(way.compare(0, 7, "kivo://") == 0
                                  ? std::vector<std::string>{way}
                                  : std::vector<std::string>{"--room", way});
            machines[0].wait_line("kivo: machine " + std::to_string(i + 1) + " joined");
        }
        single.start({});
        expect_the_game_of_one_machine(machines, single, p, end);
        for (int i = 1; i < c.machines; i++)
            EXPECT_NE(machines[i].out().find("kivo: joined room " + code + " on " +
                                             server.where() + " as machine " +
                                             std::to_string(i + 1) + "\n"),
                      std::string::npos)
                << machines[i].out();
        EXPECT_EQ(server.stop(), 0);
    }
}

// A machine the test plays in a room: it keeps its bytes (empty ones) up
// to a retrace it is let go to, as far as the room lets it (delay retraces
// past the others').
struct HeldMachine : Client {
    int machine = -1;
    uint64_t sent_to = 0;
    std::map<int, uint64_t> known_to; // per other machine present, from the bundles

    bool enter(const Server &server, const std::string &code)
    {
        NetMessage welcome = enter_room(*this, server, code);
        machine = welcome.machine;
        sent_to = welcome.retrace + DEFAULT_DELAY;
        return welcome.type == NET_WELCOME;
    }
    // Sends what it may up to `stop`.
    void keep_up(uint64_t stop)
    {
        pump(1);
        for (const NetMessage &m : inbox) {
            if (m.type == NET_JOINED && m.machine != machine)
                known_to[m.machine] = m.retrace;
            if (m.type == NET_LEFT)
                known_to.erase(m.machine);
            for (const NetMachineKeys &part : m.machines)
                known_to[part.machine] = std::max(known_to[part.machine], m.retrace + m.span);
        }
        inbox.clear();
        uint64_t slowest = ~0ULL;
        for (auto &k : known_to)
            slowest = std::min(slowest, k.second);
        uint64_t limit = std::min(stop, slowest == ~0ULL ? sent_to : slowest + DEFAULT_DELAY);
        if (limit <= sent_to)
            return;
        send_keys_span(limit);
    }
    void send_keys_span(uint64_t limit)
    {
        NetMessage in = NetMessage();
        in.type = NET_INPUT;
        in.machine = (uint8_t)machine;
        in.retrace = sent_to;
        in.span = (uint32_t)std::min<uint64_t>(limit - sent_to, NET_MAX_SPAN);
        send(in);
        sent_to += in.span;
    }
    // Keeps up to `stop` until cond holds; false when it did not in 20 s.
    template <typename Cond>
    bool keep_up_until(uint64_t stop, Cond cond)
    {
        for (int i = 0; i < 20 * STEPS_PER_SECOND * 10 && !closed; i++) {
            if (cond())
                return true;
            keep_up(stop);
        }
        return cond();
    }
};

// The machine that opened the room leaves and the others play on; a
// machine that joins late replays the game so far and shows what the others
// show; the machines hear of a server that goes away and end with the
// reason, as does a machine that holds its room's start for players.
TEST_F(RoomServer, TheOpenerLeavesALateMachineJoinsAndTheServerGoes)
{
    Server server(dir.path);
    ASSERT_GT(server.port, 0);
    Machine opener{dir.path, "opener", {}}, stays{dir.path, "stays", {}},
        late{dir.path, "late", {}};
    const long opener_quits = 400, shot_at = 900;
    opener.lines = {{100, "press 30"}, {110, "release 30"}, {opener_quits, "quit"}};
    for (Machine *m : {&stays, &late})
        m->lines = {{shot_at, "shot " + m->path("late.png")}, {shot_at + 1000, "quit"}};
    stays.lines.push_back({300, "press 31"});
    opener.start(room_options(server, 3, DEFAULT_DELAY));
    std::string code = opened_code(opener, server);
    ASSERT_FALSE(code.empty());
    HeldMachine held;
    ASSERT_TRUE(held.enter(server, code));
    stays.start({"--room", server.where() + "/" + code});
    ASSERT_TRUE(held.keep_up_until(600, [&] {
        return opener.out().find("kivo: network traffic") != std::string::npos;
    })) << opener.err();
    EXPECT_EQ(opener.finish(), 0);
    // The session waits at retrace 600 for the held machine; the late one
    // joins (in machine 1's place once the opener's goodbye is in) and
    // replays to the present.
    late.start({"kivo://" + server.where() + "/" + code});
    ASSERT_TRUE(held.keep_up_until(600, [&] {
        return late.out().find("kivo: joined room " + code) != std::string::npos;
    })) << late.err() << late.out() << server.out() << stays.err();
    ASSERT_TRUE(held.keep_up_until(~0ULL, [&] {
        return read_text_file(stays.path("late.png")).size() > 0 &&
               read_text_file(late.path("late.png")).size() > 0;
    }));
    expect_same_files(late.path("late.png"), stays.path("late.png"));
    // In a room of its own, a machine holds the start for a second one.
    Machine holding{dir.path, "holding", {}};
    holding.lines = {{100000, "quit"}};
    holding.start(room_options(server, 2, DEFAULT_DELAY));
    ASSERT_FALSE(opened_code(holding, server).empty());
    EXPECT_EQ(server.stop(), 0);
    const std::string going =
        "kivo: the room server closed the connection (the server is shutting down); the game "
        "ends\n";
    for (Machine *m : {&stays, &late, &holding}) {
        EXPECT_EQ(m->finish(), STATUS_HOST_LEFT) << m->name;
        EXPECT_NE(m->err().find(going), std::string::npos) << m->name << ": " << m->err();
    }
    std::string log = server.out();
    EXPECT_NE(log.find("room " + code + ": machine 1 left"), std::string::npos) << log;

}

// A machine that stops answering (a stopped process) is closed after the
// idle time; once it runs again it finds its connection gone, connects
// again by itself and takes its place back in its room.
TEST_F(RoomServer, AMachineThatStopsAnsweringIsClosedAndComesBack)
{
    Server server(dir.path, {"--idle", "2"});
    ASSERT_GT(server.port, 0);
    Machine opener{dir.path, "opener", {{3000, "quit"}}}, other{dir.path, "other", {{3000, "quit"}}};
    opener.start(room_options(server, 2, DEFAULT_DELAY));
    std::string code = opened_code(opener, server);
    ASSERT_FALSE(code.empty());
    other.start({"--room", server.where() + "/" + code});
    opener.wait_line("kivo: machine 2 joined");
    // A machine keeps its place only once it has played.
    for (int i = 0; i < STEPS_PER_SECOND; i++)
        pause_step();
    kill(other.pid, SIGSTOP);
    EXPECT_TRUE(server.logged("room " + code + ": machine 2 lost its connection"));
    kill(other.pid, SIGCONT);
    EXPECT_EQ(other.finish(), 0) << other.err() << server.out();
    EXPECT_EQ(opener.finish(), 0) << opener.err();
    EXPECT_NE(other.err().find("kivo: the connection to the room server broke; connecting again\n"
                               "kivo: back in the session as machine 2\n"),
              std::string::npos);
    EXPECT_NE(server.out().find("room " + code + ": machine 2 is back from 127.0.0.1:"),
              std::string::npos);
    EXPECT_EQ(server.stop(), 0);
}

// The program says why it cannot join a room, and ends with status 1; a
// room address that cannot be one ends it before it starts (status 2).
TEST_F(RoomServer, TheProgramSaysWhyItCannotJoin)
{
    Server server(dir.path);
    ASSERT_GT(server.port, 0);
    ProgramRun wrong = run_kivo({"--headless", "--room", server.where() + "/abcdef"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "kivo: cannot join " + server.where() + ": no such room\n");
    EXPECT_EQ(server.stop(), 0);
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--room", "127.0.0.1/ABC"}, "--room: 'ABC' is not a room code"},
        {{"--room", "127.0.0.1:99999"}, "--room: the server's port must be 1..65535"},
        {{"ftp://127.0.0.1/ABCDEF"}, "unknown option"},
        {{"--room", "127.0.0.1", "--join", "127.0.0.1"}, "a machine either hosts, joins or plays"},
        {{"--room", "127.0.0.1/ABCDEF", "--players", "2"},
         "--players works only with --host or a --room to open"},
        {{"--room", "127.0.0.1/ABCDEF", "--delay", "2"},
         "--delay works only with --host or a --room to open"},
    };
    for (const Case &c : cases)
        expect_options_refused(c.args, c.message);
    ProgramRun help = run_kivo({"--help"});
    EXPECT_NE(help.out.find("--room SERVER[:PORT]"), std::string::npos);
}

} // namespace

namespace {

// The server's resident memory in KB, from /proc.
long rss_kb(int pid)
{
    std::string status = read_text_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : atol(status.c_str() + at + 6);
}

// A room with a log of some megabytes; readers that join it and read
// nothing but their welcome (sending a pong now and then, so that they are
// not idle) cost the server a window each, not the log, and are cut off
// once they have taken nothing for the idle time; the memory goes back.
TEST_F(RoomServer, ReadersThatReadNothingAreCutOffAndCostAWindow)
{
    Server server(dir.path, {"--idle", "2", "--max-message", "65536", "--max-bytes-rate",
                             "100000000"});
    ASSERT_GT(server.port, 0);
    Client a;
    std::string code = open_room(a, server);
    ASSERT_FALSE(code.empty());
    // Alone, the opener may run as far ahead as it likes: 8 MB of keys.
    const uint64_t first = 1 + DEFAULT_DELAY, span = 1800;
    const std::vector<unsigned char> keys(NET_MAX_KEY_BYTES / 2, 0x1E);
    uint64_t at = first;
    for (int i = 0; i < 130; i++, at += span) {
        NetMessage in = NetMessage();
        in.type = NET_INPUT;
        in.retrace = at;
        in.span = (uint32_t)span;
        for (uint64_t r = at; r < at + span; r++)
            in.keys.push_back({r, keys});
        a.send(in);
    }
    // The room has taken them all before the readers come (else they were
    // bytes far ahead of the readers').
    auto all_taken = [&] {
        return std::any_of(a.inbox.begin(), a.inbox.end(), [&](const NetMessage &m) {
            return m.type == NET_TAKEN && m.retrace == at;
        });
    };
    for (int i = 0; i < 10 * STEPS_PER_SECOND && !all_taken() && !a.closed; i++)
        pump(1000 / STEPS_PER_SECOND);
    ASSERT_TRUE(all_taken()) << server.out();
    long before = rss_kb(server.pid);
    std::vector<RawClient> readers(4);
    for (RawClient &r : readers) {
        ASSERT_TRUE(r.connect(server.port, 4096));
        r.send(hello());
        r.send(enter(code));
        ASSERT_EQ(r.receive().type, NET_WELCOME);
    }
    long most = 0;
    const std::string cut = "it read nothing of what it was sent for 2 s";
    for (int i = 0; i < 10 * STEPS_PER_SECOND && count_of(server.out(), cut) < 4; i++) {
        if (i % 25 == 0)
            for (RawClient &r : readers)
                r.frame(0xA, {});
        most = std::max(most, rss_kb(server.pid));
        pause_step();
    }
    EXPECT_EQ(count_of(server.out(), cut), 4) << server.out();
    for (int i = 0; i < 3 * STEPS_PER_SECOND; i++)
        pause_step();
    long after = rss_kb(server.pid);
    printf("server RSS: %ld KB before four readers of an 8 MB log, at most %ld KB, %ld KB after\n",
           before, most, after);
#ifndef __SANITIZE_ADDRESS__
    // (The address sanitizer keeps freed memory aside: there the server's
    // size says nothing.)
    EXPECT_LT(most - before, 8 * 1024) << "a window each, not the log";
#endif
    EXPECT_FALSE(a.closed);
    EXPECT_EQ(server.stop(), 0);
}

// A machine whose messages wait for its allowance still has its goodbye
// heard at once: it left, it was not lost.
TEST_F(RoomServer, AGoodbyeIsHeardWhileMessagesWait)
{
    Server server(dir.path, {"--max-rate", "10"});
    ASSERT_GT(server.port, 0);
    Client a, b;
    std::string code = open_room(a, server);
    ASSERT_FALSE(code.empty());
    ASSERT_EQ(enter_room(b, server, code).machine, 1);
    const uint64_t first = 1 + DEFAULT_DELAY;
    for (int i = 0; i < 60; i++)
        send_keys(b, 1, first, first + 1, 0x03);
    ws_net_disconnect(b.peer);
    ASSERT_TRUE(b.await_close());
    bool left = false;
    for (int i = 0; i < 2 * STEPS_PER_SECOND && !left; i++) {
        pump(1000 / STEPS_PER_SECOND);
        left = server.out().find("room " + code + ": machine 2 left") != std::string::npos;
    }
    EXPECT_TRUE(left) << server.out();
    EXPECT_EQ(server.out().find("lost its connection"), std::string::npos) << server.out();
    EXPECT_EQ(server.stop(), 0);
}

// Entrants that say hello and vanish keep no seat: a room of six places
// takes a machine after five of them; a machine in the room that sends what
// only the server sends is cut off.
TEST_F(RoomServer, EntrantsThatVanishKeepNoSeat)
{
    Server server(dir.path);
    ASSERT_GT(server.port, 0);
    Client a;
    std::string code = open_room(a, server);
    ASSERT_FALSE(code.empty());
    std::vector<RawClient> entrants(5);
    for (RawClient &r : entrants) {
        ASSERT_TRUE(r.connect(server.port));
        r.send(hello());
        r.send(enter(code));
        ASSERT_EQ(r.receive().type, NET_WELCOME);
    }
    for (RawClient &r : entrants)
        r.vanish();
    ASSERT_TRUE(server.logged("machine 6 lost its connection before it played")) << server.out();
    Client late;
    NetMessage w = enter_room(late, server, code);
    EXPECT_EQ(w.type, NET_WELCOME) << server.out();
    late.send(create());
    EXPECT_TRUE(late.await_close());
    EXPECT_EQ(late.close_reason, "unexpected message of type " + std::to_string(NET_CREATE));
    pump(100);
    EXPECT_FALSE(a.closed);
    EXPECT_EQ(server.stop(), 0);
}

// A client's frames must be masked (RFC 6455): one without a mask closes
// its connection with the reason in the log. Masked frames are read as
// before: a message in pieces is one message, and a ping is answered.
TEST_F(RoomServer, AFrameWithoutAMaskClosesTheConnection)
{
    Server server(dir.path);
    RawClient unmasked, masked;
    ASSERT_TRUE(unmasked.connect(server.port));
    ASSERT_TRUE(masked.connect(server.port));
    ASSERT_TRUE(unmasked.send(hello(), false));
    EXPECT_TRUE(unmasked.closed_by_server(5000));
    EXPECT_TRUE(server.logged_about("cut off", "a frame without a mask"));

    std::vector<unsigned char> packet;
    net_encode(hello(), &packet);
    auto half = packet.begin() + (long)(packet.size() / 2);
    ASSERT_TRUE(masked.frame(2, {packet.begin(), half}, true, false));
    ASSERT_TRUE(masked.frame(0, {half, packet.end()}));
    ASSERT_TRUE(masked.send(create()));
    EXPECT_EQ(masked.receive().type, NET_ROOM);
    EXPECT_EQ(masked.receive().type, NET_WELCOME);
    ASSERT_TRUE(masked.frame(9, {1, 2, 3}));
    int opcode = 0;
    std::vector<unsigned char> payload;
    for (int i = 0; i < 100 && masked.next_frame(&opcode, &payload) && opcode != 0xA; i++)
        ;
    EXPECT_EQ(opcode, 0xA);
    EXPECT_EQ(payload, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_FALSE(masked.closed_by_server(100));
}

} // namespace
