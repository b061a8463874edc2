// SEGMENT: every worm's score as two seven-segment digits in its row of the
// score column, drawn from the segment pieces of the play screen.
#include "segment.h"

#include <stddef.h>
#include <string.h>

#include "gkit.h"
#include "layout.h"
#include "screen.h"

int digit[10][7];

static const int UNLIT_PIECE = 6;
static const int TRANSPARENT_COLOUR = 7;
static const int UNITS_SHIFT = 35;

void setup_seg(void)
{
    memcpy(digit, DIGIT_SEGMENTS, sizeof digit);
}

int on(int number, int segment)
{
    return digit[number][segment] == 1;
}

static void draw_segment(int segment, int piece_no, int x_shift, int y_offset)
{
    const segment_place *place = &SEGMENT_PLACES[segment];
    RasterBlock *piece = place->horizontal ? horizontal_piece[piece_no] : vertical_piece[piece_no];
    if (piece == NULL) return;  // its allocation failed when the pieces were cut
    spriteput(SET, TRANSPARENT_COLOUR, place->x + x_shift, place->y + y_offset, piece);
}

static void draw_digit(int number, int player_no, int x_shift, int y_offset)
{
    for (int segment = 0; segment < 7; segment++)
        draw_segment(segment, on(number, segment) ? player_no : UNLIT_PIECE, x_shift, y_offset);
}

void draw_number(int color, int score, int player_no)
{
    (void)color;  // kept for the interface; the piece of the worm's row gives the colour
    int y_offset = SCORE_ROW_HEIGHT * player_no;
    if (score < 0) {
        draw_blank(UNITS_SHIFT, y_offset);
        return;
    }
    // Two places only: a score of 100 or more stands at 99 (gap points can
    // lift a score past 99 before the round ends).
    if (score > 99) score = 99;
    draw_digit(score / 10, player_no, 0, y_offset);
    draw_digit(score % 10, player_no, UNITS_SHIFT, y_offset);
}

void draw_blank(int x_offset, int y_offset)
{
    for (int segment = 0; segment < 7; segment++) draw_segment(segment, UNLIT_PIECE, 0, y_offset);
    for (int segment = 0; segment < 7; segment++) draw_segment(segment, UNLIT_PIECE, x_offset, y_offset);
}
