// SPDX-License-Identifier: Apache-2.0
// A conversion's memory for pieces, blocks and attribute values, taken from
// large chunks instead of one heap allocation per item.  Pieces and blocks
// last until the conversion ends; attribute values until release_tokens,
// which the parse calls between content items, when none is in use.
#ifndef TARNWICK_ARENA_H
#define TARNWICK_ARENA_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "conversion.h"

// Under AddressSanitizer every item gets a heap block of its own, so that
// the sanitizer sees reads and writes past an item and uses after release.
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_ARENA_PER_ITEM 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_ARENA_PER_ITEM 1
#endif
#endif

namespace tarnwick {

#ifdef TARNWICK_ARENA_PER_ITEM
constexpr bool kArenaPerItem = true;
#else
constexpr bool kArenaPerItem = false;
#endif

// Copies n bytes between places that do not overlap.  Most texts the store
// copies are short: up to 16 bytes they go across in two moves of a word
// (which may overlap) instead of a call.
inline void copy_bytes(char *to, const char *from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    memcpy(&head, from, 8);
    memcpy(&tail, from + n - 8, 8);
    memcpy(to, &head, 8);
    memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    memcpy(&head, from, 4);
    memcpy(&tail, from + n - 4, 4);
    memcpy(to, &head, 4);
    memcpy(to + n - 4, &tail, 4);
  } else if (n > 0 && n < 4) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n > 16) {
    memcpy(to, from, n);
  }
}

// size bytes at a multiple of align from the arena's current chunk, or null
// when it has no room (or items get blocks of their own).
inline char *arena_take_here(arena &a, size_t size, size_t align) {
  if (kArenaPerItem || a.next == nullptr) return nullptr;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(a.next) + align - 1) & ~(uintptr_t)(align - 1);
  if (at + size > reinterpret_cast<uintptr_t>(a.end)) return nullptr;
  a.next = reinterpret_cast<char *>(at + size);
  return reinterpret_cast<char *>(at);
}

// The same from a new chunk, for when the current one has no room.
char *arena_take_new(arena &a, size_t size, size_t align);

// Returns size bytes from a, aligned for records of pointers and ints.
inline void *arena_alloc(arena &a, size_t size) {
  if (char *p = arena_take_here(a, size, alignof(void *))) return p;
  return arena_take_new(a, size, alignof(void *));
}
// The same from the deck arena.
inline void *arena_alloc(conversion &cv, size_t size) {
  return arena_alloc(cv.store.deck_arena, size);
}
// Grows a's newest allocation, which ends at end, by size bytes; false when
// end is not the newest allocation's end or the chunk has no room.
inline bool arena_extend(arena &a, char *end, size_t size) {
  if (kArenaPerItem || end != a.next || size > (size_t)(a.end - a.next)) return false;
  a.next += size;
  return true;
}
// Returns a NUL-terminated copy of the len bytes at s, for an attribute
// value.
inline char *token_copy(conversion &cv, const char *s, size_t len) {
  cv.store.tokens_taken = true;
  char *p = arena_take_here(cv.store.token_arena, len + 1, 1);
  if (p == nullptr) p = arena_take_new(cv.store.token_arena, len + 1, 1);
  copy_bytes(p, s, len);
  p[len] = '\0';
  return p;
}
// For an arena in order: gives back every chunk older than the oldest one
// that holds any of the count items at live (null ones aside), but never
// the newest chunk nor the first; with none of them in the arena, every
// chunk but those two.  The items live names must be the oldest the arena
// still needs.
void arena_drop_before(arena &a, const void *const *live, size_t count);
// The bytes of the chunks the arena holds.
size_t arena_bytes(const arena &a);
// Gives back every copy token_copy made.
void release_tokens(conversion &cv);
// Empties every arena for the next page: each keeps its first regular chunk
// and gives every other back.  Nothing taken before may be used afterwards.
void arena_release(conversion &cv);
// Gives every chunk back.
void arena_free(conversion &cv);

}  // namespace tarnwick

#endif
