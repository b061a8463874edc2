// Encoding and strict decoding of the online session's messages.
#include "net_protocol.h"

#include <string.h>

static void put8(std::vector<unsigned char> *out, unsigned v)
{
    out->push_back((unsigned char)v);
}

// Writes the low byte first, so values are little-endian: 0x1234 becomes 0x34 then 0x12, which is
// the order get reassembles.
static void put16(std::vector<unsigned char> *out, unsigned v)
{
    put8(out, v & 0xFF);
    put8(out, (v >> 8) & 0xFF);
}

// Two 16-bit halves with the low half first, keeping the whole value little-endian; put64 repeats
// the pattern with 32-bit halves.
static void put32(std::vector<unsigned char> *out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

static void put64(std::vector<unsigned char> *out, uint64_t v)
{
    put32(out, (uint32_t)v);
    put32(out, (uint32_t)(v >> 32));
}

static void put_text(std::vector<unsigned char> *out, const std::string &text)
{
    // A single length byte and then the bytes, with no terminator; get_text reads it back and
    // refuses a length of zero or above its limit.
    put8(out, (unsigned)text.size());
    out->insert(out->end(), text.begin(), text.end());
}

// The retraces with bytes of a span starting at first: their count, then
// each one's offset, its number of bytes and the bytes.
static void put_keys(std::vector<unsigned char> *out, uint64_t first,
                     const std::vector<NetRetraceKeys> &keys)
{
    // The entry count goes in 16 bits, and get_keys refuses a count above the span.
    put16(out, (unsigned)keys.size());
    for (const NetRetraceKeys &k : keys) {
        // Offsets are stored relative to first, so they fit 16 bits inside a span; first 1000 and
        // retrace 1003 give offset 3, and get_keys adds first back.
        put16(out, (unsigned)(k.retrace - first));
        put8(out, (unsigned)k.bytes.size());
        out->insert(out->end(), k.bytes.begin(), k.bytes.end());
    }
}

// Field order must match get_start: three 32-bit numbers, two flag bytes, then a 16-bit set-up
// length and its bytes.
static void put_start(std::vector<unsigned char> *out, const NetStartSettings &start)
{
    put32(out, start.bios_ticks);
    put32(out, start.cpu);
    put32(out, start.video_kb);
    put8(out, start.no_svga);
    put8(out, start.no_vga);
    put16(out, (unsigned)start.setup.size());
    out->insert(out->end(), start.setup.begin(), start.setup.end());
}

NetMessage net_hello(const std::vector<NetFileDigest> &files)
{
    // Value-initialized, so resume stays 0 and the encoder writes no stay, token or retrace after
    // the files.
    NetMessage hello = NetMessage();
    hello.type = NET_HELLO;
    hello.version = NET_PROTOCOL_VERSION;
    hello.files = files;
    return hello;
}

void net_encode(const NetMessage &msg, std::vector<unsigned char> *out)
{
    // The type byte always comes first, since net_decode reads it before anything else to choose
    // which layout follows; every case below must write its fields in exactly the order the
    // matching decoder reads them.
    put8(out, msg.type);
    switch (msg.type) {
    case NET_HELLO:
        put16(out, msg.version);
        put8(out, (unsigned)msg.files.size());
        for (const NetFileDigest &f : msg.files) {
            put_text(out, f.name);
            put64(out, f.digest);
        }
        put8(out, msg.resume);
        // The resume fields are written only when the flag is set, mirroring decode_hello, which
        // reads them only when the flag is exactly 1.
        if (msg.resume) {
            put32(out, msg.stay);
            put64(out, msg.token);
            put64(out, msg.retrace);
        }
        break;
    case NET_REFUSE:
        put_text(out, msg.reason);
        break;
    case NET_WELCOME:
        put16(out, msg.version);
        put8(out, msg.machine);
        put8(out, msg.delay);
        put64(out, msg.retrace);
        put_start(out, msg.start);
        put32(out, msg.stay);
        put64(out, msg.token);
        put8(out, msg.players);
        break;
    case NET_CREATE:
        put8(out, msg.delay);
        put8(out, msg.delay_fixed);
        put8(out, msg.players);
        put_start(out, msg.start);
        break;
    case NET_ENTER:
    case NET_ROOM:
        // The room code goes out raw with no length; the decoder takes exactly
        // NET_ROOM_CODE_LENGTH bytes and expects nothing after them.
        out->insert(out->end(), msg.room.begin(), msg.room.end());
        break;
    case NET_JOINED:
    case NET_LEFT:
        put8(out, msg.machine);
        put64(out, msg.retrace);
        put32(out, msg.stay);
        break;
    case NET_RESUMED:
        put8(out, msg.machine);
        put32(out, msg.stay);
        put64(out, msg.retrace);
        break;
    case NET_INPUT:
        put8(out, msg.machine);
        put64(out, msg.retrace);
        put16(out, msg.span);
        // Key offsets are relative to this message's retrace.
        put_keys(out, msg.retrace, msg.keys);
        break;
    case NET_BUNDLE:
        put64(out, msg.retrace);
        put16(out, msg.span);
        put8(out, (unsigned)msg.machines.size());
        for (const NetMachineKeys &m : msg.machines) {
            put8(out, m.machine);
            // Every machine's offsets are relative to the one retrace shared by the whole bundle.
            put_keys(out, msg.retrace, m.keys);
        }
        break;
    case NET_DIGEST:
        put64(out, msg.retrace);
        put64(out, msg.digest);
        break;
    case NET_DESYNC:
    case NET_TAKEN:
        put64(out, msg.retrace);
        break;
    case NET_PING:
        put64(out, msg.stamp);
        break;
    case NET_PONG:
        put64(out, msg.stamp);
        put32(out, msg.period_us);
        break;
    case NET_DELAY:
        put8(out, msg.delay);
        put64(out, msg.retrace);
        break;
    }
}

// A cursor over a packet that notes the first fault it meets; reads past
// the end give zeros.
struct Reader {
    const unsigned char *data;
    size_t size;
    // Read position; it only moves forward after have confirmed the bytes exist, so it never
    // passes size.
    size_t at;
    // Empty until the first failure; net_decode treats a non-empty fault as a refused message.
    std::string fault;
};

static int fail(Reader *r, const std::string &what)
{
    // Only the first fault is kept, so a short message that fails on many later reads still
    // reports its first cause.
    if (r->fault.empty())
        r->fault = what;
    return 0;
}

static int have(Reader *r, size_t n)
{
    // Compares the bytes left rather than computing at + n, so a huge n cannot wrap around and
    // pass.
    if (r->size - r->at < n)
        return fail(r, "message ends early");
    return 1;
}

static uint64_t get(Reader *r, int bytes)
{
    if (!have(r, (size_t)bytes))
        return 0;
    uint64_t v = 0;
    // Little-endian assembly: bytes 0x34 0x12 read with bytes 2 give 0x1234; on a short message it
    // returns 0 and does not advance.
    for (int i = 0; i < bytes; i++)
        v |= (uint64_t)r->data[r->at + i] << (8 * i);
    r->at += (size_t)bytes;
    return v;
}

static uint64_t get_retrace(Reader *r)
{
    uint64_t v = get(r, 8);
    // The value is still returned; callers go by the fault, and net_decode clears the whole
    // message on any fault.
    if (v > NET_MAX_RETRACE)
        fail(r, "retrace number out of range");
    return v;
}

static uint8_t get_machine(Reader *r)
{
    uint8_t m = (uint8_t)get(r, 1);
    if (m >= NET_MAX_MACHINES)
        fail(r, "machine number out of range");
    return m;
}

// Text of 1..max_len bytes from low to 0x7E.
static std::string get_text(Reader *r, size_t max_len, unsigned char low, const char *what)
{
    size_t n = (size_t)get(r, 1);
    if (n == 0 || n > max_len) {
        fail(r, std::string(what) + " has a bad length");
        return "";
    }
    if (!have(r, n))
        return "";
    std::string text((const char *)r->data + r->at, n);
    r->at += n;
    // The lower bound differs by caller: 0x21 for file names excludes spaces, 0x20 for reasons
    // allows them.
    for (unsigned char c : text)
        if (c < low || c > 0x7E) {
            fail(r, std::string(what) + " holds a character not allowed");
            return "";
        }
    return text;
}

static void decode_hello(Reader *r, NetMessage *msg)
{
    msg->version = (uint16_t)get(r, 2);
    size_t count = (size_t)get(r, 1);
    if (count > NET_MAX_FILES) {
        fail(r, "too many data files");
        return;
    }
    // Stops at the first fault so that no further entries are read from a message already refused.
    for (size_t i = 0; i < count && r->fault.empty(); i++) {
        NetFileDigest f;
        f.name = get_text(r, NET_MAX_NAME, 0x21, "file name");
        if (f.name.find('/') != std::string::npos)
            fail(r, "file name holds a '/'");
        f.digest = get(r, 8);
        // Names must rise strictly, so a repeated name fails as well: "a" followed by "a" is not
        // less.
        if (!msg->files.empty() && !(msg->files.back().name < f.name))
            fail(r, "file names not sorted or repeated");
        msg->files.push_back(f);
    }
    if (!r->fault.empty())
        return;
    msg->resume = (uint8_t)get(r, 1);
    // Only 0 and 1 are accepted; any other value refuses the message even though only 1 reads the
    // extra fields.
    if (msg->resume > 1)
        fail(r, "resume flag other than 0 or 1");
    if (msg->resume == 1) {
        msg->stay = (uint32_t)get(r, 4);
        msg->token = get(r, 8);
        msg->retrace = get_retrace(r);
    }
}

static uint8_t get_delay(Reader *r)
{
    uint8_t delay = (uint8_t)get(r, 1);
    if (delay < 1 || delay > NET_MAX_DELAY)
        fail(r, "input delay out of range");
    return delay;
}

// A retrace period between a millisecond and a second.
static uint32_t get_period(Reader *r)
{
    uint32_t period = (uint32_t)get(r, 4);
    // The period is in microseconds, so 1000 to 1000000 covers one millisecond to one second.
    if (period < 1000 || period > 1000000)
        fail(r, "retrace period out of range");
    return period;
}

static uint8_t get_players(Reader *r)
{
    uint8_t players = (uint8_t)get(r, 1);
    if (players < 1 || players > NET_MAX_MACHINES)
        fail(r, "number of players out of range");
    return players;
}

static void get_start(Reader *r, NetStartSettings *start)
{
    start->bios_ticks = (uint32_t)get(r, 4);
    start->cpu = (uint32_t)get(r, 4);
    start->video_kb = (uint32_t)get(r, 4);
    start->no_svga = (uint8_t)get(r, 1);
    start->no_vga = (uint8_t)get(r, 1);
    if (start->no_svga > 1 || start->no_vga > 1)
        fail(r, "start settings hold a flag other than 0 or 1");
    size_t n = (size_t)get(r, 2);
    if (n > NET_MAX_SETUP)
        fail(r, "set-up too long");
    // Skips the copy once anything has failed or the bytes are missing, leaving setup empty.
    if (!r->fault.empty() || !have(r, n))
        return;
    start->setup.assign((const char *)r->data + r->at, n);
    r->at += n;
    // A zero byte inside the set-up is refused even though the length allows it.
    if (start->setup.find('\0') != std::string::npos)
        fail(r, "set-up holds a zero byte");
}

static void decode_welcome(Reader *r, NetMessage *msg)
{
    msg->version = (uint16_t)get(r, 2);
    msg->machine = get_machine(r);
    msg->delay = get_delay(r);
    msg->retrace = get_retrace(r);
    // The start settings are read only while no fault is set; later fields are still read, but the
    // first fault decides the outcome.
    if (r->fault.empty())
        get_start(r, &msg->start);
    msg->stay = (uint32_t)get(r, 4);
    msg->token = get(r, 8);
    msg->players = get_players(r);
}

static std::string get_room_code(Reader *r)
{
    // Room codes have a fixed length, so they carry no length byte.
    if (!have(r, NET_ROOM_CODE_LENGTH))
        return "";
    std::string code((const char *)r->data + r->at, NET_ROOM_CODE_LENGTH);
    r->at += NET_ROOM_CODE_LENGTH;
    if (!net_room_code_valid(code))
        fail(r, "room code holds a character not allowed");
    return code;
}

static uint32_t get_span(Reader *r)
{
    uint32_t span = (uint32_t)get(r, 2);
    if (span == 0 || span > NET_MAX_SPAN)
        fail(r, "input spans a bad number of retraces");
    return span;
}

// The retraces with bytes of a span, as put_keys writes them.
static void get_keys(Reader *r, uint64_t first, uint32_t span, std::vector<NetRetraceKeys> *keys)
{
    size_t count = (size_t)get(r, 2);
    // Offsets must be distinct and below span, so no more than span entries can be valid; span 4
    // allows at most 4.
    if (count > span)
        fail(r, "input has more entries than retraces");
    // Starting at -1 lets offset 0 come first; after that each offset must be strictly greater
    // than the last.
    int64_t last = -1;
    for (size_t i = 0; i < count && r->fault.empty(); i++) {
        NetRetraceKeys k;
        int64_t offset = (int64_t)get(r, 2);
        if (offset <= last || offset >= (int64_t)span)
            fail(r, "input retraces out of order or outside the span");
        last = offset;
        k.retrace = first + (uint64_t)offset;
        size_t n = (size_t)get(r, 1);
        if (n == 0 || n > NET_MAX_KEY_BYTES)
            fail(r, "input entry has a bad number of key bytes");
        // Leaves the loop without copying bytes when the offset, length or remaining size has
        // failed.
        if (!r->fault.empty() || !have(r, n))
            break;
        k.bytes.assign(r->data + r->at, r->data + r->at + n);
        r->at += n;
        // Every byte is checked, not just the first, so one invalid byte refuses the whole
        // message.
        for (unsigned char b : k.bytes)
            if (!net_key_byte_valid(b))
                fail(r, "input holds a byte no key sends");
        keys->push_back(k);
    }
}

static void decode_input(Reader *r, NetMessage *msg)
{
    msg->machine = get_machine(r);
    msg->retrace = get_retrace(r);
    msg->span = get_span(r);
    if (r->fault.empty())
        get_keys(r, msg->retrace, msg->span, &msg->keys);
}

static void decode_bundle(Reader *r, NetMessage *msg)
{
    msg->retrace = get_retrace(r);
    msg->span = get_span(r);
    size_t count = (size_t)get(r, 1);
    // A bundle must name between one machine and NET_MAX_MACHINES.
    if (count == 0 || count > NET_MAX_MACHINES)
        fail(r, "a bundle lists a bad number of machines");
    for (size_t i = 0; i < count && r->fault.empty(); i++) {
        NetMachineKeys m;
        m.machine = get_machine(r);
        // Machines must rise strictly, so a machine named twice fails as being out of order.
        if (!msg->machines.empty() && m.machine <= msg->machines.back().machine)
            fail(r, "a bundle lists machines repeated or out of order");
        if (r->fault.empty())
            get_keys(r, msg->retrace, msg->span, &m.keys);
        msg->machines.push_back(m);
    }
}

int net_decode(const unsigned char *data, size_t size, NetMessage *msg, std::string *fault)
{
    *msg = NetMessage();
    Reader r = {data, size, 0, ""};
    // The size check only records a fault; the type byte is still read, but the switch is skipped.
    if (size > NET_MAX_MESSAGE)
        fail(&r, "message too long");
    msg->type = (uint8_t)get(&r, 1);
    if (r.fault.empty()) {
        switch (msg->type) {
        case NET_HELLO:
            decode_hello(&r, msg);
            break;
        case NET_REFUSE:
            msg->reason = get_text(&r, NET_MAX_REASON, 0x20, "reason");
            break;
        case NET_WELCOME:
            decode_welcome(&r, msg);
            break;
        case NET_JOINED:
        case NET_LEFT:
            msg->machine = get_machine(&r);
            msg->retrace = get_retrace(&r);
            msg->stay = (uint32_t)get(&r, 4);
            break;
        case NET_RESUMED:
            msg->machine = get_machine(&r);
            msg->stay = (uint32_t)get(&r, 4);
            msg->retrace = get_retrace(&r);
            break;
        case NET_INPUT:
            decode_input(&r, msg);
            break;
        case NET_BUNDLE:
            decode_bundle(&r, msg);
            break;
        case NET_DIGEST:
            msg->retrace = get_retrace(&r);
            msg->digest = get(&r, 8);
            break;
        case NET_DESYNC:
        case NET_TAKEN:
            msg->retrace = get_retrace(&r);
            break;
        case NET_PING:
            msg->stamp = get(&r, 8);
            break;
        case NET_PONG:
            msg->stamp = get(&r, 8);
            msg->period_us = get_period(&r);
            break;
        case NET_DELAY:
            msg->delay = get_delay(&r);
            msg->retrace = get_retrace(&r);
            break;
        case NET_CREATE:
            msg->delay = get_delay(&r);
            msg->delay_fixed = (uint8_t)get(&r, 1);
            if (msg->delay_fixed > 1)
                fail(&r, "fixed delay flag other than 0 or 1");
            msg->players = get_players(&r);
            if (r.fault.empty())
                get_start(&r, &msg->start);
            break;
        case NET_ENTER:
        case NET_ROOM:
            msg->room = get_room_code(&r);
            break;
        default:
            fail(&r, "unknown message type " + std::to_string(msg->type));
        }
    }
    // A message must be read to its last byte; trailing bytes count as a fault.
    if (r.fault.empty() && r.at != size)
        fail(&r, "message has bytes after its end");
    // On failure the caller gets an empty message and the first fault's text, never fields that
    // were only partly decoded.
    if (!r.fault.empty()) {
        *fault = r.fault;
        *msg = NetMessage();
        return 0;
    }
    return 1;
}

std::string net_version_difference(uint16_t version, const std::string &hub)
{
    // Returns an empty string when the versions match; otherwise it returns a sentence naming both
    // versions and the hub.
    if (version == NET_PROTOCOL_VERSION)
        return "";
    return "protocol version " + std::to_string(version) + " differs from " + hub + "'s " +
           std::to_string(NET_PROTOCOL_VERSION);
}

size_t net_ws_frame_bytes(size_t size, int masked)
{
    // The header is 2 bytes below 126, 4 below 65536, and 10 otherwise, plus 4 when masked: 200
    // bytes masked gives 200 + 4 + 4 = 208.
    size_t header = size < 126 ? 2 : size < 65536 ? 4 : 10;
    return size + header + (masked ? 4 : 0);
}

std::string net_ws_close_reason(const char *text, size_t len)
{
    std::string reason(text, len);
    // Each byte outside the printable range becomes '?', so the reason can be shown as plain text.
    for (char &ch : reason)
        if ((unsigned char)ch < 0x20 || (unsigned char)ch > 0x7E)
            ch = '?';
    return reason;
}

int net_room_code_valid(const std::string &code)
{
    if (code.size() != NET_ROOM_CODE_LENGTH)
        return 0;
    for (char c : code)
        if (c == '\0' || !strchr(NET_ROOM_CODE_LETTERS, c))
            return 0;
    return 1;
}

std::string net_address_ip(const std::string &address)
{
    return address.substr(0, address.rfind(':'));
}

int net_dropped_say(NetDropped *d, unsigned kind)
{
    // Each kind is said only once; repeats of that kind are only counted in unsaid, for
    // net_dropped_summary to report.
    if (d->said_kinds & kind) {
        d->unsaid++;
        return 0;
    }
    d->said_kinds |= kind;
    return 1;
}

std::string net_dropped_summary(const NetDropped &d, const std::string &from)
{
    if (!d.unsaid)
        return "";
    // Example: unsaid 3 gives "dropped 3 more messages from " followed by the name.
    return "dropped " + std::to_string(d.unsaid) + " more message" + (d.unsaid > 1 ? "s" : "") +
           " from " + from;
}

int net_key_byte_valid(unsigned char byte)
{
    // Refuses 0x00 and 0x80, since their low seven bits are zero, and also refuses 0xFF.
    return (byte & 0x7F) != 0 && byte != 0xFF;
}

uint64_t net_digest(const void *data, size_t size, uint64_t seed)
{
    const unsigned char *p = (const unsigned char *)data;
    uint64_t h = seed;
    for (size_t i = 0; i < size; i++) {
        // Each byte is xored in and then multiplied by the 64-bit FNV prime, which is the FNV-1a
        // step, starting from the caller's seed instead of a fixed offset basis.
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}
