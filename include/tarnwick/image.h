// SPDX-License-Identifier: Apache-2.0
/* tarnwick image transcoder: turns a GIF, JPEG or PNG image into a BMP that
 * an HDML handset draws (BITMAPINFOHEADER, uncompressed, bottom-up, a grey
 * palette: 1 bit per pixel black and white by default).  Built when libvips
 * is there (images/ in the source tree); the converter itself does not need
 * it. */
#ifndef TARNWICK_IMAGE_H
#define TARNWICK_IMAGE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a transcoding does.  Fill it with tarnwick_image_options_init, then
 * change what differs. */
typedef struct tarnwick_image_options {
  int screen_width;  /* scale down (never up) to this width in pixels (default 96) */
  int screen_height; /* the screen's height (default 0: not known); kept for the
                        host, the image is sized by the width alone, since a
                        handset scrolls a card that is taller than its screen */
  int depth;         /* greys: 1 (2 greys, black and white: 1 bit per pixel,
                        the default), 2 (4 greys) or 4 (16 greys); both grey
                        depths are written with 4 bits per pixel */
  size_t max_bytes;  /* the largest BMP file; a larger one is scaled down
                        further until it fits (default 1492; 0: no limit) */
  size_t max_pixels; /* the largest image (width x height, from its header)
                        that is decoded at all (default 16777216, 4096 x 4096) */
} tarnwick_image_options;

/* Results of tarnwick_image_transcode. */
enum {
  TARNWICK_IMAGE_OK = 0,
  TARNWICK_IMAGE_UNSUPPORTED = 1, /* not a GIF, JPEG or PNG */
  TARNWICK_IMAGE_TOO_LARGE = 2,   /* more pixels than max_pixels */
  TARNWICK_IMAGE_CORRUPT = 3,     /* truncated or broken */
  TARNWICK_IMAGE_NO_FIT = 4,      /* not even a 1-pixel-wide BMP fits in max_bytes */
  TARNWICK_IMAGE_BAD_OPTIONS = 5, /* an option out of range, a NULL argument */
  TARNWICK_IMAGE_NO_MEMORY = 6,
  TARNWICK_IMAGE_NO_LIBRARY = 7   /* libvips could not be started */
};

/* What a transcoding made (or found). */
typedef struct tarnwick_image_info {
  int source_width, source_height; /* the image's own size (0 when unknown) */
  int width, height;               /* the BMP's size */
  int scaled_to_fit;   /* 1 when the BMP is narrower than the screen width
                          allows because max_bytes asked for it */
  char message[160];   /* a line saying what happened: why it failed, or
                          that it was scaled to fit; "" otherwise */
} tarnwick_image_info;

/* Stores the defaults in *options. */
void tarnwick_image_options_init(tarnwick_image_options *options);

/* Transcodes the image data[0 .. len) (NULL options: the defaults).  On
 * success returns TARNWICK_IMAGE_OK and stores in *bmp a buffer of *bmp_len
 * bytes, to be released with tarnwick_image_free; otherwise *bmp is NULL and
 * *bmp_len 0.  *info (may be NULL) receives the sizes and a message.  A
 * GIF's first frame is used; transparent pixels become white.  The pixel
 * count is checked from the image's header before any pixel is decoded.
 * Any number of threads may transcode at once. */
int tarnwick_image_transcode(const void *data, size_t len, const tarnwick_image_options *options,
                             unsigned char **bmp, size_t *bmp_len, tarnwick_image_info *info);

/* Releases a BMP returned by tarnwick_image_transcode.  NULL is allowed. */
void tarnwick_image_free(unsigned char *bmp);

/* A short text for a result code ("not a GIF, JPEG or PNG image", ...). */
const char *tarnwick_image_strerror(int result);

#ifdef __cplusplus
}
#endif

#endif
