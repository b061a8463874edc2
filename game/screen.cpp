// SCREEN: the play-screen picture "data.003" with its palette, and the 14
// segment pieces of the score digits cut from the sheet inside its field.
#include "screen.h"

#include <stdlib.h>

#include "error.h"
#include "i_sound.h"

char screen_file[9] = "data.003";
PaletteData pcx_pal;
int pcx_cols;
int pcx_xsize;
int pcx_ysize;
RasterBlock *horizontal_piece[7];
RasterBlock *vertical_piece[7];

// Piece sizes in bytes: a w by h block takes w*h + 4 bytes.
static const size_t HORIZONTAL_PIECE_BYTES = 25 * 6 + 4;
static const size_t VERTICAL_PIECE_BYTES = 6 * 23 + 4;

void load_screen(void)
{
    if (pcxgetinfo(screen_file, &pcx_xsize, &pcx_ysize, &pcx_cols, pcx_pal) != 1) return;
    I_SpeakerBeep(50000, 250);
    if (pcx_cols != 256) I_SpeakerBeep(1000, 1000);
    for (int i = 0; i < 256; i++) {
        pcx_pal[i].r >>= 2;
        pcx_pal[i].g >>= 2;
        pcx_pal[i].b >>= 2;
    }
    palset(pcx_pal, 0, 255);
    pcxput(SET, 0, 0, screen_file);
}

// A piece whose allocation fails stays null: nothing is copied into it, and
// the digits skip it when drawing.
static RasterBlock *cut_piece(size_t bytes, int x1, int y1, int x2, int y2)
{
    RasterBlock *piece = (RasterBlock *)malloc(bytes);
    if (piece == NULL) {
        error("malloc failed");
        return NULL;
    }
    if (!blkget(x1, y1, x2, y2, piece)) I_SpeakerBeep(5000, 200);
    return piece;
}

int cut_shapes(void)
{
    for (int i = 0; i < 7; i++)
        horizontal_piece[i] = cut_piece(HORIZONTAL_PIECE_BYTES, 25, 24 + 6 * i, 49, 29 + 6 * i);
    for (int i = 0; i < 7; i++)
        vertical_piece[i] = cut_piece(VERTICAL_PIECE_BYTES, 61 + 6 * i, 24, 66 + 6 * i, 46);
    return 1;
}
