// SPDX-License-Identifier: Apache-2.0
// libFuzzer target for the image transcoder: the first byte chooses the
// options (depth, screen width, byte limit), the rest is the image.  Any
// result is fine; a crash, a sanitizer report, a leak or a BMP whose
// headers disagree with its size is a finding.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  tarnwick_image_options o;
  tarnwick_image_options_init(&o);
  uint8_t c = data[0];
  static const int depths[] = {1, 2, 4, 1};
  static const int widths[] = {96, 120, 16, 1};
  static const size_t limits[] = {1492, 0, 300, 64};
  o.depth = depths[c & 3];
  o.screen_width = widths[(c >> 2) & 3];
  o.max_bytes = limits[(c >> 4) & 3];
  // Few pixels, so that a run stays fast: images of up to 1024 x 1024.
  o.max_pixels = (c & 0x40) ? 1024 * 1024 : 64 * 1024;
  unsigned char *bmp = nullptr;
  size_t len = 0;
  tarnwick_image_info info;
  int rc = tarnwick_image_transcode(data + 1, size - 1, &o, &bmp, &len, &info);
  if (rc == TARNWICK_IMAGE_OK) {
    uint32_t file_size;
    memcpy(&file_size, bmp + 2, 4);  // little-endian machine
    if (len < 62 || bmp[0] != 'B' || bmp[1] != 'M' || file_size != len ||
        (o.max_bytes && len > o.max_bytes) || info.width < 1 || info.width > o.screen_width)
      abort();
  } else if (bmp || len || !info.message[0]) {
    abort();
  }
  tarnwick_image_free(bmp);
  return 0;
}
