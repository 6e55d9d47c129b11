// SPDX-License-Identifier: Apache-2.0
// The image transcoder's own pixel work: area-averaging scale-down,
// Floyd-Steinberg error diffusion to a few greys, and the BMP writer.  Pure
// C++ over 8-bit grey pixels; libvips only decodes (image.cpp).
#ifndef TARNWICK_IMAGES_BITMAP_H
#define TARNWICK_IMAGES_BITMAP_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace tarnwick_images {

// The size of the BMP written for a width x height image with `bits` bits
// per pixel and `colours` palette entries.
size_t bmp_file_size(int width, int height, int bits, int colours);

// The height that keeps the aspect of a source_width x source_height image
// at `width` pixels wide (at least 1).
int scaled_height(int source_width, int source_height, int width);

// Scales the grey image src (sw x sh, one byte a pixel, rows top to bottom)
// down to dw x dh (dw <= sw, dh <= sh): every output pixel is the mean of
// the source area it covers, partly covered source pixels counting by the
// part covered.  Returns dw * dh values in 0 .. 255.
std::vector<float> area_average(const uint8_t *src, int sw, int sh, int dw, int dh);

// Diffuses grey (w x h values in 0 .. 255) to `levels` evenly spaced greys
// (2, 4 or 16) with Floyd-Steinberg error diffusion, left to right, top to
// bottom.  Returns w * h palette indices, 0 black .. levels - 1 white.
std::vector<uint8_t> dither(std::vector<float> grey, int w, int h, int levels);

// Writes the BMP: BITMAPFILEHEADER and BITMAPINFOHEADER, uncompressed,
// bottom-up rows padded to 4 bytes, a palette of `levels` evenly spaced greys
// (black first), 1 bit per pixel for 2 levels and 4 bits for 4 or 16.
std::vector<uint8_t> write_bmp(const std::vector<uint8_t> &index, int w, int h, int levels);

// Bits per pixel in the file for a number of levels.
int bmp_bits(int levels);

}  // namespace tarnwick_images

#endif
