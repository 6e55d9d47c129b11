// SPDX-License-Identifier: Apache-2.0
#include "media_type.h"

#include <string.h>
#include <strings.h>

bool is_media_type(const char *content_type, const char *const *types, size_t count) {
  if (!content_type) return false;
  while (*content_type == ' ') ++content_type;
  for (size_t i = 0; i < count; i++) {
    const size_t n = strlen(types[i]);
    // Equal first n characters mean content_type[n] can be read, and it must end the type:
    // "image/png; q=1" matches "image/png", but "image/pngx" does not.
    if (strncasecmp(content_type, types[i], n) == 0 &&
        (content_type[n] == '\0' || content_type[n] == ';' || content_type[n] == ' '))
      return true;
  }
  return false;
}
