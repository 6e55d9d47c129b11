// SPDX-License-Identifier: Apache-2.0
// The transcoder's command-line options.
#include "image_options.h"

#include <string.h>

#include <string>

// Turns option text into checked numbers. The parsers for single options write to the options
// structure only after the whole value has passed, and parse_decimal takes digits alone: no sign,
// space or empty text.
bool parse_decimal(const char *s, unsigned long long max, unsigned long long *out) {
  if (!*s) return false;
  unsigned long long v = 0;
  for (; *s; s++) {
    if (*s < '0' || *s > '9') return false;
    v = v * 10 + (unsigned)(*s - '0');
    // Checked at each digit, so with a max of 2^40 or less v cannot overflow before it is refused.
    if (v > max) return false;
  }
  *out = v;
  return true;
}

bool parse_screen_pixels(const char *value, tarnwick_image_options *o) {
  const std::string v = value;
  const size_t x = v.find_first_of("x,");
  unsigned long long w, h = 0;
  // Without a separator the first substr is the whole text and h stays 0; "96x" fails, its height
  // being empty.
  if (!parse_decimal(v.substr(0, x).c_str(), 4096, &w) || w < 1 ||
      (x != std::string::npos && !parse_decimal(v.substr(x + 1).c_str(), 65535, &h)))
    return false;
  o->screen_width = (int)w;
  o->screen_height = (int)h;
  return true;
}

bool parse_depth(const char *value, tarnwick_image_options *o) {
  if (strcmp(value, "1") != 0 && strcmp(value, "2") != 0 && strcmp(value, "4") != 0) return false;
  o->depth = value[0] - '0';
  return true;
}

bool parse_max_bytes(const char *value, tarnwick_image_options *o) {
  unsigned long long n;
  if (!parse_decimal(value, 1ull << 40, &n)) return false;
  o->max_bytes = (size_t)n;
  return true;
}
