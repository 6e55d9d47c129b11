// SPDX-License-Identifier: Apache-2.0
/* The public header compiles as C (C99), and its functions link from C. */
#include <string.h>

#include "image.h"

int image_header_from_c(void) {
  tarnwick_image_options o;
  tarnwick_image_options_init(&o);
  tarnwick_image_info info;
  unsigned char *bmp = NULL;
  size_t len = 0;
  int rc = tarnwick_image_transcode("GIF89a", 6, &o, &bmp, &len, &info);
  tarnwick_image_free(bmp);
  /* A GIF of nothing but its signature is broken. */
  return o.screen_width == 96 && rc == TARNWICK_IMAGE_CORRUPT && bmp == NULL &&
         strlen(info.message) > 0 &&
         strcmp(tarnwick_image_strerror(TARNWICK_IMAGE_CORRUPT),
                "the image is truncated or broken") == 0;
}
