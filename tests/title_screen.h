// The front-end screen as tests look at it: the font sheet and the title
// picture as the game reads them, text composed from the sheet's glyphs,
// and the cursor frames and worm pictures of the title's layout. Screens are
// read from the headless PC's video memory (a screenshot in .pcx is put
// there with pcxput first).
#ifndef TITLE_SCREEN_H
#define TITLE_SCREEN_H

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gkit.h"
#include "i_video.h"
#include "layout.h"
#include "test_pc.h"
#include "title.h"

typedef std::vector<unsigned char> Pixels;

// Left edge of worm w's picture, and the bottom rows of the worm pictures
// and of the key names.
inline int worm_left(int w)
{
    return WORM_STEP * w + WORM_X0;
}
static const int WORM_BOTTOM = WORM_Y + WORM_H - 1;
static const int KEY_NAMES_BOTTOM = KEYR_Y + GLYPH_SIZE - 1;

inline Pixels screen_now(void)
{
    return Pixels(I_Screen(), I_Screen() + 640 * 480);
}

// A picture drawn alone on a cleared 640x480 screen, read back.
inline Pixels picture(const char *file)
{
    test_pc_reset(I_MODE_SVGA640);
    pcxput(SET, 0, 0, file);
    return screen_now();
}

inline const Pixels &font_sheet(void)
{
    static const Pixels sheet = picture(FONT_FILE);
    return sheet;
}

inline const Pixels &title_picture(void)
{
    static const Pixels title = picture(TITLE_FILE);
    return title;
}

// Saves what the screen shows beside the test's name, for a person to look at
// when a comparison failed.
inline std::string save_actual(void)
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("/tmp/") + info->test_suite_name() + "-" + info->name() + ".pcx";
    // Shown through the title's palette, so that a person can read it.
    int w, h, colours;
    RGB palette[256];
    unsigned char dac[768];
    pcxgetinfo(TITLE_FILE, &w, &h, &colours, palette);
    for (int i = 0; i < 256; i++) {
        dac[3 * i] = palette[i].r / 4;
        dac[3 * i + 1] = palette[i].g / 4;
        dac[3 * i + 2] = palette[i].b / 4;
    }
    I_SetDac(0, 256, dac);
    I_SaveScreenshot(name.c_str());
    return "actual screen saved as " + name;
}

// Writes the glyph cell of ch, as the font sheet holds it, into an expected
// screen.
inline void paste_glyph(Pixels &screen, char ch, int x, int y)
{
    int code = (unsigned char)ch;
    int sx = 16 * ((code - 32) % 40), sy = 16 * ((code - 32) / 40);
    for (int row = 0; row < 16; row++)
        for (int col = 0; col < 16; col++)
            if (x + col >= 0 && x + col < 640)
                screen[(y + row) * 640 + x + col] = font_sheet()[(sy + row) * 640 + sx + col];
}

inline void paste_text(Pixels &screen, const std::string &text, int x, int y)
{
    for (char ch : text) {
        paste_glyph(screen, ch, x, y);
        x += 16;
    }
}

// Number of pixels in the rectangle (both corners included) that differ
// between two screens; `where` tells the first of them.
inline int differences(const Pixels &a, const Pixels &b, int x1, int y1, int x2, int y2,
                       std::string *where = nullptr)
{
    int n = 0;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            if (a[y * 640 + x] != b[y * 640 + x] && n++ == 0 && where)
                *where = "first at (" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                         std::to_string(a[y * 640 + x]) + " instead of " + std::to_string(b[y * 640 + x]);
    return n;
}

// The text as the screen must show it, centred on a row of colour 0.
inline void expect_centred_text(const std::string &text, int y)
{
    Pixels now = screen_now();
    Pixels expected = now;
    std::fill(expected.begin() + y * 640, expected.begin() + (y + 16) * 640, 0);
    paste_text(expected, text, 320 - 8 * (int)text.size(), y);
    EXPECT_EQ(differences(now, expected, 0, y, 639, y + 15), 0) << "\"" << text << "\" at y " << y;
}

// The strip of key names shows the title's own background with the names
// given, each pair {worm, {left name, right name}} centred above its worm,
// pasted in the order given.
inline void expect_key_names(
    const std::vector<std::pair<int, std::pair<std::string, std::string>>> &names)
{
    Pixels expected = title_picture();
    for (const auto &n : names) {
        int centre = worm_left(n.first) + WORM_W / 2;
        paste_text(expected, n.second.first, centre - 8 * (int)n.second.first.size(), KEYL_Y);
        paste_text(expected, n.second.second, centre - 8 * (int)n.second.second.size(), KEYR_Y);
    }
    EXPECT_EQ(differences(screen_now(), expected, 0, KEYL_Y, 639, KEY_NAMES_BOTTOM), 0) << save_actual();
}

// Expected menu text for the whole message area: title and lines centred on
// colour 0. The menu cursor's outlines are taken out of `now`.
inline Pixels expected_menu(Pixels &now, const char *title, const std::vector<const char *> &lines)
{
    Pixels expected(640 * 480, 0);
    paste_text(expected, title, 320 - 8 * (int)strlen(title), 294);
    for (size_t i = 0; i < lines.size(); i++)
        paste_text(expected, lines[i], 320 - 8 * (int)strlen(lines[i]), 344 + 20 * (int)i);
    for (int y = 342; y < 480; y++)
        for (int x = 100; x <= 540; x++)
            if (now[y * 640 + x] == 8)
                now[y * 640 + x] = expected[y * 640 + x];
    return expected;
}

// Whether the three-pixel cursor frame of colour 10 surrounds worm w.
inline bool cursor_frame_on(int w)
{
    int x1 = worm_left(w), x2 = x1 + WORM_W - 1;
    for (int k = 0; k < 3; k++)
        for (int x = x1 + k; x <= x2 - k; x++)
            if (getpoint(x, WORM_Y + k) != 10 || getpoint(x, WORM_BOTTOM - k) != 10)
                return false;
    for (int k = 0; k < 3; k++)
        for (int y = WORM_Y + k; y <= WORM_BOTTOM - k; y++)
            if (getpoint(x1 + k, y) != 10 || getpoint(x2 - k, y) != 10)
                return false;
    return true;
}

// Whether the two outlines of the menu cursor (colour 8) surround line i.
inline bool menu_cursor_on(int line)
{
    int y1 = 342 + 20 * (line - 1);
    for (int x = 100; x <= 540; x++)
        if (getpoint(x, y1) != 8 || getpoint(x, y1 + 18) != 8)
            return false;
    for (int x = 101; x <= 539; x++)
        if (getpoint(x, y1 + 1) != 8 || getpoint(x, y1 + 17) != 8)
            return false;
    return true;
}

// A worm's picture as the title picture holds it (enabled at worm 0's place,
// disabled at worm 1's), with colours 16..19 turned into worm w's four.
inline Pixels worm_picture(bool enabled, int w)
{
    Pixels out;
    int x0 = enabled ? WORM_X0 : OFF_WORM_X;
    for (int y = WORM_Y; y <= WORM_BOTTOM; y++)
        for (int x = x0; x < x0 + WORM_W; x++) {
            int c = title_picture()[y * 640 + x];
            out.push_back((unsigned char)(c >= 16 && c <= 19 ? c + 4 * w : c));
        }
    return out;
}

inline Pixels worm_on_screen(int w)
{
    Pixels out;
    for (int y = WORM_Y; y <= WORM_BOTTOM; y++)
        for (int x = worm_left(w); x < worm_left(w) + WORM_W; x++)
            out.push_back((unsigned char)getpoint(x, y));
    return out;
}

#endif
