// The graphics kit: processor and SVGA detection, BIOS video modes, the
// 640x480x256 mode, points, lines, boxes, raster blocks and sprites, PCX
// pictures and the palette, on the PC's video memory.
#ifndef GKIT_H
#define GKIT_H

// Drawing modes.
enum { NO_ACTION = 0, SET = 1, XOR = 2, OR = 3, AND = 4 };

// Result of whichvga: a supported chipset or VESA BIOS, or UNKNOWN.
typedef enum { UNKNOWN = 0, VESA = 1 } VGAChipset;

// A rectangle of pixels. width and height are the column and row counts
// less one; data holds the pixels row by row. A w by h block takes w*h + 4
// bytes, allocated by the caller.
typedef struct {
    unsigned short width;
    unsigned short height;
    unsigned char data[];
} RasterBlock;

typedef struct {
    unsigned char r, g, b;
} RGB;

typedef RGB PaletteData[256];

int whichcpu(void);
VGAChipset whichvga(void);
int whichmem(void);
int videomodeget(void);
void videomodeset(int mode);
void res640(void);
void videooff(void);
void videoon(void);

void drwpoint(int mode, int colour, int x, int y);
int getpoint(int x, int y);
void drwline(int mode, int colour, int x1, int y1, int x2, int y2);
void drwbox(int mode, int colour, int x1, int y1, int x2, int y2);
void drwfillbox(int mode, int colour, int x1, int y1, int x2, int y2);

int blkget(int x1, int y1, int x2, int y2, RasterBlock *block);
void blkput(int mode, int x, int y, RasterBlock *block);
void spriteput(int mode, int transparent, int x, int y, RasterBlock *block);

// Results of pcxgetinfo: 1 for a readable picture, 0 when the file cannot be
// opened or read, a negative code for a malformed or unsupported one.
enum {
    PCX_OK = 1,
    PCX_UNOPENABLE = 0,
    PCX_ERR_NOT_PCX = -1,   // too short for a header, or no PCX marker
    PCX_ERR_VERSION = -2,   // not version 5
    PCX_ERR_ENCODING = -3,  // not RLE
    PCX_ERR_FORMAT = -4,    // not one plane of 1, 2, 4 or 8 bits per pixel
    PCX_ERR_SIZE = -5,      // inverted corners, or rows shorter than the width
    PCX_ERR_PALETTE = -6,   // no 256-colour palette at the end
    PCX_ERR_TRUNCATED = -7, // the pixel data ends before the last row
    PCX_ERR_MEMORY = -8,    // no memory to decode it
    PCX_ERR_FILE_SIZE = -9  // the file is far larger than any picture needs
};

int pcxgetinfo(const char *name, int *width, int *height, int *colours, RGB *palette);
void pcxput(int mode, int x, int y, const char *name);

void palset(RGB *palette, int first, int last);
void palget(RGB *palette, int first, int last);
void palchgstep(RGB *from, RGB *to, int first, int last, int step);
void palrotate(RGB *palette, int first, int last, int shift);

void sdelay(int count);

#endif
