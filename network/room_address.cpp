// Room addresses from the command line and links.
#include "room_address.h"

#include <stdlib.h>
#include <string.h>

#include "net_protocol.h"

static int fail(std::string *fault, const std::string &what)
{
    *fault = what;
    return 0;
}

// Takes a known scheme off the front of text, saying whether it reaches the
// server over TLS and whether it is a page's; 0 when it has another.
static int take_scheme(std::string *text, int *tls, int *page)
{
    static const struct {
        const char *prefix;
        int tls, page;
    } schemes[] = {{"kivo://", 0, 0}, {"ws://", 0, 0},   {"wss://", 1, 0},
                   {"http://", 0, 1}, {"https://", 1, 1}};
    *tls = *page = 0;
    size_t sep = text->find("://");
    if (sep == std::string::npos)
        return 1;
    for (const auto &s : schemes)
        if (text->compare(0, sep + 3, s.prefix) == 0) {
            *tls = s.tls;
            *page = s.page;
            text->erase(0, sep + 3);
            return 1;
        }
    return 0;
}

// NAME, NAME:PORT, [IPV6] or [IPV6]:PORT; port when none is given.
static int take_server(const std::string &server, int port, RoomAddress *out, std::string *fault)
{
    std::string name = server, digits;
    size_t colon = server.rfind(':');
    if (!server.empty() && server[0] == '[') {
        size_t close = server.find(']');
        if (close == std::string::npos)
            return fail(fault, "the server's address lacks its ']'");
        name = server.substr(1, close - 1);
        if (close + 1 < server.size()) {
            if (server[close + 1] != ':')
                return fail(fault, "the server's address has bytes after its ']'");
            digits = server.substr(close + 2);
            colon = close + 1;
        }
    } else if (colon != std::string::npos) {
        name = server.substr(0, colon);
        digits = server.substr(colon + 1);
    }
    if (name.empty())
        return fail(fault, "no server named");
    for (char c : name)
        if ((unsigned char)c <= ' ' || strchr("\"#%&/<>?@[\\]^`{|}", c))
            return fail(fault, "'" + name + "' is no server's name");
    out->server = name;
    out->port = port;
    if (colon != std::string::npos) {
        char *end;
        long p = strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end || p < 1 || p > 65535)
            return fail(fault, "the server's port must be 1..65535, not '" + digits + "'");
        out->port = (int)p;
    }
    return 1;
}

// The room's code as written, small letters too; empty names none.
static int take_code(std::string code, RoomAddress *out, std::string *fault)
{
    for (char &c : code)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    if (!code.empty() && !net_room_code_valid(code))
        return fail(fault, "'" + code + "' is not a room code (six of " + NET_ROOM_CODE_LETTERS +
                               ")");
    out->code = code;
    return 1;
}

// SERVER[:PORT] and the path after it: CODE, #CODE, rooms (the server's
// WebSocket path), rooms/CODE or nothing.
static int take_server_path(const std::string &text, RoomAddress *out, std::string *fault)
{
    size_t slash = text.find('/');
    if (!take_server(text.substr(0, slash), ROOM_DEFAULT_PORT, out, fault))
        return 0;
    std::string path = slash == std::string::npos ? "" : text.substr(slash + 1);
    const std::string rooms = NET_ROOMS_PATH + 1;
    if (path.compare(0, 1, "#") == 0)
        path.erase(0, 1);
    else if (path.compare(0, rooms.size(), rooms) == 0)
        path.erase(0, rooms.size());
    if (path.compare(0, 1, "/") == 0 || path.compare(0, 1, "#") == 0)
        path.erase(0, 1);
    return take_code(path, out, fault);
}

static int hex_digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// A link's query value with its %XX escapes undone (a browser writes ':' as
// %3A there).
static std::string unescaped(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (text[i] == '%' && high >= 0 && low >= 0) {
            out += (char)(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The value of name in a query (NAME=VALUE&NAME=VALUE...); 0 when absent.
static int query_value(const std::string &query, const std::string &name, std::string *value)
{
    size_t at = 0;
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        std::string pair = query.substr(at, end - at);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            *value = unescaped(pair.substr(name.size() + 1));
            return 1;
        }
        at = end + 1;
    }
    return 0;
}

// The room server a page's link names in its query: SERVER[:PORT] (over TLS
// when the page is reached so) or ws(s)://SERVER[:PORT].
static int take_named_server(const std::string &text, int page_tls, RoomAddress *out,
                             std::string *fault)
{
    std::string rest = text;
    int tls, page;
    if (!take_scheme(&rest, &tls, &page) || page)
        return fail(fault, "the link names the room server '" + text +
                               "', which is no SERVER[:PORT] or ws(s)://SERVER[:PORT]");
    if (!take_server_path(rest, out, fault))
        return 0;
    out->tls = rest.size() == text.size() ? page_tls : tls;
    return 1;
}

// A page's link after its scheme: the page's site and path, the server the
// query names, the code after the '#'. Without a server named, the page's
// own site is the room server and the path is its page's.
static int take_page_link(const std::string &text, int tls, RoomAddress *out, std::string *fault)
{
    size_t hash = text.find('#');
    std::string before = text.substr(0, hash);
    std::string code = hash == std::string::npos ? "" : text.substr(hash + 1);
    size_t ask = before.find('?');
    std::string location = before.substr(0, ask);
    std::string query = ask == std::string::npos ? "" : before.substr(ask + 1);
    std::string server;
    if (query_value(query, "server", &server)) {
        if (!take_named_server(server, tls, out, fault))
            return 0;
        out->page = (tls ? "https://" : "http://") + location +
                    (location.find('/') == std::string::npos ? "/" : "");
        if (code.empty())
            return 1; // the code the server's address names, if any
    } else {
        if (!take_server(location.substr(0, location.find('/')), tls ? 443 : 80, out, fault))
            return 0;
        out->tls = tls;
    }
    return take_code(code, out, fault);
}

int room_address_parse(const std::string &text, RoomAddress *out, std::string *fault)
{
    std::string rest = text;
    int tls, page;
    *out = RoomAddress();
    if (!take_scheme(&rest, &tls, &page))
        return fail(fault, "'" + text + "' has a scheme other than kivo, http(s) or ws(s)");
    if (page)
        return take_page_link(rest, tls, out, fault);
    out->tls = tls;
    return take_server_path(rest, out, fault);
}

static std::string name_part(const RoomAddress &a)
{
    return a.server.find(':') != std::string::npos ? "[" + a.server + "]" : a.server;
}

std::string room_address_server(const RoomAddress &a)
{
    return name_part(a) + ":" + std::to_string(a.port);
}

std::string room_address_url(const RoomAddress &a)
{
    return std::string(a.tls ? "wss://" : "ws://") + room_address_server(a) + NET_ROOMS_PATH;
}

std::string room_address_link(const RoomAddress &a, const std::string &code)
{
    std::string room = code.empty() ? "" : "#" + code;
    if (!a.page.empty()) {
        int page_tls = a.page.compare(0, 8, "https://") == 0;
        std::string scheme = a.tls == page_tls ? "" : a.tls ? "wss://" : "ws://";
        return a.page + "?server=" + scheme + room_address_server(a) + room;
    }
    // The browser's own port goes without saying.
    std::string server = a.port == (a.tls ? 443 : 80) ? name_part(a) : room_address_server(a);
    return (a.tls ? "https://" : "http://") + server + "/" + room;
}

std::string room_address_program_link(const RoomAddress &a, const std::string &code)
{
    return a.tls ? std::string() : "kivo://" + room_address_server(a) + "/" + code;
}
