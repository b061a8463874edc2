/* A bare relay of rooms of six, the reference the room server's cost per
 * message is measured against (bench/room_relay_compare.sh): one thread on
 * epoll, plain sockets, and only what the load client (room_load) needs of
 * the room protocol. It takes the WebSocket upgrade, one binary frame a
 * message, and answers hello, create and enter with a room code and a
 * welcome; a machine's inputs are kept by retrace, and each machine is sent
 * one BUNDLE message of the others' bytes per run of retraces as soon as
 * every other machine's are here, as the room server does. What is made
 * for a connection while the loop handles what arrived goes out in one
 * write per connection before the loop waits again.
 *
 * Not a product: no limits, no late joins, no leaves, no pings of its own,
 * no fragmented or long (64-bit length) frames; a connection that breaks
 * the little it checks is closed.
 *
 *   bare_relay PORT      (0: any free port; prints the port taken) */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

/* Message type numbers, carried as the first byte of each binary frame's payload. */
enum { HELLO = 1, WELCOME = 3, INPUT = 6, BUNDLE = 9, CREATE = 11, ENTER = 12, ROOM = 13 };
/* RING is how many retraces of one machine's bytes are held at once; KEY_BYTES caps one retrace's
   bytes; CODE is the length of a room code. */
enum { MACHINES = 6, RING = 256, KEY_BYTES = 32, CODE = 6 };
static const char LETTERS[] = "23456789ABCDEFGHJKMNPQRSTVWXYZ";

/* One machine's bytes per retrace, in a ring: a slot holds the bytes of
 * the retrace it is tagged with. */
struct Keys {
    /* A slot's bytes are valid only for the retrace in tag, so a retrace that sent no entry, or
       one that a later retrace RING further on has overwritten, fails the tag check and is
       skipped. */
    uint64_t tag[RING];
    uint8_t count[RING];
    uint8_t bytes[RING][KEY_BYTES];
};

/* known and sent both start at 1 + delay in welcome; a machine is bundled the retraces from sent
   up to the lowest known among the other machines. */
struct Room {
    int delay;
    int conn[MACHINES];       /* by machine number; -1: none */
    uint64_t known[MACHINES]; /* a machine's bytes are here up to this retrace */
    uint64_t sent[MACHINES];  /* the others' bytes went to it up to this one */
    struct Keys keys[MACHINES];
};

/* size bytes are in use out of room allocated. */
struct Buffer {
    unsigned char *data;
    size_t size, room;
};

/* room and machine are -1 until welcome; dirty means the index is in the dirty list; watching_out
   mirrors whether EPOLLOUT is registered. */
struct Conn {
    int fd, open, upgraded, room, machine, dirty, watching_out;
    struct Buffer in, out;
};

/* Connections are indexed by their position here, and the index is the epoll tag, so entries are
   never removed, only marked closed. */
static struct Conn *conns;
static size_t conn_count;
static struct Room **rooms;
static size_t room_count;
static int epoll_fd;
/* Connections with output queued during this pass of the loop, each listed at most once; it has
   one slot per connection. */
static int *dirty;
static size_t dirty_count;

/* --- buffers and SHA-1 (for the upgrade's accept key) --- */

static unsigned char *reserve(struct Buffer *b, size_t more)
{
    /* Grows to twice the needed size so that repeated appends stay amortised; the caller writes at
       the returned end and then raises size itself. */
    if (b->size + more > b->room) {
        b->room = (b->size + more) * 2;
        b->data = realloc(b->data, b->room);
        if (!b->data)
            abort();
    }
    return b->data + b->size;
}

/* Only called with shifts of 1, 5 and 30. */
static uint32_t rol(uint32_t v, int n) { return v << n | v >> (32 - n); }

static void sha1(const unsigned char *msg, size_t len, unsigned char out[20])
{
    /* The standard SHA-1 initial state; this SHA-1 is used only for the upgrade's accept key. */
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    unsigned char block[64];
    /* Padding needs one 0x80 byte and an 8-byte length, so the message is rounded up to whole
       64-byte blocks: a 60-byte key text gives (60 + 9 + 63) / 64 * 64 = 128 bytes, two blocks. */
    size_t total = (len + 9 + 63) / 64 * 64;
    for (size_t at = 0; at < total; at += 64) {
        for (size_t i = 0; i < 64; i++) {
            size_t k = at + i;
            block[i] = k < len ? msg[k] : k == len ? 0x80 : 0;
            /* The last 8 bytes of the padded message carry the bit length, most significant byte
               first. */
            if (k >= total - 8)
                block[i] = (unsigned char)((uint64_t)len * 8 >> (8 * (total - 1 - k)));
        }
        uint32_t w[80], a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 |
                   (uint32_t)block[4 * i + 2] << 8 | block[4 * i + 3];
        for (int i = 16; i < 80; i++)
            w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        for (int i = 0; i < 80; i++) {
            uint32_t f = i < 20 ? (b & c) | (~b & d) : i < 40 ? b ^ c ^ d
                       : i < 60 ? (b & c) | (b & d) | (c & d) : b ^ c ^ d;
            uint32_t k = i < 20 ? 0x5A827999 : i < 40 ? 0x6ED9EBA1 : i < 60 ? 0x8F1BBCDC : 0xCA62C1D6;
            uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d, d = c, c = rol(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    /* The digest is the five state words, each written big-endian. */
    for (int i = 0; i < 20; i++)
        out[i] = (unsigned char)(h[i / 4] >> (24 - 8 * (i % 4)));
}

static void base64(const unsigned char *in, size_t len, char *out)
{
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    /* Each 3 input bytes make 4 characters, with '=' for a missing byte; 20 digest bytes make 28
       characters and a terminator, which fits accept[32]. */
    for (size_t i = 0; i < len; i += 3) {
        uint32_t v = (uint32_t)in[i] << 16 | (i + 1 < len ? (uint32_t)in[i + 1] << 8 : 0) |
                     (i + 2 < len ? in[i + 2] : 0);
        *out++ = abc[v >> 18 & 63];
        *out++ = abc[v >> 12 & 63];
        *out++ = i + 1 < len ? abc[v >> 6 & 63] : '=';
        *out++ = i + 2 < len ? abc[v & 63] : '=';
    }
    *out = 0;
}

/* --- connections --- */

static void mark_dirty(int k)
{
    /* The flag keeps a connection from being listed twice in one pass. */
    if (!conns[k].dirty) {
        conns[k].dirty = 1;
        dirty[dirty_count++] = k;
    }
}

static void drop(int k)
{
    struct Conn *c = &conns[k];
    if (!c->open)
        return;
    /* Marking closed first makes a second drop in the same pass do nothing. */
    c->open = 0;
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c->fd, NULL);
    close(c->fd);
    /* The machine's slot is cleared only if it still names this connection, so bundles stop
       counting it as a machine to wait for. */
    if (c->room >= 0 && rooms[c->room]->conn[c->machine] == k)
        rooms[c->room]->conn[c->machine] = -1;
}

static void queue_raw(int k, const void *data, size_t size)
{
    memcpy(reserve(&conns[k].out, size), data, size);
    conns[k].out.size += size;
    mark_dirty(k);
}

/* Starts a binary frame of size bytes in the connection's output; the
 * payload is written at the pointer returned. */
static unsigned char *frame(int k, size_t size)
{
    struct Buffer *o = &conns[k].out;
    /* Ten bytes is the longest frame header, so the header and payload always fit. */
    unsigned char *p = reserve(o, size + 10);
    size_t head = 2;
    /* 0x82 is a final, unmasked binary frame; the frame's full length is counted into size at
       once, so the caller must fill exactly size payload bytes. */
    p[0] = 0x82;
    if (size < 126) {
        p[1] = (unsigned char)size;
    } else if (size < 65536) {
        p[1] = 126, p[2] = (unsigned char)(size >> 8), p[3] = (unsigned char)size, head = 4;
    } else {
        p[1] = 127, head = 10;
        for (int i = 0; i < 8; i++)
            p[2 + i] = (unsigned char)((uint64_t)size >> (56 - 8 * i));
    }
    o->size += head + size;
    mark_dirty(k);
    return p + head;
}

/* Writes little-endian and advances the caller's pointer. */
static void put(unsigned char **p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        *(*p)++ = (unsigned char)(v >> (8 * i));
}

/* Reads little-endian, the byte order put writes. */
static uint64_t get(const unsigned char *p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}

/* --- rooms --- */

static void welcome(int k, int room, int machine)
{
    struct Room *r = rooms[room];
    r->conn[machine] = k;
    /* Bytes start at retrace 1 + delay for both directions, so nothing is bundled before the first
       real input. */
    r->known[machine] = r->sent[machine] = 1 + (uint64_t)r->delay;
    conns[k].room = room;
    conns[k].machine = machine;
    /* Payload of 42 bytes: type, a 2-byte value 4, machine, delay, an 8-byte 1, 16 zero bytes, a
       4-byte machine, 8 zero bytes and the machine count. */
    unsigned char *p = frame(k, 1 + 2 + 1 + 1 + 8 + 16 + 4 + 8 + 1);
    put(&p, WELCOME, 1), put(&p, 4, 2), put(&p, (uint64_t)machine, 1), put(&p, (uint64_t)r->delay, 1);
    put(&p, 1, 8);
    memset(p, 0, 16), p += 16; /* start settings: zeros and no set-up */
    put(&p, (uint64_t)machine, 4), put(&p, 0, 8), put(&p, MACHINES, 1);
}

static void room_code(size_t room, char code[CODE])
{
    /* The room index in base 30, most significant digit first: room 31 gives digit indexes 0, 0,
       0, 0, 1, 1. */
    for (int i = CODE - 1; i >= 0; i--, room /= 30)
        code[i] = LETTERS[room % 30];
}

static void create(int k, const unsigned char *m, size_t size)
{
    if (size < 2)
        return drop(k);
    /* The room index becomes its code, so rooms are never removed. */
    rooms = realloc(rooms, (room_count + 1) * sizeof *rooms);
    struct Room *r = calloc(1, sizeof *r);
    if (!rooms || !r)
        abort();
    /* The creator's second byte sets the room's delay. */
    r->delay = m[1];
    for (int i = 0; i < MACHINES; i++)
        r->conn[i] = -1;
    rooms[room_count] = r;
    /* The ROOM frame with the code is queued before the welcome, and the creator becomes machine
       0. */
    unsigned char *p = frame(k, 1 + CODE);
    *p++ = ROOM;
    room_code(room_count, (char *)p);
    welcome(k, (int)room_count++, 0);
}

static void enter(int k, const unsigned char *m, size_t size)
{
    size_t room = 0;
    /* Decodes the code the way room_code built it; a byte outside LETTERS counts as digit 0. */
    for (size_t i = 1; i < size; i++) {
        const char *at = memchr(LETTERS, m[i], 30);
        room = room * 30 + (size_t)(at ? at - LETTERS : 0);
    }
    /* Anything but exactly a type byte and six code bytes, or a room not yet made, closes the
       connection. */
    if (size != 1 + CODE || room >= room_count)
        return drop(k);
    /* The lowest free machine number is given out; a full room of six closes the connection. */
    for (int machine = 0; machine < MACHINES; machine++)
        if (rooms[room]->conn[machine] < 0)
            return welcome(k, (int)room, machine);
    drop(k);
}

/* Sends machine `to` the others' bytes from what it has up to where all
 * of them are here, in one bundle. */
static void bundle(struct Room *r, int to)
{
    /* all becomes the lowest known among the other connected machines: with sent at 5 and others
       known to 9 and 7, retraces 5 and 6 go out. */
    uint64_t all = ~0ULL, first = r->sent[to];
    size_t bytes = 1 + 8 + 2 + 1;
    int others = 0;
    for (int m = 0; m < MACHINES; m++)
        if (m != to && r->conn[m] >= 0) {
            all = all < r->known[m] ? all : r->known[m];
            others++;
        }
    /* Nothing is sent when the machine is alone or no other machine has bytes beyond what it
       already got. */
    if (!others || all <= first)
        return;
    /* The size is worked out first so that one frame can be reserved: 3 bytes per machine for its
       number and entry count, and 3 bytes plus the bytes per entry for its 2-byte offset and
       length. */
    for (int m = 0; m < MACHINES; m++)
        if (m != to && r->conn[m] >= 0) {
            bytes += 3;
            for (uint64_t t = first; t < all; t++)
                if (r->keys[m].tag[t % RING] == t)
                    bytes += 3 + r->keys[m].count[t % RING];
        }
    unsigned char *p = frame(r->conn[to], bytes);
    put(&p, BUNDLE, 1), put(&p, first, 8), put(&p, all - first, 2), put(&p, (uint64_t)others, 1);
    for (int m = 0; m < MACHINES; m++) {
        if (m == to || r->conn[m] < 0)
            continue;
        unsigned char *count = p + 1;
        unsigned entries = 0;
        /* The entry count is left as two blank bytes and filled in after the entries are counted. */
        put(&p, (uint64_t)m, 1), p += 2;
        for (uint64_t t = first; t < all; t++) {
            const struct Keys *keys = &r->keys[m];
            if (keys->tag[t % RING] != t)
                continue;
            put(&p, t - first, 2), put(&p, keys->count[t % RING], 1);
            memcpy(p, keys->bytes[t % RING], keys->count[t % RING]);
            p += keys->count[t % RING];
            entries++;
        }
        /* Little-endian, as put writes. */
        count[0] = (unsigned char)entries, count[1] = (unsigned char)(entries >> 8);
    }
    /* Only after this are the slots below all free to be reused by input. */
    r->sent[to] = all;
}

static void input(int k, const unsigned char *m, size_t size)
{
    struct Conn *c = &conns[k];
    /* A machine may only send bytes as itself, from a room it joined. */
    if (c->room < 0 || size < 14 || m[1] != c->machine)
        return drop(k);
    struct Room *r = rooms[c->room];
    /* Header: 8-byte first retrace, 2-byte span, then at offset 12 a 2-byte entry count. */
    uint64_t first = get(m + 2, 8), span = get(m + 10, 2), oldest = ~0ULL;
    for (int i = 0; i < MACHINES; i++)
        if (r->conn[i] >= 0 && r->sent[i] < oldest)
            oldest = r->sent[i];
    /* Inputs must follow on with no gap or overlap, and must not run further than RING past the
       oldest retrace any connected machine has been sent, or ring slots not yet bundled would be
       overwritten: with oldest at 10, first plus span may be at most 266. */
    if (first != r->known[c->machine] || span == 0 || first + span > oldest + RING)
        return drop(k);
    struct Keys *keys = &r->keys[c->machine];
    size_t entries = get(m + 12, 2), at = 14;
    for (size_t i = 0; i < entries; i++) {
        /* Each entry is a 2-byte offset from first, a length byte of at most KEY_BYTES, then the
           bytes, all inside the message. */
        if (at + 3 > size || m[at + 2] > KEY_BYTES || at + 3 + m[at + 2] > size)
            return drop(k);
        uint64_t t = first + get(m + at, 2);
        /* An entry's slot is tagged with its retrace so bundle can tell it from a stale one. */
        keys->tag[t % RING] = t;
        keys->count[t % RING] = m[at + 2];
        memcpy(keys->bytes[t % RING], m + at + 3, m[at + 2]);
        at += 3 + m[at + 2];
    }
    /* The whole span is marked as known even for retraces with no entry; those simply carry no
       bytes. */
    r->known[c->machine] = first + span;
    /* Each other machine gets a bundle as soon as this input may let it advance. */
    for (int to = 0; to < MACHINES; to++)
        if (to != c->machine && r->conn[to] >= 0)
            bundle(r, to);
}

static void message(int k, const unsigned char *m, size_t size)
{
    /* HELLO needs no answer here; unknown types close the connection. */
    switch (m[0]) {
    case HELLO:
        break;
    case CREATE:
        create(k, m, size);
        break;
    case ENTER:
        enter(k, m, size);
        break;
    case INPUT:
        input(k, m, size);
        break;
    default:
        drop(k);
    }
}

/* --- WebSocket --- */

static void upgrade(int k)
{
    struct Conn *c = &conns[k];
    /* A terminator is written past the data without counting it, so the string searches stop at
       the end of what was read. */
    reserve(&c->in, 1)[0] = 0;
    char *end = strstr((char *)c->in.data, "\r\n\r\n");
    if (!end)
        return;
    const char *key = NULL;
    /* The search starts from the first line break, which skips the request line; key then points
       past the line break and the 18-character header name. */
    for (char *line = strstr((char *)c->in.data, "\r\n"); line && line < end;
         line = strstr(line + 2, "\r\n"))
        if (!strncasecmp(line + 2, "Sec-WebSocket-Key:", 18))
            key = line + 20;
    if (!key)
        return drop(k);
    while (*key == ' ')
        key++;
    char text[128], accept[32], answer[256];
    size_t n = (size_t)(strstr(key, "\r\n") - key);
    /* Longer keys are refused so that the key and the 36-byte suffix fit text. */
    if (n > 64)
        return drop(k);
    memcpy(text, key, n);
    /* The WebSocket protocol's fixed suffix; the answer key is base64 of the SHA-1 of key and
       suffix. */
    memcpy(text + n, "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", 36);
    unsigned char digest[20];
    sha1((unsigned char *)text, n + 36, digest);
    base64(digest, 20, accept);
    int len = snprintf(answer, sizeof answer,
                       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n"
                       "Sec-WebSocket-Protocol: kivo\r\n\r\n", accept);
    queue_raw(k, answer, (size_t)len);
    /* Bytes after the request's blank line are kept, since frames may arrive in the same read. */
    size_t head = (size_t)(end + 4 - (char *)c->in.data);
    memmove(c->in.data, c->in.data + head, c->in.size - head);
    c->in.size -= head;
    c->upgraded = 1;
}

/* Takes the whole frames read; a client's frames are masked. */
static void take_frames(int k)
{
    struct Conn *c = &conns[k];
    size_t at = 0;
    /* Six bytes is the smallest client frame: two header bytes and the four-byte mask. */
    while (c->open && c->in.size - at >= 6) {
        unsigned char *h = c->in.data + at;
        /* head counts the mask too: 6 for lengths under 126, 8 with a 16-bit length. */
        size_t avail = c->in.size - at, head = 6, size = h[1] & 0x7F;
        if (size == 126)
            size = (size_t)h[2] << 8 | h[3], head = 8;
        /* Frames must be masked and final; 64-bit lengths are refused. */
        if (!(h[1] & 0x80) || !(h[0] & 0x80) || size == 127)
            return drop(k);
        /* A partial frame waits for the next read. */
        if (avail < head + size)
            break;
        unsigned char *mask = h + head - 4, *payload = h + head;
        /* Unmasking is done in place, so the payload is read straight from the input buffer. */
        for (size_t i = 0; i < size; i++)
            payload[i] ^= mask[i & 3];
        at += head + size;
        int opcode = h[0] & 0x0F;
        /* A close frame closes the connection without a reply. */
        if (opcode == 8)
            return drop(k);
        /* A ping is answered with a pong carrying the same payload. */
        if (opcode == 9) {
            unsigned char pong[2 + 125];
            pong[0] = 0x8A, pong[1] = (unsigned char)size;
            memcpy(pong + 2, payload, size);
            queue_raw(k, pong, 2 + size);
        }
        /* Only non-empty binary frames carry messages; any other opcode is skipped. */
        if (opcode == 2 && size > 0)
            message(k, payload, size);
    }
    if (!c->open)
        return;
    /* Consumed frames are removed and any partial frame is moved to the front. */
    memmove(c->in.data, c->in.data + at, c->in.size - at);
    c->in.size -= at;
}

static void watch_out(int k, int on)
{
    struct Conn *c = &conns[k];
    /* Skips the epoll call when the wanted state is already set. */
    if (c->watching_out == on)
        return;
    c->watching_out = on;
    struct epoll_event ev = {.events = EPOLLIN | (on ? EPOLLOUT : 0u), .data.u32 = (uint32_t)k};
    epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c->fd, &ev);
}

static void write_out(int k)
{
    struct Conn *c = &conns[k];
    /* Cleared first so that a later mark_dirty in the next pass lists it again. */
    c->dirty = 0;
    if (!c->open || !c->out.size)
        return;
    ssize_t n = send(c->fd, c->out.data, c->out.size, MSG_NOSIGNAL);
    /* EAGAIN means nothing was taken; output stays queued. */
    if (n < 0 && errno != EAGAIN)
        return drop(k);
    if (n > 0) {
        memmove(c->out.data, c->out.data + n, c->out.size - (size_t)n);
        c->out.size -= (size_t)n;
    }
    /* With bytes left over, EPOLLOUT is watched, and main marks the connection dirty again when it
       can take more. */
    watch_out(k, c->out.size > 0);
}

static void read_in(int k)
{
    struct Conn *c = &conns[k];
    /* Room for 64 KiB is made before every read, so a read is never cut short by the buffer. */
    ssize_t n = recv(c->fd, reserve(&c->in, 65536), 65536, 0);
    if (n <= 0) {
        if (n == 0 || errno != EAGAIN)
            drop(k);
        return;
    }
    c->in.size += (size_t)n;
    /* The upgrade may leave frames in the buffer, so frames are taken in the same call. */
    if (!c->upgraded)
        upgrade(k);
    if (c->open && c->upgraded)
        take_frames(k);
}

static void accept_all(int listener)
{
    for (;;) {
        /* Accepts until none are left, since the listener is watched level-triggered and one event
           may stand for many connections. */
        int fd = accept4(listener, NULL, NULL, SOCK_NONBLOCK);
        if (fd < 0)
            return;
        int one = 1;
        /* Small frames go out at once instead of waiting to be joined. */
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        conns = realloc(conns, (conn_count + 1) * sizeof *conns);
        dirty = realloc(dirty, (conn_count + 1) * sizeof *dirty);
        if (!conns || !dirty)
            abort();
        /* The new connection's index is its tag in epoll. */
        conns[conn_count] = (struct Conn){.fd = fd, .open = 1, .room = -1, .machine = -1};
        struct epoll_event ev = {.events = EPOLLIN, .data.u32 = (uint32_t)conn_count};
        epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
        conn_count++;
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: bare_relay PORT\n");
        return 2;
    }
    /* Non-blocking, so accept_all can stop when the backlog is empty. */
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0), one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[1]))};
    /* Listens on the loopback address only; port 0 lets the system choose, and getsockname reads
       back the port taken. */
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, (struct sockaddr *)&a, sizeof a) || listen(listener, 1024) ||
        getsockname(listener, (struct sockaddr *)&a, &len)) {
        perror("bare_relay");
        return 1;
    }
    epoll_fd = epoll_create1(0);
    /* UINT32_MAX tags the listener, since no connection index reaches it. */
    struct epoll_event ev = {.events = EPOLLIN, .data.u32 = UINT32_MAX};
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listener, &ev);
    printf("bare_relay: listening on port %d\n", ntohs(a.sin_port));
    fflush(stdout);
    struct epoll_event events[512];
    for (;;) {
        int n = epoll_wait(epoll_fd, events, 512, -1);
        for (int i = 0; i < n; i++) {
            uint32_t k = events[i].data.u32;
            if (k == UINT32_MAX) {
                accept_all(listener);
                continue;
            }
            /* Later events in the same batch can name a connection dropped earlier in it. */
            if (!conns[k].open)
                continue;
            if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))
                read_in((int)k);
            /* Writable again: the queued rest is sent in the flush below. */
            if (conns[k].open && (events[i].events & EPOLLOUT))
                mark_dirty((int)k);
        }
        /* Everything queued while handling this batch goes out in one send per connection before
           waiting again. */
        for (size_t i = 0; i < dirty_count; i++)
            write_out(dirty[i]);
        dirty_count = 0;
    }
}
