// SPDX-License-Identifier: Apache-2.0
// Images for HDML handsets: the handset's headers, the Images directive,
// the placeholder, and the call into the transcoder (when built).
#include "image_adaptation.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "media_type.h"

#ifdef TARNWICK_GATEWAY_IMAGES
#include "image.h"
#endif

namespace {

// Reads the whole number at the start of s (after blanks); returns false
// when there is none, or it is over limit.
bool leading_number(const char *&s, long limit, long *out) {
  while (*s == ' ' || *s == '\t') ++s;
  if (!isdigit((unsigned char)*s)) return false;
  long n = 0;
  while (isdigit((unsigned char)*s)) {
    n = n * 10 + (*s++ - '0');
    if (n > limit) return false;
  }
  *out = n;
  return true;
}

bool only_blanks(const char *s) {
  while (*s == ' ' || *s == '\t') ++s;
  return *s == '\0';
}

}  // namespace

image_target image_target_from_headers(const std::string &screen_pixels,
                                       const std::string &screen_depth,
                                       const std::string &max_pdu) {
  image_target t;
  long n;
  // "120,160" as UP.Browser sends it, or "120x160": the width is used (a
  // card taller than the screen scrolls).
  const char *s = screen_pixels.c_str();
  if (leading_number(s, 4096, &n) && n >= 1) {
    while (*s == ' ') ++s;
    if (*s == '\0' || *s == ',' || *s == 'x' || *s == 'X') t.width = (int)n;
  }
  // "1", "2", "4", "16", also "16,RGB565": 1 is black and white, 2 or 3 four
  // greys, 4 or more sixteen.
  s = screen_depth.c_str();
  if (leading_number(s, 64, &n) && n >= 1 && (only_blanks(s) || *s == ','))
    t.depth = n == 1 ? 1 : n < 4 ? 2 : 4;
  // Bytes; a figure too small for even the placeholder is no figure.
  s = max_pdu.c_str();
  if (leading_number(s, 1L << 30, &n) && n >= 66 && only_blanks(s)) t.max_bytes = n;
  return t;
}

bool is_image_type(const char *content_type) {
  static const char *const types[] = {"image/gif", "image/jpeg", "image/jpg", "image/pjpeg", "image/png"};
  return is_media_type(content_type, types, sizeof types / sizeof types[0]);
}

bool parse_images_directive(const char *value, image_mode *mode, bool *deck_images) {
  if (!value) return false;
  struct {
    const char *name;
    image_mode mode;
    bool deck_images;
  } const values[] = {{"convert", image_mode::convert, true}, {"keep", image_mode::keep, true},
                      {"drop", image_mode::drop, true},       {"on", image_mode::convert, true},
                      {"off", image_mode::keep, false}};
  for (const auto &v : values)
    if (strcasecmp(value, v.name) == 0) {
      *mode = v.mode;
      *deck_images = v.deck_images;
      return true;
    }
  return false;
}

const char *image_mode_name(image_mode mode) {
  switch (mode) {
    case image_mode::convert: return "convert";
    case image_mode::keep: return "keep";
    case image_mode::drop: return "drop";
  }
  return "?";
}

bool image_transcoder_built() {
#ifdef TARNWICK_GATEWAY_IMAGES
  return true;
#else
  return false;
#endif
}

image_mode image_prepare(image_mode wanted, std::string *note) {
  note->clear();
#ifdef TARNWICK_GATEWAY_IMAGES
  // Before libvips starts (at the first image, in whichever thread): one
  // thread per transcoding, as the front end's threads already run many.
  setenv("VIPS_CONCURRENCY", "1", 0);
  setenv("VIPS_WARNING", "0", 0);
  return wanted;
#else
  if (wanted != image_mode::convert) return wanted;
  *note = "Images convert: this gateway was built without the image transcoder (libvips); "
          "images pass untouched";
  return image_mode::keep;
#endif
}

const std::string &image_placeholder() {
  // 1x1, 1 bit per pixel, a black and white palette, the pixel white: the
  // transcoder's own layout (BITMAPINFOHEADER, bottom-up, 72 dpi).
  static const unsigned char bytes[66] = {
      'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,           // BITMAPFILEHEADER
      40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0,          // size, w, h, planes, bits
      0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0,  // BI_RGB, 4 bytes, dpi
      2, 0, 0, 0, 2, 0, 0, 0,                                   // colours used, important
      0, 0, 0, 0, 255, 255, 255, 0,                             // black, white
      0x80, 0, 0, 0};                                           // one white pixel
  static const std::string placeholder((const char *)bytes, sizeof bytes);
  return placeholder;
}

bool image_transcode(const std::string &image, const image_target &target, std::string *bmp,
                     std::string *note) {
  note->clear();
#ifdef TARNWICK_GATEWAY_IMAGES
  tarnwick_image_options options;
  tarnwick_image_options_init(&options);
  options.screen_width = target.width;
  options.depth = target.depth;
  options.max_bytes = (size_t)target.max_bytes;
  unsigned char *out = nullptr;
  size_t len = 0;
  tarnwick_image_info info;
  int rc = tarnwick_image_transcode(image.data(), image.size(), &options, &out, &len, &info);
  if (rc != TARNWICK_IMAGE_OK) {
    *note = info.message[0] ? info.message : tarnwick_image_strerror(rc);
    return false;
  }
  try {
    bmp->assign((const char *)out, len);
  } catch (...) {
    tarnwick_image_free(out);
    throw;
  }
  tarnwick_image_free(out);
  if (info.scaled_to_fit) *note = info.message;
  return true;
#else
  (void)image;
  (void)target;
  (void)bmp;
  *note = "built without the image transcoder";
  return false;
#endif
}
