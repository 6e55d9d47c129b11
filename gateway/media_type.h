// SPDX-License-Identifier: Apache-2.0
// The media type of a Content-Type value, as the gateway's adaptations
// (pages: adaptation.h; images: image_adaptation.h) test it.
#ifndef TARNWICK_GATEWAY_MEDIA_TYPE_H
#define TARNWICK_GATEWAY_MEDIA_TYPE_H

#include <stddef.h>

// Returns true when the media type of a Content-Type value is one of the
// count types given (compared without regard to case).
bool is_media_type(const char *content_type, const char *const *types, size_t count);

#endif
