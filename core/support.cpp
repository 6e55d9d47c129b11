// SPDX-License-Identifier: Apache-2.0
// Allocation that throws, and the conversion's messages.
#include "support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conversion.h"

namespace tarnwick {

void *checked_malloc(size_t size) {
  void *p = malloc(size ? size : 1);
  if (p == nullptr) throw out_of_memory();
  return p;
}

void *checked_realloc(void *p, size_t size) {
  void *q = realloc(p, size ? size : 1);
  if (q == nullptr) throw out_of_memory();
  return q;
}

char *checked_strdup(const char *s) {
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(checked_malloc(n));
  memcpy(p, s, n);
  return p;
}

void report_message(conversion &cv, const char *text) {
  if (cv.message != nullptr) {
    cv.message(cv.message_context, text);
  } else {
    // One call, so that the line is not split by another thread's message.
    fprintf(stderr, "%s\n", text);
  }
}

}  // namespace tarnwick
