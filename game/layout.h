// The play and title screens' layout and colours that the game, its tests
// and the data generator (tools/kivogen, which restates them; a test holds it
// to these) share.
#ifndef LAYOUT_H
#define LAYOUT_H

// Trail colour of worm w: the first palette entry of its block of four.
static const short WORM_COLOURS[6] = {16, 20, 24, 30, 32, 36};

// The play field, corners included.
static const int FIELD_LEFT = 10;
static const int FIELD_TOP = 10;
static const int FIELD_RIGHT = 551;
static const int FIELD_BOTTOM = 470;

// Height of one worm's row in the score column.
static const int SCORE_ROW_HEIGHT = 74;

// Lit segments of each digit. Segments: 0 top, 1 upper left, 2 upper right,
// 3 middle, 4 lower left, 5 lower right, 6 bottom.
static const int DIGIT_SEGMENTS[10][7] = {
    {1, 1, 1, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0}, {1, 0, 1, 1, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 1},
    {0, 1, 1, 1, 0, 1, 0}, {1, 1, 0, 1, 0, 1, 1}, {1, 1, 0, 1, 1, 1, 1}, {1, 0, 1, 0, 0, 1, 0},
    {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1},
};

// Where each segment's piece goes in the tens digit of row 0: horizontal or
// not, and its top left corner.
struct segment_place {
    int horizontal;
    int x;
    int y;
};

static const segment_place SEGMENT_PLACES[7] = {
    {1, 568, 16}, {0, 564, 20}, {0, 591, 20}, {1, 568, 41}, {0, 564, 45}, {0, 591, 45}, {1, 568, 66},
};

// The title screen's worm row: picture w at (WORM_STEP * w + WORM_X0,
// WORM_Y), WORM_W by WORM_H pixels. The title picture holds the enabled
// worm's picture at worm 0's place and the disabled one's at worm 1's.
static const int WORM_X0 = 52;
static const int WORM_STEP = 89;
static const int WORM_Y = 180;
static const int WORM_W = 81;
static const int WORM_H = 95;
static const int OFF_WORM_X = WORM_X0 + WORM_STEP;

// Tops of the two rows of key names above the worms (left key, right key).
static const int KEYL_Y = 138;
static const int KEYR_Y = 158;

// Top of the message area, which runs to the bottom of the screen.
static const int MESS_TOP = 284;

// The font sheet: glyphs of the codes FIRST_GLYPH..LAST_GLYPH in square
// cells of GLYPH_SIZE pixels, row by row across the 640-pixel sheet.
static const int GLYPH_SIZE = 16;
static const int FIRST_GLYPH = 32;
static const int LAST_GLYPH = 122;

#endif
