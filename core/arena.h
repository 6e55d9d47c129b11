// SPDX-License-Identifier: Apache-2.0
// A conversion's memory for pieces, blocks and token texts, taken from large
// chunks instead of one heap allocation per item.  Pieces and blocks last
// until the conversion ends; token texts until release_tokens, which the
// parse calls between content items, when no token text is in use.
#ifndef TARNWICK_ARENA_H
#define TARNWICK_ARENA_H

#include <stddef.h>

namespace tarnwick {

struct conversion;

// Returns size bytes aligned for records of pointers and ints.
void *arena_alloc(conversion &cv, size_t size);
// Grows the newest allocation, which ends at end, by size bytes; false when
// end is not the newest allocation's end or the chunk has no room.
bool arena_extend(conversion &cv, char *end, size_t size);
// Returns a NUL-terminated copy of the len bytes at s, for a token text.
char *token_copy(conversion &cv, const char *s, size_t len);
void release_tokens(conversion &cv);
// Empties both arenas for the next page: each keeps its first regular chunk
// and gives every other back.  Nothing taken before may be used afterwards.
void arena_release(conversion &cv);
// Gives every chunk back.
void arena_free(conversion &cv);

}  // namespace tarnwick

#endif
