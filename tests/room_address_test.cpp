// Room addresses as people give them: on the command line, as the server's
// link, as the page's link; and the faults named when they are not.
#include <gtest/gtest.h>

#include "room_address.h"

TEST(RoomAddress, EveryWayOfNamingARoom)
{
    struct Case {
        const char *text;
        int tls;
        const char *server;
        int port;
        const char *code;
    } cases[] = {
        {"play.example.org", 0, "play.example.org", 7471, ""},
        {"127.0.0.1:9000", 0, "127.0.0.1", 9000, ""},
        {"127.0.0.1:9000/", 0, "127.0.0.1", 9000, ""},
        {"play.example.org/Z2KX9H", 0, "play.example.org", 7471, "Z2KX9H"},
        {"play.example.org/z2kx9h", 0, "play.example.org", 7471, "Z2KX9H"},
        {"kivo://play.example.org:7000/Z2KX9H", 0, "play.example.org", 7000, "Z2KX9H"},
        {"http://play.example.org:7471/#Z2KX9H", 0, "play.example.org", 7471, "Z2KX9H"},
        {"https://play.example.org/#Z2KX9H", 1, "play.example.org", 7471, "Z2KX9H"},
        {"wss://play.example.org:443/rooms", 1, "play.example.org", 443, ""},
        {"ws://127.0.0.1:7471/rooms/Z2KX9H", 0, "127.0.0.1", 7471, "Z2KX9H"},
        {"[::1]:8000/Z2KX9H", 0, "::1", 8000, "Z2KX9H"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        RoomAddress a;
        std::string fault;
        ASSERT_EQ(room_address_parse(c.text, &a, &fault), 1) << fault;
        EXPECT_EQ(a.tls, c.tls);
        EXPECT_EQ(a.server, c.server);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.code, c.code);
    }
}

TEST(RoomAddress, FaultsAreNamed)
{
    struct Case {
        const char *text;
        const char *fault;
    } cases[] = {
        {"", "no server named"},
        {":7471", "no server named"},
        {"/Z2KX9H", "no server named"},
        {"host:0", "the server's port must be 1..65535, not '0'"},
        {"host:http", "the server's port must be 1..65535, not 'http'"},
        {"host:", "the server's port must be 1..65535, not ''"},
        {"[::1", "the server's address lacks its ']'"},
        {"[::1]x", "the server's address has bytes after its ']'"},
        {"ftp://host/Z2KX9H", "'ftp://host/Z2KX9H' has a scheme other than kivo, http(s) or ws(s)"},
        {"host/ABC", "'ABC' is not a room code (six of 23456789ABCDEFGHJKMNPQRSTVWXYZ)"},
        {"host/ABCDE0", "'ABCDE0' is not a room code (six of 23456789ABCDEFGHJKMNPQRSTVWXYZ)"},
    };
    for (const Case &c : cases) {
        RoomAddress a;
        std::string fault;
        EXPECT_EQ(room_address_parse(c.text, &a, &fault), 0) << c.text;
        EXPECT_EQ(fault, c.fault) << c.text;
    }
}

TEST(RoomAddress, TheServersAddressAndTheLinkToARoom)
{
    RoomAddress plain = {0, "127.0.0.1", 7471, ""}, tls = {1, "::1", 443, ""};
    EXPECT_EQ(room_address_url(plain), "ws://127.0.0.1:7471/rooms");
    EXPECT_EQ(room_address_link(plain, "Z2KX9H"), "http://127.0.0.1:7471/#Z2KX9H");
    EXPECT_EQ(room_address_url(tls), "wss://[::1]:443/rooms");
    EXPECT_EQ(room_address_link(tls, "Z2KX9H"), "https://[::1]:443/#Z2KX9H");
    EXPECT_EQ(room_address_program_link(plain, "Z2KX9H"), "kivo://127.0.0.1:7471/Z2KX9H");
    EXPECT_EQ(room_address_program_link(tls, "Z2KX9H"), "");
}
