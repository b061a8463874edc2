// PCX pictures: reading version 5 RLE files with one plane of 1, 2, 4 or 8
// bits per pixel and the 256-colour palette at the end of the file.
//
// The whole file is held in memory; decoding never reads outside it, never
// writes outside the row it delivers, and ends when the data does, so broken
// or hostile files are refused or drawn only as far as their data goes.
#ifndef PCX_H
#define PCX_H

#include "gkit.h"

typedef struct {
    unsigned char *bytes;   // the whole file
    long size;
    int width, height;      // in pixels, 1..65536
    int bits;               // bits per pixel: 1, 2, 4 or 8
    int bytes_per_line;     // stored bytes of one row, padding included
    long data_end;          // end of the RLE data: the palette marker or the file's end
    int has_palette;        // a 0x0C marker and 768 palette bytes end the file
} PcxFile;

// Reads the file and checks its header. Returns 1 when it is a PCX picture
// this reader can decode (pcx then owns the file's bytes until PCX_Close),
// 0 when the file cannot be opened or read or is not a regular file, or one
// of the negative PCX_ERR_* codes of gkit.h (nothing to close then).
int PCX_Open(const char *name, PcxFile *pcx);
void PCX_Close(PcxFile *pcx);

// Copies the 256-colour palette (8-bit components) from the file's end.
// Only for a file with has_palette set.
void PCX_ReadPalette(const PcxFile *pcx, RGB *palette);

// Called for each decoded row with its palette indices: count is the number
// of pixels the data held for that row (the width, except for the last row
// of truncated data). Returning 0 stops decoding.
typedef int (*PcxRowFunc)(int y, const unsigned char *pixels, int count, void *context);

// Decodes the picture row by row from the top. Runs may cross row ends; the
// padding bytes at the end of each row are never delivered as pixels.
// Returns the number of complete rows decoded (less than the height when the
// data ends early, or when row stopped it), or -1 when memory ran out.
int PCX_DecodeRows(const PcxFile *pcx, PcxRowFunc row, void *context);

#endif
