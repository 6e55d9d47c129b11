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

// Returns a new chunk of size bytes, linked into the arena's chunk list.
char *new_chunk(arena &a, size_t size) {
  arena_chunk *chunk = static_cast<arena_chunk *>(checked_malloc(sizeof(arena_chunk) + size));
  chunk->prev = a.chunks;
  chunk->size = size;
  a.chunks = chunk;
  return reinterpret_cast<char *>(chunk + 1);
}

// Gives back every chunk but, when keep_first, the oldest regular one,
// which is emptied for reuse.
void release(arena &a, bool keep_first) {
  keep_first = keep_first && !kArenaPerItem;
  arena_chunk *kept = nullptr;
  while (a.chunks != nullptr) {
    arena_chunk *prev = a.chunks->prev;
    if (keep_first && prev == nullptr && a.chunks->size == kArenaChunk) {
      kept = a.chunks;
    } else {
      free(a.chunks);
    }
    a.chunks = prev;
  }
  a.chunks = kept;
  a.next = kept ? reinterpret_cast<char *>(kept + 1) : nullptr;
  a.end = kept ? a.next + kArenaChunk : nullptr;
}

}  // namespace

char *arena_take_new(arena &a, size_t size, size_t align) {
  // A large item gets a chunk of its own (as every item does under the
  // address sanitizer); the current chunk stays in use.
  if (kArenaPerItem || size > kArenaChunk / 4) return new_chunk(a, size);
  char *fresh = new_chunk(a, kArenaChunk);
  a.next = fresh;
  a.end = fresh + kArenaChunk;
  return arena_take_here(a, size, align);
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
}

void arena_free(conversion &cv) {
  cv.store.growing_piece = nullptr;
  cv.store.tokens_taken = false;
  release(cv.store.deck_arena, false);
  release(cv.store.token_arena, false);
}

}  // namespace tarnwick
