// The graphics kit on the platform's video memory and DAC.
//
// Every drawing operation works on the video memory of the current mode and
// is clipped to its screen; nothing outside the screen is ever read or
// written. A drawing mode other than the five known ones draws nothing.
#include "gkit.h"

#include <string.h>

#include "i_system.h"
#include "i_timer.h"
#include "i_video.h"
#include "pcx.h"

// The video memory of the current mode.
typedef struct {
    unsigned char *pixels;
    int width, height;
} Screen;

static int get_screen(Screen *s)
{
    s->pixels = I_Screen();
    s->width = I_ScreenWidth();
    s->height = I_ScreenHeight();
    return s->pixels != NULL && s->width > 0 && s->height > 0;
}

static int drawing_mode(int mode)
{
    return mode >= SET && mode <= AND;
}

static void combine(unsigned char *p, int mode, unsigned char colour)
{
    switch (mode) {
    case SET: *p = colour; break;
    case XOR: *p ^= colour; break;
    case OR: *p |= colour; break;
    case AND: *p &= colour; break;
    default: break;
    }
}

static void plot(const Screen *s, int mode, unsigned char colour, long long x, long long y)
{
    if (x >= 0 && x < s->width && y >= 0 && y < s->height)
        combine(s->pixels + y * s->width + x, mode, colour);
}

// The pixels x1..x2 (x1 <= x2) of row y, clipped.
static void span(const Screen *s, int mode, unsigned char colour, long long x1, long long x2, long long y)
{
    if (y < 0 || y >= s->height)
        return;
    if (x1 < 0)
        x1 = 0;
    if (x2 > s->width - 1)
        x2 = s->width - 1;
    unsigned char *p = s->pixels + y * s->width;
    for (long long x = x1; x <= x2; x++)
        combine(p + x, mode, colour);
}

// The pixels y1..y2 (y1 <= y2) of column x, clipped.
static void column(const Screen *s, int mode, unsigned char colour, long long x, long long y1, long long y2)
{
    if (x < 0 || x >= s->width)
        return;
    if (y1 < 0)
        y1 = 0;
    if (y2 > s->height - 1)
        y2 = s->height - 1;
    for (long long y = y1; y <= y2; y++)
        combine(s->pixels + y * s->width + x, mode, colour);
}

static void order(int *a, int *b)
{
    if (*a > *b) {
        int t = *a;
        *a = *b;
        *b = t;
    }
}

// ---- Hardware and modes ----

int whichcpu(void)
{
    return I_CpuType();
}

VGAChipset whichvga(void)
{
    return I_SvgaPresent() ? VESA : UNKNOWN;
}

int whichmem(void)
{
    return I_VideoMemoryKB();
}

int videomodeget(void)
{
    return I_GetVideoMode();
}

void videomodeset(int mode)
{
    I_SetVideoMode(mode);
}

void res640(void)
{
    I_SetVideoMode(I_MODE_SVGA640);
}

void videooff(void)
{
    I_SetDisplayOn(0);
}

void videoon(void)
{
    I_SetDisplayOn(1);
}

// ---- Points, lines and boxes ----

void drwpoint(int mode, int colour, int x, int y)
{
    Screen s;
    if (drawing_mode(mode) && get_screen(&s))
        plot(&s, mode, (unsigned char)colour, x, y);
}

// The original kit read any address here; a pixel outside the screen reads
// as colour 0, which the game treats as an obstacle.
int getpoint(int x, int y)
{
    Screen s;
    if (!get_screen(&s) || x < 0 || x >= s.width || y < 0 || y >= s.height)
        return 0;
    return s.pixels[y * s.width + x];
}

// Bresenham's line: one pixel in each column (or row, for a steep line), the
// one nearest the true line, a tie going toward (x2, y2); both ends are
// drawn. Only the steps that land on the screen are visited, so even a
// line with far-off ends costs at most a screen's width or height.
void drwline(int mode, int colour, int x1, int y1, int x2, int y2)
{
    Screen s;
    if (!drawing_mode(mode) || !get_screen(&s))
        return;
    long long dx = (long long)x2 - x1, dy = (long long)y2 - y1;
    long long sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    long long ax = dx * sx, ay = dy * sy;
    int steep = ay > ax;
    long long major = steep ? ay : ax, minor = steep ? ax : ay;
    long long start = steep ? y1 : x1, step = steep ? sy : sx;
    long long limit = steep ? s.height : s.width;
    // Steps i whose major coordinate start + step*i lies in 0..limit-1.
    long long first = 0, last = major;
    if (step > 0) {
        if (-start > first) first = -start;
        if (limit - 1 - start < last) last = limit - 1 - start;
    } else {
        if (start - (limit - 1) > first) first = start - (limit - 1);
        if (start < last) last = start;
    }
    for (long long i = first; i <= last; i++) {
        // 128 bits: with ends anywhere in the int range, i * minor needs 64.
        long long along = major ? (long long)(((__int128)2 * i * minor + major) / (2 * major)) : 0;
        if (steep)
            plot(&s, mode, (unsigned char)colour, x1 + sx * along, y1 + sy * i);
        else
            plot(&s, mode, (unsigned char)colour, x1 + sx * i, y1 + sy * along);
    }
}

// The outline touches each of its pixels once, also when the box is one
// pixel wide or high, so drawing it twice in XOR restores the screen.
void drwbox(int mode, int colour, int x1, int y1, int x2, int y2)
{
    Screen s;
    if (!drawing_mode(mode) || !get_screen(&s))
        return;
    order(&x1, &x2);
    order(&y1, &y2);
    unsigned char c = (unsigned char)colour;
    span(&s, mode, c, x1, x2, y1);
    if (y2 > y1)
        span(&s, mode, c, x1, x2, y2);
    if ((long long)y2 - y1 >= 2) {
        column(&s, mode, c, x1, (long long)y1 + 1, (long long)y2 - 1);
        if (x2 > x1)
            column(&s, mode, c, x2, (long long)y1 + 1, (long long)y2 - 1);
    }
}

void drwfillbox(int mode, int colour, int x1, int y1, int x2, int y2)
{
    Screen s;
    if (!drawing_mode(mode) || !get_screen(&s))
        return;
    order(&x1, &x2);
    order(&y1, &y2);
    long long top = y1 < 0 ? 0 : y1, bottom = y2 > s.height - 1 ? s.height - 1 : y2;
    for (long long y = top; y <= bottom; y++)
        span(&s, mode, (unsigned char)colour, x1, x2, y);
}

// ---- Raster blocks ----

// The rectangle must lie wholly on the screen: a partly visible one could
// not be copied at the size the caller allocated for. On refusal the block
// becomes 1 by 1 and its pixel is left as it was.
int blkget(int x1, int y1, int x2, int y2, RasterBlock *block)
{
    if (!block)
        return 0;
    Screen s;
    if (!get_screen(&s) || x1 > x2 || y1 > y2 || x1 < 0 || y1 < 0 ||
        x2 >= s.width || y2 >= s.height) {
        block->width = 0;
        block->height = 0;
        return 0;
    }
    int w = x2 - x1 + 1, h = y2 - y1 + 1;
    block->width = (unsigned short)(w - 1);
    block->height = (unsigned short)(h - 1);
    for (int row = 0; row < h; row++)
        memcpy(block->data + row * w, s.pixels + (y1 + row) * s.width + x1, (size_t)w);
    return 1;
}

// Draws a block with its top left corner at (x, y), clipped; with
// skip_transparent, pixels of colour transparent are left out.
static void put_block(int mode, int skip_transparent, int transparent, int x, int y,
                      const RasterBlock *block)
{
    Screen s;
    if (!block || !drawing_mode(mode) || !get_screen(&s))
        return;
    long long w = block->width + 1LL, h = block->height + 1LL;
    long long col0 = x < 0 ? -(long long)x : 0, row0 = y < 0 ? -(long long)y : 0;
    long long col1 = w, row1 = h;  // exclusive
    if (x + col1 > s.width) col1 = s.width - (long long)x;
    if (y + row1 > s.height) row1 = s.height - (long long)y;
    for (long long row = row0; row < row1; row++) {
        const unsigned char *src = block->data + row * w;
        unsigned char *dst = s.pixels + (y + row) * s.width;
        for (long long col = col0; col < col1; col++) {
            if (!skip_transparent || src[col] != transparent)
                combine(dst + (x + col), mode, src[col]);
        }
    }
}

void blkput(int mode, int x, int y, RasterBlock *block)
{
    put_block(mode, 0, 0, x, y, block);
}

void spriteput(int mode, int transparent, int x, int y, RasterBlock *block)
{
    put_block(mode, 1, transparent, x, y, block);
}

// ---- PCX pictures ----

static int count_row(int, const unsigned char *, int, void *)
{
    return 1;
}

int pcxgetinfo(const char *name, int *width, int *height, int *colours, RGB *palette)
{
    PcxFile pcx;
    int result = PCX_Open(name, &pcx);
    if (result != 1)
        return result;
    if (!pcx.has_palette) {
        result = PCX_ERR_PALETTE;
    } else {
        int rows = PCX_DecodeRows(&pcx, count_row, NULL);
        if (rows < 0)
            result = PCX_ERR_MEMORY;
        else if (rows < pcx.height)
            result = PCX_ERR_TRUNCATED;
    }
    if (result == 1) {
        if (width) *width = pcx.width;
        if (height) *height = pcx.height;
        if (colours) *colours = 1 << pcx.bits;
        if (palette) PCX_ReadPalette(&pcx, palette);
    }
    PCX_Close(&pcx);
    return result;
}

typedef struct {
    Screen screen;
    int mode, x, y;
} PcxTarget;

static int draw_row(int row, const unsigned char *pixels, int count, void *context)
{
    const PcxTarget *t = (const PcxTarget *)context;
    long long y = (long long)t->y + row;
    if (y >= t->screen.height)
        return 0;  // the rows below are off the screen too
    if (y < 0)
        return 1;
    long long first = t->x < 0 ? -(long long)t->x : 0;
    long long end = count;
    if (t->x + end > t->screen.width)
        end = t->screen.width - (long long)t->x;
    unsigned char *dst = t->screen.pixels + y * t->screen.width;
    for (long long i = first; i < end; i++)
        combine(dst + (t->x + i), t->mode, pixels[i]);
    return 1;
}

// Draws as much of the picture as the file holds; a picture without a
// palette is drawn all the same, pcxgetinfo being the place that judges it.
void pcxput(int mode, int x, int y, const char *name)
{
    PcxTarget target;
    if (!drawing_mode(mode) || !get_screen(&target.screen))
        return;
    PcxFile pcx;
    if (PCX_Open(name, &pcx) != 1)
        return;
    target.mode = mode;
    target.x = x;
    target.y = y;
    PCX_DecodeRows(&pcx, draw_row, &target);
    PCX_Close(&pcx);
}

// ---- The palette ----

static int colour_range(int first, int last)
{
    return first >= 0 && first <= last && last <= 255;
}

// Loads hardware colours first..last from rgb6 (three bytes a colour): half
// after the next retrace, the rest after the one after it.
static void load_dac_in_halves(int first, int last, const unsigned char *rgb6)
{
    int count = last - first + 1, half = (count + 1) / 2;
    I_WaitRetrace();
    I_SetDac(first, half, rgb6);
    I_WaitRetrace();
    if (count > half)
        I_SetDac(first + half, count - half, rgb6 + 3 * half);
}

static void put_rgb(unsigned char *rgb6, int r, int g, int b)
{
    rgb6[0] = (unsigned char)r;
    rgb6[1] = (unsigned char)g;
    rgb6[2] = (unsigned char)b;
}

void palset(RGB *palette, int first, int last)
{
    if (!palette || !colour_range(first, last))
        return;
    unsigned char rgb6[3 * 256];
    for (int i = first; i <= last; i++)
        put_rgb(rgb6 + 3 * (i - first), palette[i].r, palette[i].g, palette[i].b);
    load_dac_in_halves(first, last, rgb6);
}

void palget(RGB *palette, int first, int last)
{
    if (!palette || !colour_range(first, last))
        return;
    unsigned char rgb6[3 * 256];
    I_GetDac(first, last - first + 1, rgb6);
    for (int i = first; i <= last; i++) {
        const unsigned char *c = rgb6 + 3 * (i - first);
        palette[i].r = c[0];
        palette[i].g = c[1];
        palette[i].b = c[2];
    }
}

static int blend(int from, int to, int step)
{
    return from + (to - from) * step / 256;
}

// Steps outside 0..256 are held to the nearer end.
void palchgstep(RGB *from, RGB *to, int first, int last, int step)
{
    if (!from || !to || !colour_range(first, last))
        return;
    if (step < 0) step = 0;
    if (step > 256) step = 256;
    unsigned char rgb6[3 * 256];
    for (int i = first; i <= last; i++)
        put_rgb(rgb6 + 3 * (i - first), blend(from[i].r, to[i].r, step),
                blend(from[i].g, to[i].g, step), blend(from[i].b, to[i].b, step));
    load_dac_in_halves(first, last, rgb6);
}

// Any shift works, negative ones moving colours toward lower entries.
void palrotate(RGB *palette, int first, int last, int shift)
{
    if (!palette || !colour_range(first, last))
        return;
    int count = last - first + 1;
    int offset = ((shift % count) + count) % count;
    unsigned char rgb6[3 * 256];
    for (int k = 0; k < count; k++) {
        const RGB *c = &palette[first + k];
        put_rgb(rgb6 + 3 * ((k + offset) % count), c->r, c->g, c->b);
    }
    load_dac_in_halves(first, last, rgb6);
}

void sdelay(int count)
{
    for (int i = 0; i < count; i++)
        I_WaitRetrace();
}
