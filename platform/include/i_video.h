// The video card: BIOS modes, video memory, the DAC palette, blanking, and
// what the graphics kit needs to detect the hardware.
#ifndef I_VIDEO_H
#define I_VIDEO_H

enum {
    I_MODE_TEXT = 0x03,    // 80x25 text; shown as a black screen
    I_MODE_MCGA = 0x13,    // 320x200, 256 colours, 70 Hz
    I_MODE_SVGA640 = 0x101 // 640x480, 256 colours, 60 Hz
};

// Current BIOS video mode.
int I_GetVideoMode(void);

// Sets a BIOS video mode, clearing video memory and resetting nothing else.
// A mode the PC cannot show (0x13 with --no-vga; 0x101 with --no-svga or
// under 512 KB of video memory; any unknown number) leaves the mode as it was.
void I_SetVideoMode(int mode);

// The linear video memory of the current graphics mode (width*height bytes,
// row by row), and its size. Text mode has a 640x480 buffer that is never
// shown.
unsigned char *I_Screen(void);
int I_ScreenWidth(void);
int I_ScreenHeight(void);

// The DAC: 256 entries of three 6-bit components (0..63), stored as
// rgb6[3*i+0..2]. Values above 63 are masked to 6 bits, as the hardware does.
void I_SetDac(int first, int count, const unsigned char *rgb6);
void I_GetDac(int first, int count, unsigned char *rgb6);

// Blanks (0) or shows (1) the display; video memory stays usable.
void I_SetDisplayOn(int on);

// Hardware detection: nonzero when an SVGA chipset or VESA BIOS is found
// (zero with --no-svga), and the video memory in KB (--video-memory).
int I_SvgaPresent(void);
int I_VideoMemoryKB(void);

// The title shows the band of the six worms: worm w's picture covers
// width x height pixels from (first_x + w * step, top); the player's own
// worm in an online session is marked there, over the picture. Hidden when
// the title is left.
void I_ShowWormBand(int first_x, int step, int top, int width, int height);
void I_HideWormBand(void);

// Saves the screen as it is shown now: ".pcx" keeps palette indices exactly
// (8-bit version 5 RLE with the 256-colour palette), ".png" for people. A
// blanked display is saved black. Returns 0 on success.
int I_SaveScreenshot(const char *path);

#endif
