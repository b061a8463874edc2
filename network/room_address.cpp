// Room addresses from the command line and links.
#include "room_address.h"

#include <stdlib.h>

#include "net_protocol.h"

static int fail(std::string *fault, const std::string &what)
{
    *fault = what;
    return 0;
}

// Takes a known scheme off the front of text; 0 when it has another.
static int take_scheme(std::string *text, int *tls)
{
    static const struct {
        const char *prefix;
        int tls;
    } schemes[] = {{"kivo://", 0}, {"http://", 0}, {"ws://", 0}, {"https://", 1}, {"wss://", 1}};
    *tls = 0;
    size_t sep = text->find("://");
    if (sep == std::string::npos)
        return 1;
    for (const auto &s : schemes)
        if (text->compare(0, sep + 3, s.prefix) == 0) {
            *tls = s.tls;
            text->erase(0, sep + 3);
            return 1;
        }
    return 0;
}

// NAME, NAME:PORT, [IPV6] or [IPV6]:PORT.
static int take_server(const std::string &server, RoomAddress *out, std::string *fault)
{
    std::string name = server, port;
    size_t colon = server.rfind(':');
    if (!server.empty() && server[0] == '[') {
        size_t close = server.find(']');
        if (close == std::string::npos)
            return fail(fault, "the server's address lacks its ']'");
        name = server.substr(1, close - 1);
        if (close + 1 < server.size()) {
            if (server[close + 1] != ':')
                return fail(fault, "the server's address has bytes after its ']'");
            port = server.substr(close + 2);
            colon = close + 1;
        }
    } else if (colon != std::string::npos) {
        name = server.substr(0, colon);
        port = server.substr(colon + 1);
    }
    if (name.empty())
        return fail(fault, "no server named");
    out->server = name;
    out->port = ROOM_DEFAULT_PORT;
    if (colon != std::string::npos) {
        char *end;
        long p = strtol(port.c_str(), &end, 10);
        if (port.empty() || *end || p < 1 || p > 65535)
            return fail(fault, "the server's port must be 1..65535, not '" + port + "'");
        out->port = (int)p;
    }
    return 1;
}

int room_address_parse(const std::string &text, RoomAddress *out, std::string *fault)
{
    std::string rest = text;
    *out = RoomAddress();
    if (!take_scheme(&rest, &out->tls))
        return fail(fault, "'" + text + "' has a scheme other than kivo, http(s) or ws(s)");
    size_t slash = rest.find('/');
    std::string server = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (!take_server(server, out, fault))
        return 0;
    // The page's links carry the code after a '#'; the server's own
    // WebSocket path may stand before it.
    const std::string rooms = NET_ROOMS_PATH + 1;
    if (path.compare(0, 1, "#") == 0)
        path.erase(0, 1);
    else if (path.compare(0, rooms.size(), rooms) == 0)
        path.erase(0, rooms.size());
    if (path.compare(0, 1, "/") == 0 || path.compare(0, 1, "#") == 0)
        path.erase(0, 1);
    for (char &c : path)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    if (!path.empty() && !net_room_code_valid(path))
        return fail(fault, "'" + path + "' is not a room code (six of " +
                               NET_ROOM_CODE_LETTERS + ")");
    out->code = path;
    return 1;
}

static std::string server_part(const RoomAddress &a)
{
    std::string name = a.server.find(':') != std::string::npos ? "[" + a.server + "]" : a.server;
    return name + ":" + std::to_string(a.port);
}

std::string room_address_url(const RoomAddress &a)
{
    return std::string(a.tls ? "wss://" : "ws://") + server_part(a) + NET_ROOMS_PATH;
}

std::string room_address_link(const RoomAddress &a, const std::string &code)
{
    return std::string(a.tls ? "https://" : "http://") + server_part(a) + "/#" + code;
}

std::string room_address_program_link(const RoomAddress &a, const std::string &code)
{
    return a.tls ? std::string() : "kivo://" + server_part(a) + "/" + code;
}
