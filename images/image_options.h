// SPDX-License-Identifier: Apache-2.0
// The transcoder's options as the console form (tarnwick --image) and
// tarnwick-site take them from their command lines.  Each returns false for
// a value it does not take, and leaves the options as they were.
#ifndef TARNWICK_IMAGE_OPTIONS_H
#define TARNWICK_IMAGE_OPTIONS_H

#include "image.h"

// A whole decimal number from 0 to max.
bool parse_decimal(const char *s, unsigned long long max, unsigned long long *out);

// --screen-pixels=WxH (or W,H): W from 1 to 4096; H may be left out.
bool parse_screen_pixels(const char *value, tarnwick_image_options *o);
// --depth=1|2|4.
bool parse_depth(const char *value, tarnwick_image_options *o);
// --max-bytes=N (0: no limit).
bool parse_max_bytes(const char *value, tarnwick_image_options *o);

#endif
