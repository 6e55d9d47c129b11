// SPDX-License-Identifier: Apache-2.0
/* Preloaded into c-icap by the end-to-end test: every malloc, calloc or
 * realloc of TARNWICK_FAIL_ALLOC_OVER bytes or more fails, as it would on a
 * machine out of memory, so that the service's out-of-memory paths run
 * end to end.  Smaller ones go to the C library's allocator. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t n, size_t size);
extern void *__libc_realloc(void *p, size_t size);

static size_t limit(void) {
  static size_t over = 0;
  if (!over) {
    const char *v = getenv("TARNWICK_FAIL_ALLOC_OVER");
    over = v && *v ? (size_t)strtoull(v, NULL, 10) : (size_t)-1;
  }
  return over;
}

void *malloc(size_t size) {
  if (size >= limit()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) {
  if (size && n >= limit() / size) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size) {
  if (size >= limit()) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(p, size);
}
