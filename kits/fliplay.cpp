// The FLI animation player. Reads the published FLI format (and FLC files of
// the same size) frame by frame and decodes every chunk straight into the
// mode-0x13 video memory. Every count and size taken from the file is checked
// against the bytes actually read and against the 320x200 screen, so a broken
// file ends with an error code and never reads or writes out of bounds.
#include "fliplay.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "i_file.h"
#include "i_timer.h"
#include "i_video.h"

enum {
    FLI_WIDTH = 320,
    FLI_HEIGHT = 200,
    FLI_HEADER_SIZE = 128,
    FLI_FRAME_HEADER_SIZE = 16,
    FLI_CHUNK_HEADER_SIZE = 6,

    FLI_MAGIC = 0xAF11,
    FLC_MAGIC = 0xAF12,
    FRAME_MAGIC = 0xF1FA,
    PREFIX_MAGIC = 0xF100,

    CHUNK_COLOR_256 = 4,
    CHUNK_SS2 = 7,
    CHUNK_COLOR_64 = 11,
    CHUNK_LC = 12,
    CHUNK_BLACK = 13,
    CHUNK_BRUN = 15,
    CHUNK_COPY = 16,
    CHUNK_PSTAMP = 18
};

// The most a single frame may occupy. The largest frame a 320x200 picture
// needs is a full palette plus a worst-case byte-run or line-delta screen,
// about 130 KB; a frame claiming more than 1 MiB is treated as a frame the
// player cannot hold ("Out of memory"), as a DOS player's heap would refuse
// it, instead of trying to allocate whatever a damaged size field says.
static const uint32_t FLI_FRAME_LIMIT = 1u << 20;

// The longest delay between frames: an FLI header's 16-bit speed in 1/70 s
// cannot ask for more, and an FLC file's 32-bit milliseconds are held to
// the same, so that no damaged speed field can stall the start-up for days.
static const uint32_t FLI_MAX_DELAY_RETRACES = 0xFFFF;

static const unsigned RETRACES_PER_SECOND = 70;

// What the header says about the play.
struct fli_header {
    int is_flc;
    unsigned frames;
    // The delay between frames in retraces, as a fraction: FLI files give
    // whole retraces (per_frame_num / 1), FLC files milliseconds
    // (ms * 70 / 1000).
    uint64_t delay_num;
    uint64_t delay_den;
};

// A bounded view of bytes still to be decoded.
struct fli_reader {
    const unsigned char *at;
    const unsigned char *end;
};

static const unsigned char *take_bytes(fli_reader *r, size_t n)
{
    if ((size_t)(r->end - r->at) < n)
        return NULL;
    const unsigned char *p = r->at;
    r->at += n;
    return p;
}

static int read_u8(fli_reader *r, unsigned *value)
{
    const unsigned char *p = take_bytes(r, 1);
    if (!p)
        return 0;
    *value = p[0];
    return 1;
}

static int read_s8(fli_reader *r, int *value)
{
    unsigned u;
    if (!read_u8(r, &u))
        return 0;
    *value = u < 128 ? (int)u : (int)u - 256;
    return 1;
}

static int read_u16(fli_reader *r, unsigned *value)
{
    const unsigned char *p = take_bytes(r, 2);
    if (!p)
        return 0;
    *value = p[0] | (unsigned)p[1] << 8;
    return 1;
}

static unsigned get_u16(const unsigned char *p)
{
    return p[0] | (unsigned)p[1] << 8;
}

static uint32_t get_u32(const unsigned char *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// COLOR_64 (shift 0) and COLOR_256 (shift 2, 8-bit components to the DAC's
// 6 bits): packets of (entries to skip, count, count RGB triples).
static int decode_color(fli_reader *r, int shift)
{
    unsigned packets;
    if (!read_u16(r, &packets))
        return FLI_ERR_DAMAGED;
    unsigned index = 0;
    for (unsigned i = 0; i < packets; i++) {
        unsigned skip, count;
        if (!read_u8(r, &skip) || !read_u8(r, &count))
            return FLI_ERR_DAMAGED;
        if (count == 0)
            count = 256;
        index += skip;
        if (index + count > 256)
            return FLI_ERR_DAMAGED;
        const unsigned char *rgb = take_bytes(r, 3 * count);
        if (!rgb)
            return FLI_ERR_DAMAGED;
        unsigned char dac[3 * 256];
        for (unsigned j = 0; j < 3 * count; j++)
            dac[j] = (unsigned char)(rgb[j] >> shift);
        I_SetDac((int)index, (int)count, dac);
        index += count;
    }
    return 0;
}

// Copies n literal bytes from the data to column x of a line, or repeats a
// unit of `unit` bytes (one pixel, or a pixel pair) from the data n times
// there, after checking that they fit in the line.
static int copy_literal(fli_reader *r, unsigned char *line, int x, int n)
{
    const unsigned char *src = take_bytes(r, (size_t)n);
    if (!src || x + n > FLI_WIDTH)
        return FLI_ERR_DAMAGED;
    memcpy(line + x, src, (size_t)n);
    return 0;
}

static int repeat_unit(fli_reader *r, unsigned char *line, int x, int n, int unit)
{
    const unsigned char *value = take_bytes(r, (size_t)unit);
    if (!value || x + unit * n > FLI_WIDTH)
        return FLI_ERR_DAMAGED;
    for (int i = 0; i < n; i++)
        memcpy(line + x + unit * i, value, (size_t)unit);
    return 0;
}

// BRUN, the first frame's byte run: every line in full. The packet count at
// the start of a line is not used: newer writers leave it 0, so each line is
// decoded until it is full. size >= 0 repeats the next byte, size < 0 copies
// -size literal bytes. Every packet consumes input, so a damaged chunk ends
// at its end of data.
static int decode_brun(fli_reader *r, unsigned char *screen)
{
    for (int y = 0; y < FLI_HEIGHT; y++) {
        unsigned char *line = screen + y * FLI_WIDTH;
        unsigned unused_count;
        if (!read_u8(r, &unused_count))
            return FLI_ERR_DAMAGED;
        int x = 0;
        while (x < FLI_WIDTH) {
            int size;
            if (!read_s8(r, &size))
                return FLI_ERR_DAMAGED;
            int result = size >= 0 ? repeat_unit(r, line, x, size, 1)
                                   : copy_literal(r, line, x, -size);
            if (result)
                return result;
            x += size >= 0 ? size : -size;
        }
    }
    return 0;
}

// The packets of one line of a delta chunk: (column skip, size) pairs;
// size > 0 copies size units of literal data, size < 0 repeats the next
// unit -size times. A unit is a pixel in LC, a pixel pair in SS2.
static int decode_delta_line(fli_reader *r, unsigned char *line, unsigned packets, int unit)
{
    int x = 0;
    for (unsigned p = 0; p < packets; p++) {
        unsigned skip;
        int size;
        if (!read_u8(r, &skip) || !read_s8(r, &size))
            return FLI_ERR_DAMAGED;
        x += (int)skip;
        int result = size >= 0 ? copy_literal(r, line, x, unit * size)
                               : repeat_unit(r, line, x, -size, unit);
        if (result)
            return result;
        x += unit * (size >= 0 ? size : -size);
    }
    return 0;
}

// LC, the line delta: lines to skip, lines changed, then per line a packet
// count and its packets of single pixels.
static int decode_lc(fli_reader *r, unsigned char *screen)
{
    unsigned first, lines;
    if (!read_u16(r, &first) || !read_u16(r, &lines))
        return FLI_ERR_DAMAGED;
    if (first + lines > FLI_HEIGHT)
        return FLI_ERR_DAMAGED;
    for (unsigned y = first; y < first + lines; y++) {
        unsigned packets;
        if (!read_u8(r, &packets))
            return FLI_ERR_DAMAGED;
        int result = decode_delta_line(r, screen + y * FLI_WIDTH, packets, 1);
        if (result)
            return result;
    }
    return 0;
}

// Reads the words that open an SS2 line up to its packet count: line skips
// (top two bits set) move y down, a last-pixel word (top bit only) sets the
// line's last pixel. Returns 0 with the packet count, or an error.
static int read_ss2_line_start(fli_reader *r, unsigned char *screen, int *y, unsigned *packets)
{
    for (;;) {
        unsigned word;
        if (!read_u16(r, &word))
            return FLI_ERR_DAMAGED;
        switch (word & 0xC000) {
        case 0xC000:
            *y += (int)(0x10000 - word);
            if (*y >= FLI_HEIGHT)
                return FLI_ERR_DAMAGED;
            break;
        case 0x8000:
            screen[*y * FLI_WIDTH + FLI_WIDTH - 1] = (unsigned char)(word & 0xFF);
            break;
        case 0x4000:
            return FLI_ERR_DAMAGED;
        default:
            *packets = word;
            return 0;
        }
    }
}

// SS2, the FLC word delta: a count of changed lines, each opened by skip and
// last-pixel words and a packet count, then its packets of pixel pairs.
static int decode_ss2(fli_reader *r, unsigned char *screen)
{
    unsigned lines;
    if (!read_u16(r, &lines))
        return FLI_ERR_DAMAGED;
    int y = 0;
    for (unsigned i = 0; i < lines; i++, y++) {
        if (y >= FLI_HEIGHT)
            return FLI_ERR_DAMAGED;
        unsigned packets;
        int result = read_ss2_line_start(r, screen, &y, &packets);
        if (!result)
            result = decode_delta_line(r, screen + y * FLI_WIDTH, packets, 2);
        if (result)
            return result;
    }
    return 0;
}

static int decode_copy(fli_reader *r, unsigned char *screen)
{
    const unsigned char *src = take_bytes(r, FLI_WIDTH * FLI_HEIGHT);
    if (!src)
        return FLI_ERR_DAMAGED;
    memcpy(screen, src, FLI_WIDTH * FLI_HEIGHT);
    return 0;
}

static int decode_chunk(unsigned type, fli_reader *data, unsigned char *screen)
{
    switch (type) {
    case CHUNK_COLOR_64:
        return decode_color(data, 0);
    case CHUNK_COLOR_256:
        return decode_color(data, 2);
    case CHUNK_LC:
        return decode_lc(data, screen);
    case CHUNK_SS2:
        return decode_ss2(data, screen);
    case CHUNK_BLACK:
        memset(screen, 0, FLI_WIDTH * FLI_HEIGHT);
        return 0;
    case CHUNK_BRUN:
        return decode_brun(data, screen);
    case CHUNK_COPY:
        return decode_copy(data, screen);
    default:
        // PSTAMP (a thumbnail for file browsers) and chunk types this player
        // does not know are skipped by their size.
        return 0;
    }
}

// Decodes the chunks of one frame body. Each chunk is decoded within its
// stated size and the next one starts where that size says (sizes include
// any pad byte).
static int decode_frame(const unsigned char *body, size_t body_size, unsigned chunks,
                        unsigned char *screen)
{
    size_t offset = 0;
    for (unsigned i = 0; i < chunks; i++) {
        if (body_size - offset < FLI_CHUNK_HEADER_SIZE)
            return FLI_ERR_DAMAGED;
        uint32_t size = get_u32(body + offset);
        unsigned type = get_u16(body + offset + 4);
        if (size < FLI_CHUNK_HEADER_SIZE || size > body_size - offset)
            return FLI_ERR_DAMAGED;
        fli_reader data = {body + offset + FLI_CHUNK_HEADER_SIZE, body + offset + size};
        int result = decode_chunk(type, &data, screen);
        if (result)
            return result;
        offset += size;
    }
    return 0;
}

static int read_header(FILE *f, fli_header *h)
{
    unsigned char head[FLI_HEADER_SIZE];
    size_t got = fread(head, 1, sizeof head, f);
    if (got < 6)
        return FLI_ERR_BAD_TYPE;
    unsigned magic = get_u16(head + 4);
    if (magic != FLI_MAGIC && magic != FLC_MAGIC)
        return FLI_ERR_BAD_TYPE;
    if (got < sizeof head)
        return FLI_ERR_SHORT;
    unsigned width = get_u16(head + 8);
    unsigned height = get_u16(head + 10);
    unsigned depth = get_u16(head + 12);
    // Early FLI writers left the depth 0; it always means 8 bits there.
    if (width != FLI_WIDTH || height != FLI_HEIGHT || (depth != 8 && depth != 0))
        return FLI_ERR_BAD_TYPE;
    h->is_flc = magic == FLC_MAGIC;
    h->frames = get_u16(head + 6);
    if (h->is_flc) {
        uint64_t ms = get_u32(head + 16);
        uint64_t max_ms = (uint64_t)FLI_MAX_DELAY_RETRACES * 1000 / RETRACES_PER_SECOND;
        h->delay_num = (ms < max_ms ? ms : max_ms) * RETRACES_PER_SECOND;
        h->delay_den = 1000;
    } else {
        h->delay_num = get_u16(head + 16);
        h->delay_den = 1;
    }
    return 0;
}

// Skips an FLC prefix chunk (settings of the program that made the file)
// whose 16-byte head has been read.
static int skip_prefix(FILE *f, uint32_t size)
{
    if (size < FLI_FRAME_HEADER_SIZE)
        return FLI_ERR_DAMAGED;
    if (fseek(f, (long)(size - FLI_FRAME_HEADER_SIZE), SEEK_CUR) != 0)
        return FLI_ERR_SHORT;
    return 0;
}

// Reads the next frame's head and body into *buffer (grown as needed),
// skipping an FLC prefix chunk before the first frame. Returns 0 with the
// body size and chunk count, or an error.
static int read_frame(FILE *f, int first, unsigned char **buffer, size_t *capacity,
                      size_t *body_size, unsigned *chunks)
{
    unsigned char head[FLI_FRAME_HEADER_SIZE];
    for (;;) {
        if (fread(head, 1, sizeof head, f) < sizeof head)
            return FLI_ERR_SHORT;
        uint32_t size = get_u32(head);
        unsigned magic = get_u16(head + 4);
        if (magic == FRAME_MAGIC) {
            if (size < FLI_FRAME_HEADER_SIZE)
                return FLI_ERR_DAMAGED;
            if (size > FLI_FRAME_LIMIT)
                return FLI_ERR_NO_MEMORY;
            *body_size = size - FLI_FRAME_HEADER_SIZE;
            *chunks = get_u16(head + 6);
            break;
        }
        if (magic != PREFIX_MAGIC || !first)
            return FLI_ERR_DAMAGED;
        int result = skip_prefix(f, size);
        if (result)
            return result;
        first = 0;
    }
    if (*body_size > *capacity) {
        unsigned char *grown = (unsigned char *)realloc(*buffer, *body_size);
        if (!grown)
            return FLI_ERR_NO_MEMORY;
        *buffer = grown;
        *capacity = *body_size;
    }
    if (fread(*buffer, 1, *body_size, f) < *body_size)
        return FLI_ERR_SHORT;
    return 0;
}

// The play in progress, module-wide so that fli_stop can give it back when
// the program ends from inside one of its waits.
static FILE *play_file;
static unsigned char *play_buffer;
static size_t play_capacity;

static void release_play(void)
{
    if (play_file)
        fclose(play_file);
    free(play_buffer);
    play_file = NULL;
    play_buffer = NULL;
    play_capacity = 0;
}

void fli_stop(void)
{
    release_play();
}

// Waits until frame number `shown` (counted from 1) has had its delay, at
// least one retrace, so every frame reaches the display; a stop meanwhile
// ends the wait. Due times are counted from the start of the play, so FLC
// delays that are not whole retraces do not drift.
static void wait_frame_delay(const fli_header *h, uint64_t start, unsigned shown)
{
    uint64_t due = start + (shown * h->delay_num + h->delay_den / 2) / h->delay_den;
    do {
        I_WaitRetrace();
    } while (play_file && I_RetraceCount() < due);
}

static int play_frames(const fli_header *h, unsigned char *screen)
{
    uint64_t start = I_RetraceCount();
    unsigned shown;
    for (shown = 0; shown < h->frames && play_file; shown++) {
        size_t body_size;
        unsigned chunks;
        int result = read_frame(play_file, shown == 0, &play_buffer, &play_capacity,
                                &body_size, &chunks);
        if (!result)
            result = decode_frame(play_buffer, body_size, chunks, screen);
        if (result)
            return result;
        wait_frame_delay(h, start, shown + 1);
    }
    return (int)shown;
}

int fli_once(const char *name)
{
    if (I_ScreenWidth() != FLI_WIDTH || I_ScreenHeight() != FLI_HEIGHT)
        return FLI_ERR_NOT_MCGA;
    release_play();
    play_file = I_OpenDataFile(name);
    if (!play_file)
        return FLI_ERR_NOT_FOUND;
    fli_header h;
    int result = read_header(play_file, &h);
    if (!result)
        result = play_frames(&h, I_Screen());
    release_play();
    return result;
}

const char *fli_error_message(int code)
{
    switch (code) {
    case FLI_ERR_NOT_FOUND:
        return "Can't find file";
    case FLI_ERR_BAD_TYPE:
        return "Not correct type of file";
    case FLI_ERR_DAMAGED:
        return "File internally damaged";
    case FLI_ERR_SHORT:
        return "File too short";
    case FLI_ERR_NO_MEMORY:
        return "Out of memory";
    case FLI_ERR_NOT_MCGA:
        return "Screen not in 320x200 mode";
    default:
        return code >= 0 ? "No error" : "Unknown error";
    }
}
