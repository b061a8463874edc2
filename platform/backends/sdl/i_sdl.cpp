// The SDL2 backend: a resizable window showing the screen scaled with its
// aspect kept, the machine's keys turned into keyboard controller bytes, the
// audio device (i_sdl_audio.cpp), sleeping between retraces without burning a
// core, and an orderly end when the display goes away.
#include "i_sdl.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i_clock.h"
#include "i_frame.h"
#include "i_gamepad.h"
#include "machine_keys.h"
#include "i_notice_font.h"
#include "i_qr_code.h"
#include "i_quit.h"
#include "i_sdl_audio.h"
#include "i_sdl_keynames.h"
#include "i_system.h"

static SDL_Window *window;
// The window's picture at its own size, in 0xAARRGGBB (or 0x00RRGGBB);
// changed parts are copied to the window surface.
static SDL_Surface *scaled;
// The screen's pixels in 0xAARRGGBB as last converted.
static std::vector<uint32_t> frame;
static uint64_t start_counter;
static int full_redraw;
// The connection to the X server broke: nothing may touch the display any
// more, not even to close the window.
static int display_lost;
// The lines shown over the picture; empty for none.
static std::string notice;
// The line along the picture's top edge; empty for none.
static std::string note;
// The player's own worm, marked over the picture while marked is set.
static int marked;
static WormMark mark;

static uint64_t real_ns(void)
{
    uint64_t ticks = SDL_GetPerformanceCounter() - start_counter;
    uint64_t freq = SDL_GetPerformanceFrequency();
    return ticks / freq * 1000000000ULL + (ticks % freq) * 1000000000ULL / freq;
}

static uint64_t sdl_now_ns(void)
{
    return real_ns();
}

// The window opens at about 90% of the desktop's usable area, 4:3 like the
// screen; it can be made no smaller than half the 640x480 screen.
static const int WINDOW_MIN_W = 320, WINDOW_MIN_H = 240;
static const int WINDOW_SHARE_PERCENT = 90;

static SDL_Rect opening_size(void)
{
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return {0, 0, 640, 480};
    int w = usable.w * WINDOW_SHARE_PERCENT / 100, h = usable.h * WINDOW_SHARE_PERCENT / 100;
    if (w * 3 > h * 4)
        w = h * 4 / 3;
    else
        h = w * 3 / 4;
    return {0, 0, std::max(w, WINDOW_MIN_W), std::max(h, WINDOW_MIN_H)};
}

// The window icon, from the data folder (the current directory); a data
// folder without it leaves the window manager's own.
static void set_window_icon(void)
{
    SDL_Surface *icon = SDL_LoadBMP("icon.bmp");
    if (!icon)
        return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

static int env_set(const char *name)
{
    const char *value = getenv(name);
    return value && *value;
}

// SDL falls back to drivers without a screen (offscreen, dummy) when there is
// no display; those count only when asked for by name in SDL_VIDEODRIVER.
static int display_reachable(void)
{
    return env_set("SDL_VIDEODRIVER") || env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
}

static int driver_has_screen(void)
{
    if (env_set("SDL_VIDEODRIVER"))
        return 1;
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

static void sdl_present(void);

// Xlib calls this when the connection to the X server breaks (the server
// ended, the user logged out). Had it returned, Xlib would end the process,
// and SDL's teardown would then wait on the dead connection for ever; so the
// game ends here, in the same orderly way as when the window is closed, with
// the display left alone.
static int end_on_lost_display(Display *display)
{
    display_lost = 1;
    fprintf(stderr, "kivo: the display %s was lost; the game ends\n", DisplayString(display));
    system_request_quit(1, "display_lost");
    system_serve_quit();
    // Already ending (the connection broke during the teardown): at once.
    I_Exit(1);
}

// Opens the window and the audio device; 0 when no display can be opened.
static int sdl_start(void)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Changed parts of the picture go straight to the display; a GPU-backed
    // framebuffer would upload and redraw the whole window for each of them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!display_reachable() || SDL_Init(SDL_INIT_VIDEO) != 0)
        return 0;
    if (!driver_has_screen()) {
        SDL_Quit();
        return 0;
    }
    SDL_Rect size = opening_size();
    window = SDL_CreateWindow("KIVO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                              size.h, SDL_WINDOW_RESIZABLE);
    if (!window) {
        SDL_Quit();
        return 0;
    }
    SDL_SetWindowMinimumSize(window, WINDOW_MIN_W, WINDOW_MIN_H);
    set_window_icon();
    if (!strcmp(SDL_GetCurrentVideoDriver(), "x11"))
        XSetIOErrorHandler(end_on_lost_display);
    start_counter = SDL_GetPerformanceCounter();
    sdl_audio_start();
    gamepad_init();
    full_redraw = 1;
    sdl_present();
    return 1;
}

static void sdl_shut_down(void)
{
    gamepad_shutdown();
    sdl_audio_stop();
    if (scaled)
        SDL_FreeSurface(scaled);
    scaled = nullptr;
    if (display_lost)
        return;
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
    SDL_Quit();
}

// The 4:3 area of a W x H window that shows the screen, centred, as large
// as fits.
static SDL_Rect picture_area(int W, int H)
{
    SDL_Rect r;
    if ((int64_t)W * 3 >= (int64_t)H * 4) {
        r.h = H;
        r.w = H * 4 / 3;
    } else {
        r.w = W;
        r.h = W * 3 / 4;
    }
    r.x = (W - r.w) / 2;
    r.y = (H - r.h) / 2;
    return r;
}

// Scales the source box into the picture area of `scaled` (nearest pixel)
// and returns the window rectangle it covers. Window rows that show the
// same source row are scaled once and copied.
static SDL_Rect scale_box(const VideoBox &box, int w, int h, SDL_Rect area)
{
    // Window columns dx whose source column (dx * w / area.w) lies in the box.
    int dx0 = (box.x * area.w + w - 1) / w;
    int dx1 = ((box.x + box.w) * area.w + w - 1) / w;
    int dy0 = (box.y * area.h + h - 1) / h;
    int dy1 = ((box.y + box.h) * area.h + h - 1) / h;
    // Source column of each window column, worked out once per size.
    static std::vector<int> column;
    static int column_w, column_area_w;
    if (column_w != w || column_area_w != area.w) {
        column.resize(area.w);
        for (int dx = 0; dx < area.w; dx++)
            column[dx] = dx * w / area.w;
        column_w = w;
        column_area_w = area.w;
    }
    const uint32_t *scaled_row = nullptr;
    for (int dy = dy0; dy < dy1; dy++) {
        uint32_t *dst = (uint32_t *)((char *)scaled->pixels + (size_t)(area.y + dy) * scaled->pitch) +
                        area.x;
        int sy = dy * h / area.h;
        if (dy > dy0 && (dy - 1) * h / area.h == sy) {
            memcpy(dst + dx0, scaled_row + dx0, (size_t)(dx1 - dx0) * sizeof *dst);
            continue;
        }
        const uint32_t *src = &frame[(size_t)sy * w];
        for (int dx = dx0; dx < dx1; dx++)
            dst[dx] = src[column[dx]];
        scaled_row = dst;
    }
    SDL_Rect r = {area.x + dx0, area.y + dy0, dx1 - dx0, dy1 - dy0};
    return r;
}

// The window surface's own format where it lays pixels out as 0x..RRGGBB
// (as the X11 display does), so that the copy to it is a plain copy;
// otherwise 0xAARRGGBB, converted by the copy.
static Uint32 scaled_format(const SDL_Surface *surface)
{
    Uint32 format = surface->format->format;
    return format == SDL_PIXELFORMAT_RGB888 ? format : (Uint32)SDL_PIXELFORMAT_ARGB8888;
}

// Colours of the notice and the note: a dark box, light letters.
static Uint32 box_colour(const SDL_Surface *surface)
{
    return SDL_MapRGB(surface->format, 20, 20, 36);
}

static Uint32 ink_colour(const SDL_Surface *surface)
{
    return SDL_MapRGB(surface->format, 232, 232, 232);
}

// One line of text in the notice font with its top left at (x, y), each
// glyph pixel scale x scale; characters the font lacks show as '?'.
static void draw_text(SDL_Surface *surface, const std::string &line, int x, int y, int scale)
{
    Uint32 ink = ink_colour(surface);
    for (size_t col = 0; col < line.size(); col++) {
        int code = (unsigned char)line[col];
        if (code < NOTICE_FIRST || code > NOTICE_LAST)
            code = '?';
        const unsigned char *glyph = NOTICE_FONT[code - NOTICE_FIRST];
        int gx = x + (int)col * NOTICE_GLYPH_W * scale;
        for (int row = 0; row < NOTICE_GLYPH_H; row++)
            for (int bit = 0; bit < NOTICE_GLYPH_W; bit++)
                if (glyph[row] >> (NOTICE_GLYPH_W - 1 - bit) & 1) {
                    SDL_Rect dot = {gx + bit * scale, y + row * scale, scale, scale};
                    SDL_FillRect(surface, &dot, ink);
                }
    }
}

// The first line of the notice that holds a link (http:// or https://)
// and nothing else but blanks; empty for none.
static std::string notice_link(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        std::string word = line.substr(start, line.find_last_not_of(' ') + 1 - start);
        if ((!word.compare(0, 7, "http://") || !word.compare(0, 8, "https://")) &&
            word.find(' ') == std::string::npos)
            return word;
    }
    return "";
}

// Glyph pixels of a QR code's module on a notice, and its quiet zone in
// modules.
static const int QR_MODULE = 2, QR_QUIET = 4;

// The QR code of a notice's link, its dark modules black on white with the
// quiet zone around them, at (x, y) in the window.
static void draw_qr_code(SDL_Surface *surface, const std::vector<unsigned char> &modules, int width,
                         int x, int y, int scale)
{
    int unit = QR_MODULE * scale, whole = (width + 2 * QR_QUIET) * unit;
    SDL_Rect paper = {x, y, whole, whole};
    SDL_FillRect(surface, &paper, SDL_MapRGB(surface->format, 255, 255, 255));
    Uint32 dark = SDL_MapRGB(surface->format, 0, 0, 0);
    for (int row = 0; row < width; row++)
        for (int col = 0; col < width; col++)
            if (modules[(size_t)row * width + col]) {
                SDL_Rect dot = {x + (col + QR_QUIET) * unit, y + (row + QR_QUIET) * unit, unit, unit};
                SDL_FillRect(surface, &dot, dark);
            }
}

// The notice's lines in a dark box in the middle of the window, in the
// menu font as large as fits (at most four times); a link on a line of its
// own is shown beside them as a QR code too, so a phone opens it by its
// camera.
static void draw_notice(SDL_Surface *surface)
{
    std::vector<std::string> lines;
    size_t start = 0, columns = 0;
    for (size_t end; (end = notice.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(notice.substr(start, end - start));
    lines.push_back(notice.substr(start));
    for (const std::string &line : lines)
        columns = std::max(columns, line.size());
    // The code is made again only for another link (a notice is drawn over
    // every new picture).
    static std::string qr_link;
    static std::vector<unsigned char> modules;
    static int qr_width;
    std::string link = notice_link(lines);
    if (link != qr_link) {
        qr_link = link;
        qr_width = link.empty() ? 0 : qr_code_of(link, &modules);
    }
    // In glyph pixels: a glyph's width of margin, lines two pixels apart;
    // the QR code a glyph's width right of the text.
    const int line_h = NOTICE_GLYPH_H + 2;
    int text_w = (int)(columns + 2) * NOTICE_GLYPH_W;
    int qr_side = qr_width ? (qr_width + 2 * QR_QUIET) * QR_MODULE : 0;
    int box_w = text_w + (qr_width ? qr_side + NOTICE_GLYPH_W : 0);
    int box_h = std::max((int)lines.size() * line_h, qr_side) + 2 * NOTICE_GLYPH_H;
    int scale = std::min(surface->w * 9 / 10 / box_w, surface->h * 9 / 10 / box_h);
    scale = std::max(1, std::min(scale, 4));
    SDL_Rect box = {(surface->w - box_w * scale) / 2, (surface->h - box_h * scale) / 2,
                    box_w * scale, box_h * scale};
    SDL_FillRect(surface, &box, box_colour(surface));
    if (qr_width)
        draw_qr_code(surface, modules, qr_width, box.x + text_w * scale,
                     box.y + (box_h - qr_side) / 2 * scale, scale);
    int text_top = box.y + (box_h - (int)lines.size() * line_h - 2 * NOTICE_GLYPH_H) / 2 * scale;
    for (size_t row = 0; row < lines.size(); row++)
        draw_text(surface, lines[row], box.x + NOTICE_GLYPH_W * scale,
                  text_top + (NOTICE_GLYPH_H + (int)row * line_h) * scale, scale);
}

// The note's strip: across the top of the picture, one line of text in
// the notice font at a size that follows the picture's (a 480 row picture
// gets glyphs twice their size), smaller where the line would not fit.
static SDL_Rect note_strip(SDL_Rect area, int *scale)
{
    int columns = (int)note.size() + 2;
    *scale = std::max(1, std::min(area.h / 240, area.w / (columns * NOTICE_GLYPH_W)));
    int h = (NOTICE_GLYPH_H + 4) * *scale;
    return {area.x, area.y, area.w, h};
}

static void draw_note(SDL_Surface *surface, SDL_Rect strip, int scale)
{
    SDL_FillRect(surface, &strip, box_colour(surface));
    int text_w = (int)note.size() * NOTICE_GLYPH_W * scale;
    draw_text(surface, note, strip.x + (strip.w - text_w) / 2, strip.y + 2 * scale, scale);
}

// The mark of the player's own worm: "YOU" on a bar of the worm's colour
// over the foot of its picture, where a worm in the game says "READY".
// Returns the window rectangle it covers.
static SDL_Rect draw_mark(SDL_Surface *surface, SDL_Rect area)
{
    int w, h;
    video_shown_size(&w, &h);
    int x0 = mark.x + 6, y0 = mark.y + mark.h - 18, x1 = mark.x + mark.w - 6, y1 = y0 + 12;
    SDL_Rect bar = {area.x + x0 * area.w / w, area.y + y0 * area.h / h,
                    (x1 - x0) * area.w / w, (y1 - y0) * area.h / h};
    SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, mark.r, mark.g, mark.b));
    static const char LABEL[] = "YOU";
    int scale = std::max(1, area.h / h);
    int text_w = (int)(sizeof LABEL - 1) * NOTICE_GLYPH_W * scale;
    int gx = bar.x + (bar.w - text_w) / 2, gy = bar.y + (bar.h - NOTICE_GLYPH_H * scale) / 2;
    Uint32 ink = SDL_MapRGB(surface->format, 16, 16, 16);
    for (const char *c = LABEL; *c; c++, gx += NOTICE_GLYPH_W * scale) {
        const unsigned char *glyph = NOTICE_FONT[*c - NOTICE_FIRST];
        for (int y = 0; y < NOTICE_GLYPH_H; y++)
            for (int x = 0; x < NOTICE_GLYPH_W; x++)
                if (glyph[y] >> (NOTICE_GLYPH_W - 1 - x) & 1) {
                    SDL_Rect dot = {gx + x * scale, gy + y * scale, scale, scale};
                    SDL_FillRect(surface, &dot, ink);
                }
    }
    return bar;
}

// Shows what changed of the screen since the last present: only the boxes
// of changed pixels are converted through the palette, scaled and handed to
// the display.
static void sdl_present(void)
{
    if (!window || display_lost)
        return;
    static const int MAX_BOXES = 16;
    VideoBox boxes[MAX_BOXES];
    int count = video_changed_boxes(boxes, MAX_BOXES);
    if (!count && !full_redraw)
        return;
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (!surface)
        return;
    if (!scaled || scaled->w != surface->w || scaled->h != surface->h) {
        if (scaled)
            SDL_FreeSurface(scaled);
        scaled = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                scaled_format(surface));
        if (!scaled)
            return;
        // The pixels replace what the window shows; they are not blended.
        SDL_SetSurfaceBlendMode(scaled, SDL_BLENDMODE_NONE);
        full_redraw = 1;
    }
    int w, h;
    video_shown_size(&w, &h);
    frame.resize((size_t)w * h);
    if (full_redraw) {
        boxes[0] = {0, 0, w, h};
        count = 1;
        SDL_FillRect(scaled, nullptr, 0xFF000000u);
    }
    SDL_Rect rects[MAX_BOXES + 2]; // and the note's strip, and the mark
    SDL_Rect area = picture_area(scaled->w, scaled->h);
    for (int i = 0; i < count; i++) {
        video_convert_box(boxes[i].x, boxes[i].y, boxes[i].w, boxes[i].h, frame.data());
        rects[i] = scale_box(boxes[i], w, h, area);
    }
    if (full_redraw) {
        rects[0] = {0, 0, scaled->w, scaled->h};
        count = 1;
    }
    for (int i = 0; i < count; i++)
        SDL_BlitSurface(scaled, &rects[i], surface, &rects[i]);
    // The note is drawn again where the picture under it was.
    if (!note.empty()) {
        int scale;
        SDL_Rect strip = note_strip(area, &scale), under;
        int covered = 0;
        for (int i = 0; i < count; i++)
            covered |= SDL_IntersectRect(&rects[i], &strip, &under);
        if (covered) {
            draw_note(surface, strip, scale);
            rects[count++] = strip;
        }
    }
    if (marked)
        rects[count++] = draw_mark(surface, area);
    if (!notice.empty()) {
        draw_notice(surface);
        rects[0] = {0, 0, surface->w, surface->h};
        count = 1;
    }
    SDL_UpdateWindowSurfaceRects(window, rects, count);
    // A notice is drawn again over each new picture.
    full_redraw = !notice.empty();
}

// A note shown or taken away redraws the whole picture: the strip of the
// one before must give way to the picture.
static void sdl_show_note(const char *text)
{
    std::string next = text ? text : "";
    if (next == note)
        return;
    note = next;
    full_redraw = 1;
    sdl_present();
}

static void toggle_fullscreen(void)
{
    Uint32 flags = SDL_GetWindowFlags(window);
    SDL_SetWindowFullscreen(window, flags & SDL_WINDOW_FULLSCREEN_DESKTOP
                                        ? 0
                                        : SDL_WINDOW_FULLSCREEN_DESKTOP);
    full_redraw = 1;
}

// The mouse pointer is hidden in full screen, and in the window once it has
// rested over the picture for a while; moving it shows it again.
static const uint64_t POINTER_REST_NS = 1500000000ULL;
static uint64_t pointer_moved_ns;

static int pointer_over_picture(void)
{
    if (SDL_GetMouseFocus() != window)
        return 0;
    int x, y, w, h;
    SDL_GetMouseState(&x, &y);
    SDL_GetWindowSize(window, &w, &h);
    SDL_Rect area = picture_area(w, h);
    SDL_Point at = {x, y};
    return SDL_PointInRect(&at, &area);
}

static void show_or_hide_pointer(void)
{
    int full_screen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    int resting = real_ns() - pointer_moved_ns >= POINTER_REST_NS;
    int hide = full_screen || (resting && pointer_over_picture());
    if (hide != (SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE))
        SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

static void handle_event(const SDL_Event &ev)
{
    switch (ev.type) {
    case SDL_QUIT:
        system_request_quit(0, "window");
        break;
    case SDL_KEYDOWN:
        if (ev.key.repeat)
            break;
        // Alt+Enter is the window's: the Enter goes to the game neither down
        // nor up (an Enter that is not held is never released to it); Alt
        // does, since a worm may steer with it.
        if (ev.key.keysym.scancode == SDL_SCANCODE_RETURN && (ev.key.keysym.mod & KMOD_ALT)) {
            toggle_fullscreen();
            break;
        }
        machine_key_change(ev.key.keysym.scancode, 1);
        break;
    case SDL_KEYUP:
        machine_key_change(ev.key.keysym.scancode, 0);
        break;
    case SDL_MOUSEMOTION:
        pointer_moved_ns = real_ns();
        break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            machine_keys_release();
        else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            full_redraw = 1;
        break;
    default:
        gamepad_handle_event(ev);
        break;
    }
}

// Keys and quit requests reach the game only at retrace boundaries, so
// events need not wake the wait early: it sleeps to the target in one go and
// then serves what came meanwhile (a window close is seen within one
// retrace): one wake-up a retrace and one look at the display's events.
static uint64_t sdl_wait_until(uint64_t target_ns)
{
    uint64_t now = real_ns();
    while (now < target_ns) {
        uint64_t wait = target_ns - now;
        struct timespec ts = {(time_t)(wait / 1000000000ULL), (long)(wait % 1000000000ULL)};
        nanosleep(&ts, nullptr);
        now = real_ns();
    }
    SDL_Event ev;
    while (!display_lost && SDL_PollEvent(&ev))
        handle_event(ev);
    if (!display_lost)
        show_or_hide_pointer();
    return now;
}

static void sdl_play_audio_to(uint64_t ns)
{
    sdl_audio_play_to(ns);
}

static void sdl_retrace_passed(uint64_t, uint64_t)
{
}

// The window's title shows the status after the game's name.
static void sdl_show_status(const char *status)
{
    if (!window || display_lost)
        return;
    std::string title = status ? std::string("KIVO - ") + status : std::string("KIVO");
    SDL_SetWindowTitle(window, title.c_str());
}

static void sdl_show_notice(const char *text, int hold_seconds)
{
    std::string next = text ? text : "";
    if (next != notice) {
        notice = next;
        full_redraw = 1;
        sdl_present();
    }
    if (!hold_seconds || notice.empty() || !window || display_lost)
        return;
    // Keys pressed before the notice came do not end it.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    uint64_t until = real_ns() + (uint64_t)hold_seconds * 1000000000ULL;
    SDL_Event ev;
    while (real_ns() < until && !display_lost) {
        if (!SDL_WaitEventTimeout(&ev, 100))
            continue;
        if ((ev.type == SDL_KEYDOWN && !ev.key.repeat) || ev.type == SDL_QUIT)
            break;
        if (ev.type == SDL_WINDOWEVENT)
            sdl_present();
    }
    notice.clear();
    full_redraw = 1;
    sdl_present();
}

static void sdl_mark_worm(const WormMark *m)
{
    if (marked == (m != nullptr) && (!m || !memcmp(m, &mark, sizeof mark)))
        return;
    marked = m != nullptr;
    if (m)
        mark = *m;
    // Drawn with the next picture shown (none while a joining machine
    // replays the session so far).
    full_redraw = 1;
}

const Backend sdl_backend = {
    sdl_start,         timer_machine_ticks_of_day, sdl_now_ns,  sdl_wait_until,
    sdl_play_audio_to, sdl_retrace_passed,      sdl_present, sdl_shut_down,
    sdl_layout_key_name,
    sdl_show_status,   sdl_show_notice,         sdl_show_note,
    sdl_mark_worm,
};
