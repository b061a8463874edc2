// The video card: one block of video memory, the BIOS modes that can be set
// on it, the 256-entry DAC with 6-bit components, and display blanking.
#include "i_video.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "i_clock.h"
#include "i_frame.h"
#include "i_options.h"
#include "i_system.h"
#include "pc_testing.h"

static const int MAX_W = 640, MAX_H = 480;

// The card's state: PC state, which a snapshot copies. Set by
// video_init.
static struct {
    unsigned char vram[MAX_W * MAX_H];
    unsigned char dac[768];
    int mode;
    int width, height;
    int display_on;
} card;
static const unsigned char black_dac[768] = {0};

// What was last reported as shown, to tell what changed: the indices and
// the DAC in effect (black when blanked or in text mode).
static unsigned char shown_vram[MAX_W * MAX_H];
static unsigned char shown_dac[768];
static int shown_mode = -1, shown_on = -1;

// The first sixteen DAC entries as a VGA BIOS loads them; the rest black.
static const unsigned char ega_colours[16][3] = {
    {0, 0, 0},   {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0}, {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

static int mode_rate(int m)
{
    return m == I_MODE_SVGA640 ? 60 : 70;
}

void video_init(void)
{
    memset(card.vram, 0, sizeof card.vram);
    memset(card.dac, 0, sizeof card.dac);
    memcpy(card.dac, ega_colours, sizeof ega_colours);
    card.mode = I_MODE_TEXT;
    card.width = MAX_W;
    card.height = MAX_H;
    card.display_on = 1;
    shown_mode = shown_on = -1;
    timer_set_rate(mode_rate(card.mode));
}

int I_GetVideoMode(void)
{
    return card.mode;
}

static int mode_possible(int m)
{
    const PcOptions &o = pc_options;
    switch (m) {
    case I_MODE_TEXT:
        return 1;
    case I_MODE_MCGA:
        return !o.no_vga;
    case I_MODE_SVGA640:
        return !o.no_svga && o.video_kb >= 512;
    default:
        return 0;
    }
}

void I_SetVideoMode(int m)
{
    if (!mode_possible(m))
        return;
    card.mode = m;
    card.width = m == I_MODE_MCGA ? 320 : MAX_W;
    card.height = m == I_MODE_MCGA ? 200 : MAX_H;
    memset(card.vram, 0, sizeof card.vram);
    timer_set_rate(mode_rate(m));
    I_Trace("video_mode", ",\"mode\":%d", m);
}

unsigned char *I_Screen(void)
{
    return card.vram;
}

int I_ScreenWidth(void)
{
    return card.width;
}

int I_ScreenHeight(void)
{
    return card.height;
}

void I_SetDac(int first, int count, const unsigned char *rgb6)
{
    for (int i = 0; i < count * 3; i++) {
        int at = first * 3 + i;
        if (at >= 0 && at < 768)
            card.dac[at] = rgb6[i] & 63;
    }
}

void I_GetDac(int first, int count, unsigned char *rgb6)
{
    for (int i = 0; i < count * 3; i++) {
        int at = first * 3 + i;
        rgb6[i] = at >= 0 && at < 768 ? card.dac[at] : 0;
    }
}

void I_SetDisplayOn(int on)
{
    on = on ? 1 : 0;
    if (on == card.display_on)
        return;
    card.display_on = on;
    I_Trace(on ? "display_on" : "display_off", "%s", "");
}

int video_display_on(void)
{
    return card.display_on;
}

int I_SvgaPresent(void)
{
    return !pc_options.no_svga;
}

int I_VideoMemoryKB(void)
{
    return pc_options.video_kb;
}

void video_state(void **at, size_t *bytes)
{
    *at = &card;
    *bytes = sizeof card;
}

void video_palette(const unsigned char *dac6, uint32_t *argb)
{
    for (int i = 0; i < 256; i++) {
        uint32_t r = dac6[3 * i] & 63, g = dac6[3 * i + 1] & 63, b = dac6[3 * i + 2] & 63;
        r = (r << 2) | (r >> 4);
        g = (g << 2) | (g >> 4);
        b = (b << 2) | (b >> 4);
        argb[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
}

static void convert_through(const uint32_t *argb, const unsigned char *indices, int count,
                            uint32_t *out)
{
    for (int i = 0; i < count; i++)
        out[i] = argb[indices[i]];
}

void video_convert(const unsigned char *indices, int count, const unsigned char *dac6,
                   uint32_t *out)
{
    uint32_t argb[256];
    video_palette(dac6, argb);
    convert_through(argb, indices, count, out);
}

void video_shown_indices(const unsigned char **indices, const unsigned char **dac6)
{
    static unsigned char text_screen[MAX_W * MAX_H];
    // Text mode is shown as a black screen.
    *indices = card.mode == I_MODE_TEXT ? text_screen : card.vram;
    *dac6 = card.display_on && card.mode != I_MODE_TEXT ? card.dac : black_dac;
}

void video_shown_size(int *w, int *h)
{
    *w = card.width;
    *h = card.height;
}

void video_shown_frame(uint32_t *out)
{
    const unsigned char *indices, *dac6;
    video_shown_indices(&indices, &dac6);
    video_convert(indices, card.width * card.height, dac6, out);
}

// Changes are found in tiles of TILE x TILE pixels; runs of changed tiles
// become the boxes handed to the display, so that a few small changes far
// apart (the heads of worms) are shown as a few small boxes.
static const int TILE = 32;
static const int TILE_COLUMNS = (MAX_W + TILE - 1) / TILE;
static const int TILE_ROWS = (MAX_H + TILE - 1) / TILE;

typedef unsigned char TileMap[TILE_ROWS][TILE_COLUMNS];

// Marks the tiles of the row whose pixels differ from what was shown, and
// takes the row as shown.
static void mark_rewritten(const unsigned char *row, unsigned char *was, int y, TileMap tiles)
{
    if (!memcmp(row, was, card.width))
        return;
    for (int x = 0; x < card.width; x += TILE) {
        int n = std::min(TILE, card.width - x);
        if (memcmp(row + x, was + x, n))
            tiles[y / TILE][x / TILE] = 1;
    }
    memcpy(was, row, card.width);
}

// Marks the tiles of the row that hold a colour whose DAC entry changed.
static void mark_recoloured(const unsigned char *row, int y, const int *recoloured, int count,
                            TileMap tiles)
{
    for (int k = 0; k < count; k++) {
        int x = 0;
        while (x < card.width) {
            const unsigned char *at = (const unsigned char *)memchr(row + x, recoloured[k], card.width - x);
            if (!at)
                break;
            int column = (int)(at - row) / TILE;
            tiles[y / TILE][column] = 1;
            x = (column + 1) * TILE;
        }
    }
}

// Colours whose DAC entry differs from what was shown, up to max; returns
// their count, or -1 when there are more.
static int recoloured_entries(const unsigned char *dac6, int *recoloured, int max)
{
    int count = 0;
    for (int c = 0; c < 256; c++) {
        if (!memcmp(dac6 + 3 * c, shown_dac + 3 * c, 3))
            continue;
        if (count == max)
            return -1;
        recoloured[count++] = c;
    }
    return count;
}

static VideoBox tile_box(int column0, int column1, int tile_row0, int tile_row1)
{
    VideoBox b;
    b.x = column0 * TILE;
    b.y = tile_row0 * TILE;
    b.w = std::min((column1 + 1) * TILE, card.width) - b.x;
    b.h = std::min((tile_row1 + 1) * TILE, card.height) - b.y;
    return b;
}

// Turns the marked tiles into boxes: each run of tiles along a tile row is
// one box, grown down over the same run in the rows below. Past max boxes,
// one box around them all.
static int tiles_to_boxes(TileMap tiles, VideoBox *boxes, int max)
{
    int columns = (card.width + TILE - 1) / TILE, rows = (card.height + TILE - 1) / TILE;
    int count = 0, min_c = columns, max_c = -1, min_r = rows, max_r = -1;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            if (tiles[r][c] != 1)
                continue;
            int c1 = c;
            while (c1 + 1 < columns && tiles[r][c1 + 1] == 1)
                c1++;
            int r1 = r;
            while (r1 + 1 < rows &&
                   std::all_of(&tiles[r1 + 1][c], &tiles[r1 + 1][c1 + 1], [](unsigned char t) { return t == 1; }))
                r1++;
            for (int rr = r; rr <= r1; rr++)
                memset(&tiles[rr][c], 2, c1 - c + 1); // taken
            if (count < max)
                boxes[count] = tile_box(c, c1, r, r1);
            count++;
            min_c = std::min(min_c, c);
            max_c = std::max(max_c, c1);
            min_r = std::min(min_r, r);
            max_r = std::max(max_r, r1);
            c = c1;
        }
    }
    if (count > max) {
        boxes[0] = tile_box(min_c, max_c, min_r, max_r);
        count = 1;
    }
    return count;
}

int video_changed_boxes(VideoBox *boxes, int max)
{
    const unsigned char *indices, *dac6;
    video_shown_indices(&indices, &dac6);
    int full = shown_mode != card.mode || shown_on != card.display_on;
    // Colours whose DAC entry changed; past a few, everything is redrawn.
    int recoloured[8];
    int count = full ? 0 : recoloured_entries(dac6, recoloured, 8);
    full = full || count < 0;
    shown_mode = card.mode;
    shown_on = card.display_on;
    memcpy(shown_dac, dac6, sizeof shown_dac);
    if (full) {
        memcpy(shown_vram, indices, (size_t)card.width * card.height);
        boxes[0] = {0, 0, card.width, card.height};
        return 1;
    }
    TileMap tiles;
    memset(tiles, 0, sizeof tiles);
    for (int y = 0; y < card.height; y++) {
        const unsigned char *row = indices + (size_t)y * card.width;
        mark_rewritten(row, shown_vram + (size_t)y * card.width, y, tiles);
        mark_recoloured(row, y, recoloured, count, tiles);
    }
    return tiles_to_boxes(tiles, boxes, max);
}

void video_convert_box(int x, int y, int w, int h, uint32_t *frame)
{
    const unsigned char *indices, *dac6;
    video_shown_indices(&indices, &dac6);
    uint32_t argb[256];
    video_palette(dac6, argb);
    for (int row = y; row < y + h; row++) {
        size_t at = (size_t)row * card.width + x;
        convert_through(argb, indices + at, w, frame + at);
    }
}
