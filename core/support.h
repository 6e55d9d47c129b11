// SPDX-License-Identifier: Apache-2.0
// Low-level helpers that every unit of the converter may use: allocation
// that throws out_of_memory instead of returning null, and the line that
// sends a message where the conversion's messages go.
#ifndef TARNWICK_SUPPORT_H
#define TARNWICK_SUPPORT_H

#include <stddef.h>

#include <new>

namespace tarnwick {

struct conversion;

// Thrown by every allocation of a conversion that finds no memory; the entry
// point catches it, releases what the conversion held and reports the page
// as not converted.
using out_of_memory = std::bad_alloc;

// malloc and realloc that throw out_of_memory instead of returning null.
void *checked_malloc(size_t size);
void *checked_realloc(void *p, size_t size);
char *checked_strdup(const char *s);

// Sends one message line (without its line end) where the conversion's
// messages go: to its message function, or to standard error.
void report_message(conversion &cv, const char *text);

}  // namespace tarnwick

#endif
