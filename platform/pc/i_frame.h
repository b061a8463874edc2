// Inside the PC: the frame as the display shows it (i_video.cpp), for
// backends, screenshots and the script. The game never includes this header.
#ifndef I_FRAME_H
#define I_FRAME_H

#include <stddef.h>
#include <stdint.h>

void video_init(void);
// Where the card's state lies (video memory, DAC, mode, blanking), for a
// snapshot; what the display was last shown is not part of it.
void video_state(void **at, size_t *bytes);
// The 0xAARRGGBB pixel of each of the 256 palette indices through a 6-bit
// DAC.
void video_palette(const unsigned char *dac6, uint32_t *argb);
// Converts palette indices to 0xAARRGGBB pixels through a 6-bit DAC.
void video_convert(const unsigned char *indices, int count, const unsigned char *dac6,
                   uint32_t *out);
// The frame as shown now: size and 0xAARRGGBB pixels (black when blanked
// or in text mode).
void video_shown_size(int *width, int *height);
void video_shown_frame(uint32_t *out);
// Palette indices and 6-bit DAC of the frame as shown now (indices kept when
// blanked; the DAC is then all black).
void video_shown_indices(const unsigned char **indices, const unsigned char **dac6);
// Boxes (in screen pixels) that cover every pixel whose shown colour may
// have changed since the last call, at most max (1 or more) of them; returns
// their count, 0 when nothing changed. A new mode, blanking, or many changed
// DAC entries give the whole screen.
struct VideoBox {
    int x, y, w, h;
};
int video_changed_boxes(VideoBox *boxes, int max);
// Converts the box of the frame as shown now into out (a whole frame's
// 0xAARRGGBB pixels, row by row; only the box is written).
void video_convert_box(int x, int y, int w, int h, uint32_t *out);

#endif
