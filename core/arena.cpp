// SPDX-License-Identifier: Apache-2.0
// The conversion's memory for pieces, blocks and attribute values.
#include "arena.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "conversion.h"
#include "support.h"

namespace tarnwick {

// A chunk of an arena; its bytes follow the header.
struct arena_chunk {
  arena_chunk *prev;
  size_t size;
};

namespace {

const size_t kArenaChunk = 256 * 1024;
// A list's arena starts with a smaller chunk: most pages' lists each take a
// few kilobytes, and a page's pieces then lie close together.
const size_t kFirstListChunk = 16 * 1024;

// The size of the chunk an arena keeps between pages.
size_t first_chunk_size(const arena &a) { return a.in_order ? kFirstListChunk : kArenaChunk; }

// Returns a new chunk of size bytes, linked into the arena's chunk list.
char *new_chunk(arena &a, size_t size) {
  arena_chunk *chunk = static_cast<arena_chunk *>(checked_malloc(sizeof(arena_chunk) + size));
  chunk->prev = a.chunks;
  chunk->size = size;
  a.chunks = chunk;
  // A first chunk does not count: a page whose lists each fit in one has
  // nothing to give back early.
  if (a.taken_into != nullptr && chunk->prev != nullptr) *a.taken_into += size;
  return reinterpret_cast<char *>(chunk + 1);
}

// Gives back every chunk but, when keep_first, the oldest regular one,
// which is emptied for reuse.
void release(arena &a, bool keep_first) {
  keep_first = keep_first && !kArenaPerItem;
  arena_chunk *kept = nullptr;
  while (a.chunks != nullptr) {
    arena_chunk *prev = a.chunks->prev;
    if (keep_first && prev == nullptr && a.chunks->size == first_chunk_size(a)) {
      kept = a.chunks;
    } else {
      free(a.chunks);
    }
    a.chunks = prev;
  }
  a.chunks = kept;
  a.next = kept ? reinterpret_cast<char *>(kept + 1) : nullptr;
  a.end = kept ? a.next + kept->size : nullptr;
}

// True when p lies in the chunk's bytes.
bool holds(const arena_chunk *chunk, const void *p) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(chunk + 1),
                  at = reinterpret_cast<uintptr_t>(p);
  return at >= from && at < from + chunk->size;
}

}  // namespace

char *arena_take_new(arena &a, size_t size, size_t align) {
  // A large item gets a chunk of its own (as every item does under the
  // address sanitizer); the current chunk stays in use.
  if (kArenaPerItem || (size > kArenaChunk / 4 && !a.in_order)) return new_chunk(a, size);
  // In order, a large item starts a chunk of its own size, the current one;
  // the arena's first chunk is always a regular one, which it keeps between
  // pages, so that what it keeps does not depend on the page.
  if (a.chunks == nullptr && size + align > first_chunk_size(a)) new_chunk(a, first_chunk_size(a));
  const size_t regular = a.chunks == nullptr ? first_chunk_size(a) : kArenaChunk;
  const size_t chunk_size = size + align > regular ? size + align : regular;
  char *fresh = new_chunk(a, chunk_size);
  a.next = fresh;
  a.end = fresh + chunk_size;
  return arena_take_here(a, size, align);
}

void arena_drop_before(arena &a, const void *const *live, size_t count) {
  // The newest chunk stays whatever it holds: it is the one items are taken
  // from.  The chunks are in order, so every chunk before the oldest that
  // holds one of live holds only items older than all of them.
  if (a.chunks == nullptr) return;
  arena_chunk *keep = a.chunks;
  for (arena_chunk *chunk = a.chunks; chunk != nullptr; chunk = chunk->prev) {
    for (size_t i = 0; i < count; ++i) {
      if (live[i] != nullptr && holds(chunk, live[i])) keep = chunk;
    }
  }
  // The arena's first chunk stays too (what it held is not used again), so
  // that the arena keeps the same chunk between pages whatever the page.
  arena_chunk *chunk = keep->prev;
  while (chunk != nullptr && chunk->prev != nullptr) {
    arena_chunk *prev = chunk->prev;
    free(chunk);
    chunk = prev;
  }
  keep->prev = chunk;
}

size_t arena_bytes(const arena &a) {
  size_t bytes = 0;
  for (const arena_chunk *chunk = a.chunks; chunk != nullptr; chunk = chunk->prev)
    bytes += chunk->size;
  return bytes;
}

void release_tokens(conversion &cv) {
  cv.store.tokens_taken = false;
  arena &a = cv.store.token_arena;
  // The usual case, between two content items: one regular chunk, emptied.
  if (!kArenaPerItem && a.chunks != nullptr && a.chunks->prev == nullptr && a.chunks->size == kArenaChunk) {
    a.next = reinterpret_cast<char *>(a.chunks + 1);
    a.end = a.next + kArenaChunk;
    return;
  }
  release(a, true);
}

void arena_release(conversion &cv) {
  cv.store.growing_piece = nullptr;
  cv.store.tokens_taken = false;
  release(cv.store.deck_arena, true);
  release(cv.store.token_arena, true);
  for (arena &a : cv.store.list_arena) release(a, true);
}

void arena_free(conversion &cv) {
  cv.store.growing_piece = nullptr;
  cv.store.tokens_taken = false;
  release(cv.store.deck_arena, false);
  release(cv.store.token_arena, false);
  for (arena &a : cv.store.list_arena) release(a, false);
}

}  // namespace tarnwick
