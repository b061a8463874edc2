// A small play screen for tests: a frame colour around the field, the 14
// segment pieces in solid colours with a transparent (colour 7) edge, and a
// palette whose entries all differ. A test writes the picture as "data.003"
// into a ScratchDir of its own, where the game then reads it.
#ifndef PLAY_SCREEN_FIXTURE_H
#define PLAY_SCREEN_FIXTURE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "game_heap.h"
#include "gkit.h"
#include "i_video.h"
#include "scratch_dir.h"
#include "screen.h"

static const int FIXTURE_FRAME_COLOUR = 60;

inline int fixture_horizontal_colour(int piece)
{
    return 100 + piece;
}

inline int fixture_vertical_colour(int piece)
{
    return 110 + piece;
}

// The 6-bit form of the fixture's palette entry.
inline RGB fixture_colour6(int entry)
{
    RGB c = {(unsigned char)(entry % 64), (unsigned char)((entry * 3 + 1) % 64),
             (unsigned char)((entry / 4) % 64)};
    return c;
}

// Draws the fixture picture on the screen (the 640x480 mode must be set).
inline void draw_play_screen_fixture(void)
{
    drwfillbox(SET, FIXTURE_FRAME_COLOUR, 0, 0, 639, 479);
    // The field shows a pattern that is neither free space nor a piece.
    drwfillbox(SET, 61, 10, 10, 551, 470);
    for (int i = 0; i < 7; i++) {
        drwfillbox(SET, fixture_horizontal_colour(i), 25, 24 + 6 * i, 49, 29 + 6 * i);
        drwline(SET, 7, 25, 24 + 6 * i, 25, 29 + 6 * i);  // transparent left column
        drwfillbox(SET, fixture_vertical_colour(i), 61 + 6 * i, 24, 66 + 6 * i, 46);
        drwline(SET, 7, 61 + 6 * i, 24, 66 + 6 * i, 24);  // transparent top row
    }
}

// Writes the fixture as "data.003" (through a PCX screenshot, which keeps the
// palette indices) and leaves the screen and the palette as they were drawn.
inline int write_play_screen_fixture(void)
{
    unsigned char dac[768];
    for (int i = 0; i < 256; i++) {
        RGB c = fixture_colour6(i);
        dac[3 * i] = c.r;
        dac[3 * i + 1] = c.g;
        dac[3 * i + 2] = c.b;
    }
    I_SetDac(0, 256, dac);
    draw_play_screen_fixture();
    if (I_SaveScreenshot("fixture.pcx") != 0) return -1;
    return rename("fixture.pcx", "data.003");
}

// Puts pieces of the fixture's colours into horizontal_piece and
// vertical_piece (as cut_shapes would from the fixture picture, with their
// top left pixel transparent); free_test_pieces releases them. Like the
// game's own, the pieces are blocks of the game's heap.
inline RasterBlock *solid_test_piece(int width, int height, int colour)
{
    RasterBlock *piece = (RasterBlock *)game_heap_malloc((size_t)width * height + 4);
    piece->width = (unsigned short)(width - 1);
    piece->height = (unsigned short)(height - 1);
    memset(piece->data, colour, (size_t)width * height);
    piece->data[0] = 7;
    return piece;
}

inline void install_test_pieces(void)
{
    for (int i = 0; i < 7; i++) {
        horizontal_piece[i] = solid_test_piece(25, 6, fixture_horizontal_colour(i));
        vertical_piece[i] = solid_test_piece(6, 23, fixture_vertical_colour(i));
    }
}

inline void free_test_pieces(void)
{
    for (int i = 0; i < 7; i++) {
        game_heap_free(horizontal_piece[i]);
        game_heap_free(vertical_piece[i]);
        horizontal_piece[i] = vertical_piece[i] = nullptr;
    }
}

#endif
