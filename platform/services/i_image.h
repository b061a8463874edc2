// Inside the platform: the picture files screenshots are written in
// (i_image.cpp).
#ifndef I_IMAGE_H
#define I_IMAGE_H

#include <stdint.h>

int image_write_pcx(const char *path, int width, int height, const unsigned char *indices,
                    const unsigned char *dac6);
int image_write_png(const char *path, int width, int height, const uint32_t *argb);

#endif
