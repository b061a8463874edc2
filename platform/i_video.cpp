// The video card: one block of video memory, the BIOS modes that can be set
// on it, the 256-entry DAC with 6-bit components, and display blanking.
#include "i_video.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i_clock.h"
#include "i_frame.h"
#include "i_image.h"
#include "i_options.h"
#include "i_system.h"
#include "i_trace.h"

static const int MAX_W = 640, MAX_H = 480;

// Sized for the largest mode, 640×480; in MCGA only the first 320×200 bytes are used, with rows
// 320 bytes apart, so the row stride is always the current width.
static unsigned char vram[MAX_W * MAX_H];
static unsigned char dac[768];
// Never written, so it stays all zero; it is the DAC shown while the display is blanked or in text
// mode.
static unsigned char black_dac[768];
static int mode = I_MODE_TEXT;
static int width = MAX_W, height = MAX_H;
static int display_on = 1;

// What was last reported as shown, to tell what changed: the indices and
// the DAC in effect (black when blanked or in text mode).
static unsigned char shown_vram[MAX_W * MAX_H];
static unsigned char shown_dac[768];
// -1 matches no mode and no blanking state, so the first video_changed_box call after start-up or
// video_init reports the whole screen.
static int shown_mode = -1, shown_on = -1;

// The first sixteen DAC entries as a VGA BIOS loads them; the rest black.
static const unsigned char ega_colours[16][3] = {
    {0, 0, 0},   {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0}, {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// The retrace rate the timer uses in each mode: 60 Hz for the 640×480 mode, 70 Hz for the others.
static int mode_rate(int m)
{
    return m == I_MODE_SVGA640 ? 60 : 70;
}

void video_init(void)
{
    memset(vram, 0, sizeof vram);
    memset(dac, 0, sizeof dac);
    memcpy(dac, ega_colours, sizeof ega_colours);
    mode = I_MODE_TEXT;
    width = MAX_W;
    height = MAX_H;
    display_on = 1;
    shown_mode = shown_on = -1;
    // Restarts the retrace rate at text mode's 70 Hz; timer_set_rate does nothing if the rate is
    // already 70.
    timer_set_rate(mode_rate(mode));
}

int I_GetVideoMode(void)
{
    return mode;
}

static int mode_possible(int m)
{
    const MachineOptions &o = machine_options;
    switch (m) {
    case I_MODE_TEXT:
        return 1;
    case I_MODE_MCGA:
        return !o.no_vga;
    case I_MODE_SVGA640:
        // A 640×480 screen at one byte per pixel takes 307200 bytes, more than 256 KB, so this
        // mode needs at least 512 KB of video memory.
        return !o.no_svga && o.video_kb >= 512;
    default:
        return 0;
    }
}

void I_SetVideoMode(int m)
{
    // A mode the machine lacks leaves the mode, video memory and rate untouched, and nothing is
    // traced.
    if (!mode_possible(m))
        return;
    mode = m;
    width = m == I_MODE_MCGA ? 320 : MAX_W;
    height = m == I_MODE_MCGA ? 200 : MAX_H;
    // Setting a mode clears all of video memory but keeps the DAC as it was.
    memset(vram, 0, sizeof vram);
    timer_set_rate(mode_rate(m));
    I_Trace("video_mode", ",\"mode\":%d", m);
}

unsigned char *I_Screen(void)
{
    return vram;
}

int I_ScreenWidth(void)
{
    return width;
}

int I_ScreenHeight(void)
{
    return height;
}

void I_SetDac(int first, int count, const unsigned char *rgb6)
{
    // Entries past the table's end are skipped, not wrapped: first=255, count=2 gives offsets 765
    // to 770, and only 765 to 767 are written. Each value keeps only its low 6 bits.
    for (int i = 0; i < count * 3; i++) {
        int at = first * 3 + i;
        if (at >= 0 && at < 768)
            dac[at] = rgb6[i] & 63;
    }
}

void I_GetDac(int first, int count, unsigned char *rgb6)
{
    for (int i = 0; i < count * 3; i++) {
        int at = first * 3 + i;
        // Entries outside the table read as 0.
        rgb6[i] = at >= 0 && at < 768 ? dac[at] : 0;
    }
}

void I_SetDisplayOn(int on)
{
    // Any nonzero value counts as on, and only a real change is traced.
    on = on ? 1 : 0;
    if (on == display_on)
        return;
    display_on = on;
    I_Trace(on ? "display_on" : "display_off", "%s", "");
}

int I_DisplayOn(void)
{
    return display_on;
}

int I_SvgaPresent(void)
{
    return !machine_options.no_svga;
}

int I_VideoMemoryKB(void)
{
    return machine_options.video_kb;
}

// The 0xAARRGGBB pixel of each palette index through a 6-bit DAC.
static void dac_to_argb(const unsigned char *dac6, uint32_t *argb)
{
    for (int i = 0; i < 256; i++) {
        uint32_t r = dac6[3 * i] & 63, g = dac6[3 * i + 1] & 63, b = dac6[3 * i + 2] & 63;
        // Widens 6 bits to 8 by repeating the top bits at the bottom, so 63 becomes 255, 42
        // becomes 170 and 21 becomes 85.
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
    dac_to_argb(dac6, argb);
    convert_through(argb, indices, count, out);
}

void video_shown_indices(const unsigned char **indices, const unsigned char **dac6)
{
    // Stays all zero; with the black DAC every pixel is black.
    static unsigned char text_screen[MAX_W * MAX_H];
    // Text mode is shown as a black screen.
    *indices = mode == I_MODE_TEXT ? text_screen : vram;
    *dac6 = display_on && mode != I_MODE_TEXT ? dac : black_dac;
}

void video_shown_size(int *w, int *h)
{
    *w = width;
    *h = height;
}

void video_shown_frame(uint32_t *out)
{
    const unsigned char *indices, *dac6;
    video_shown_indices(&indices, &dac6);
    video_convert(indices, width * height, dac6, out);
}

// Widens the box to the first and last pixel of the row that hold a colour
// whose DAC entry changed.
static void box_recoloured(const unsigned char *row, int width, const int *recoloured, int count,
                           int *x0, int *x1)
{
    for (int k = 0; k < count; k++) {
        const unsigned char *first = (const unsigned char *)memchr(row, recoloured[k], width);
        if (!first)
            continue;
        const unsigned char *last = (const unsigned char *)memrchr(row, recoloured[k], width);
        *x0 = std::min(*x0, (int)(first - row));
        *x1 = std::max(*x1, (int)(last - row));
    }
}

// Widens the box to the first and last pixel of the row that differ from
// what was shown.
static void box_rewritten(const unsigned char *row, const unsigned char *was, int width, int *x0,
                          int *x1)
{
    // Checking first that the rows differ makes sure both scans below stop inside the row.
    if (!memcmp(row, was, width))
        return;
    int l = 0, r = width - 1;
    while (row[l] == was[l])
        l++;
    while (row[r] == was[r])
        r--;
    *x0 = std::min(*x0, l);
    *x1 = std::max(*x1, r);
}

int video_changed_box(int *x, int *y, int *w, int *h)
{
    const unsigned char *indices, *dac6;
    video_shown_indices(&indices, &dac6);
    int n = width * height;
    // A change of mode or blanking redraws everything.
    int full = shown_mode != mode || shown_on != display_on;
    // Colours whose DAC entry changed; past a few, everything is redrawn.
    int recoloured[8], count = 0;
    // Up to eight changed entries are tracked; a ninth forces a full redraw.
    for (int c = 0; c < 256 && !full; c++) {
        if (memcmp(dac6 + 3 * c, shown_dac + 3 * c, 3)) {
            if (count == 8)
                full = 1;
            else
                recoloured[count++] = c;
        }
    }
    // y0 stays -1 when no row changed, and the call then returns 0.
    int x0 = width, x1 = -1, y0 = -1, y1 = -1;
    if (full) {
        x0 = y0 = 0;
        x1 = width - 1;
        y1 = height - 1;
    } else {
        for (int row = 0; row < height; row++) {
            const unsigned char *line = indices + (size_t)row * width;
            int rl = width, rr = -1;
            box_rewritten(line, shown_vram + (size_t)row * width, width, &rl, &rr);
            box_recoloured(line, width, recoloured, count, &rl, &rr);
            if (rr < 0)
                continue;
            x0 = std::min(x0, rl);
            x1 = std::max(x1, rr);
            y0 = y0 < 0 ? row : y0;
            y1 = row;
        }
    }
    // The snapshot is taken on every call, so each call reports only what changed since the
    // previous one, and the caller must redraw the returned box before asking again.
    shown_mode = mode;
    shown_on = display_on;
    memcpy(shown_dac, dac6, sizeof shown_dac);
    // The snapshot uses the current width as its row stride; after a mode change the box is full
    // anyway, so the old stride never matters.
    memcpy(shown_vram, indices, n);
    if (y0 < 0)
        return 0;
    *x = x0;
    *y = y0;
    *w = x1 - x0 + 1;
    *h = y1 - y0 + 1;
    return 1;
}

// frame has the screen's own layout, rows width pixels apart, and the box must lie inside the
// screen, as video_changed_box gives it.
void video_convert_box(int x, int y, int w, int h, uint32_t *frame)
{
    const unsigned char *indices, *dac6;
    video_shown_indices(&indices, &dac6);
    uint32_t argb[256];
    dac_to_argb(dac6, argb);
    for (int row = y; row < y + h; row++) {
        size_t at = (size_t)row * width + x;
        convert_through(argb, indices + at, w, frame + at);
    }
}

static int has_suffix(const char *path, const char *suffix)
{
    size_t n = strlen(path), s = strlen(suffix);
    // Case is ignored, so "SHOT.PCX" counts as PCX.
    return n >= s && !strcasecmp(path + n - s, suffix);
}

int video_screenshot_format_known(const char *path)
{
    return has_suffix(path, ".pcx") || has_suffix(path, ".png");
}

int I_SaveScreenshot(const char *path)
{
    int ok;
    // PCX stores the palette indices and the DAC as they are; PNG gets pixels already converted
    // through the DAC. Both use what is shown, so text mode or a blanked display saves black.
    if (has_suffix(path, ".pcx")) {
        const unsigned char *indices, *dac6;
        video_shown_indices(&indices, &dac6);
        ok = image_write_pcx(path, width, height, indices, dac6);
    } else if (has_suffix(path, ".png")) {
        std::vector<uint32_t> argb((size_t)width * height);
        video_shown_frame(argb.data());
        ok = image_write_png(path, width, height, argb.data());
    } else {
        ok = 0;
    }
    I_Trace("screenshot", ",\"file\":%s,\"ok\":%s", system_json_string(path).c_str(),
            ok ? "true" : "false");
    // The attempt is traced whether or not it worked; an unknown suffix fails the same way as a
    // failed write.
    return ok ? 0 : -1;
}
