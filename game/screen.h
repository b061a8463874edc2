// SCREEN: the play-screen picture with its palette, and the segment pieces
// cut from it.
#ifndef SCREEN_H
#define SCREEN_H

#include "gkit.h"

extern char screen_file[9];
extern PaletteData pcx_pal;
extern int pcx_cols;
extern int pcx_xsize;
extern int pcx_ysize;
extern RasterBlock *horizontal_piece[7];
extern RasterBlock *vertical_piece[7];

void load_screen(void);
// Always returns 1, which the match loop ignores; the result is kept
// because the screen module's interface declares one.
int cut_shapes(void);

#endif
