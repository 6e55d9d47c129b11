// SPDX-License-Identifier: Apache-2.0
// The byte writer: pieces become the deck's bytes (CR LF line ends, "&dol;",
// Shift_JIS pairs, emoji texts), collected in one buffer that goes to a
// stream in large chunks or to a string.
#include "writer.h"

#include <stdlib.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "arena.h"
#include "conversion.h"
#include "emoji.h"
#include "hdmlstruct.h"
#include "icons.h"
#include "support.h"

namespace tarnwick {

namespace {

// The buffer's first size; a stream sink is written out whenever a chunk of
// it is full.
const size_t kChunk = 64 * 1024;
const size_t kFirstSize = kChunk * 2;

// Hands what the writer has collected to the sink.
void write_out(conversion &cv) {
  writer_sink &w = cv.sink;
  if (w.len == 0 || w.deck) return;
  if (w.memory != nullptr) {
    w.memory->append(w.data, w.len);
  } else {
    FILE *fp = w.stream ? w.stream : stdout;
    if (fwrite(w.data, 1, w.len, fp) != w.len) w.error = true;
  }
  w.len = 0;
}

// The size of a block of a section's early bytes.
const size_t kEarlyBlock = 256 * 1024;

// Makes room for n more bytes: the buffer grows, or, for a section written
// early, the full block is put aside and a new one started.
void out_grow(writer_sink &w, size_t n) {
  if (w.early != nullptr) {
    if (w.data != nullptr) w.early->full.push_back({w.data, w.len});
    w.data = nullptr;
    const size_t size = n > kEarlyBlock ? n : kEarlyBlock;
    w.data = static_cast<char *>(checked_malloc(size));
    w.len = 0;
    w.cap = size;
    return;
  }
  size_t cap = w.cap ? w.cap : kFirstSize;
  while (cap < w.len + n) cap *= 2;
  w.data = static_cast<char *>(checked_realloc(w.data, cap));
  w.cap = cap;
}

// Makes room for n more bytes at the end of the writer's buffer.
inline void out_reserve(writer_sink &w, size_t n) {
  if (w.len + n > w.cap) out_grow(w, n);
}

// Bytes that the writer copies as they stand, in runs: everything but the
// terminating NUL, line feed, '$' and the first bytes of two-byte characters
// (0x81..0x9F, 0xE0..0xFC, emoji codes included).
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int c = 0; c < 256; ++c) {
      plain[c] = !(c == 0 || c == '\n' || c == '$' || is_lead_byte(static_cast<unsigned char>(c)));
    }
  }
};
constexpr PlainBytes kPlain;

#ifdef __SSE2__
// One bit for each of the 16 bytes at p that is not plain.
inline int special_bytes(const unsigned char *p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('$')));
  // 0x81..0x9F and 0xE0..0xFC, each range moved to start at -128 and
  // compared as signed bytes.
  m = _mm_or_si128(m, _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 0x81))),
                                     _mm_set1_epi8(static_cast<char>(-128 + (0x9F - 0x81 + 1)))));
  m = _mm_or_si128(m, _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 0xE0))),
                                     _mm_set1_epi8(static_cast<char>(-128 + (0xFC - 0xE0 + 1)))));
  return _mm_movemask_epi8(m);
}
#endif

// print_bytes, inlined where the pieces are written.
__attribute__((always_inline)) inline void write_text(conversion &cv, const char *str, size_t len, int sp_char) {
  if (!cv.emoji.ready) {
    set_emoji_table(cv);
    cv.emoji.ready = true;
  }
  writer_sink &w = cv.sink;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(str);
  const unsigned char *end = p + len;
  // Every byte but an emoji code writes at most five ("&dol;").
  out_reserve(w, (end - p) * 5);
  char *o = w.data + w.len;
  for (;;) {
    const unsigned char *run = p;
#ifdef __SSE2__
    // Sixteen bytes at a time while as many are left: each block is stored
    // whole (the buffer has room for five bytes per byte left), and the
    // output moves on by its plain bytes.
    while (end - p >= 16) {
      const int special = special_bytes(p);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
      if (special != 0) {
        const int plain = __builtin_ctz(special);
        o += plain;
        p += plain;
        break;
      }
      o += 16;
      p += 16;
    }
#endif
    // The last few plain bytes, copied as they are looked at.
    while (kPlain.plain[*p]) *o++ = static_cast<char>(*p++);
    if (p != run) w.prevchar_ret = 0;
    const unsigned char c = *p;
    if (c == '\0') break;
    if (c == '\n') {
      // A run of line feeds, also across pieces, gives one CR LF.
      if (w.prevchar_ret != 1) {
        if (w.prevchar_ret == kLineFeedUnknown) w.crlf_in_unknown = true;
        *o++ = '\r';
        *o++ = '\n';
      }
      w.prevchar_ret = 1;
      ++p;
      continue;
    }
    w.prevchar_ret = 0;
    if (c == '$') {
      if (sp_char == 1) {
        *o++ = '$';
      } else {
        memcpy(o, "&dol;", 5);
        o += 5;
      }
      ++p;
      continue;
    }
    // The first byte of a two-byte character: kept with a valid second byte,
    // dropped otherwise (the next byte then stands on its own).
    const unsigned char c2 = p[1];
    if (!is_trail_byte(c2)) {
      ++p;
      continue;
    }
    if (c == 0xF8 || c == 0xF9) {
      const char *text = pictograph_text(cv, c, c2);
      const size_t n = strlen(text);
      w.len = o - w.data;
      out_reserve(w, n + (end - p) * 5);
      o = w.data + w.len;
      memcpy(o, text, n);
      o += n;
      p += 2;
      continue;
    }
    // A run of two-byte characters other than emoji codes, as most Japanese
    // text is, is copied pair by pair.
    *o++ = static_cast<char>(c);
    *o++ = static_cast<char>(c2);
    p += 2;
    while (is_lead_byte(p[0]) && p[0] != 0xF8 && p[0] != 0xF9 && is_trail_byte(p[1])) {
      *o++ = static_cast<char>(p[0]);
      *o++ = static_cast<char>(p[1]);
      p += 2;
    }
  }
  w.len = o - w.data;
  if (w.memory != nullptr || (w.stream_out && w.len >= kChunk)) write_out(cv);
}

// Writes one piece of block.
void print_piece(conversion &cv, const HDMLblock *block, const HDMLpiece *piece) {
  const size_t len = piece_length(piece);
  const char *text = piece_text(piece);
  if (block->remove_last_amp == 1 && piece->next == nullptr && len > 0 && text[len - 1] == '&') {
    std::string shorter(text, len - 1);
    print_bytes(cv, shorter.c_str(), shorter.size(), piece->including_sp_char);
    return;
  }
  write_text(cv, text, len, piece->including_sp_char);
}

// Writes the n bytes at p as they stand.
void put_bytes(conversion &cv, const char *p, size_t n) {
  writer_sink &w = cv.sink;
  if (w.deck) {
    out_reserve(w, n);
    memcpy(w.data + w.len, p, n);
    w.len += n;
    return;
  }
  write_out(cv);
  if (w.memory != nullptr) {
    w.memory->append(p, n);
  } else if (fwrite(p, 1, n, w.stream ? w.stream : stdout) != n) {
    w.error = true;
  }
}

// Writes the bytes a section had written early, where its chain starts.
void put_early(conversion &cv, const early_section &e) {
  writer_sink &w = cv.sink;
  if (e.prevchar_ret == kLineFeedUnknown) return;  // nothing was written early
  // A line feed at the section's start gives no CR LF after a line feed.
  size_t skip = e.leading_crlf && w.prevchar_ret == 1 ? 2 : 0;
  for (const early_section::bytes_block &b : e.full) {
    if (b.len <= skip) {
      skip -= b.len;
      continue;
    }
    put_bytes(cv, b.data + skip, b.len - skip);
    skip = 0;
  }
  if (e.len > skip) put_bytes(cv, e.data + skip, e.len - skip);
  w.prevchar_ret = e.prevchar_ret;
}

// Whether a piece of a reference block's chain still waits for its text.
bool chain_waits(const HDMLpiece *piece) {
  for (; piece != nullptr; piece = piece->next) {
    if (is_unset_placeholder(piece)) return true;
  }
  return false;
}

// Writes what the section has that can no longer change into its early
// buffer and unlinks it from the chain: the section's own pieces up to the
// newest (which may still grow), a placeholder not yet given its text
// excepted, and the chains of reference blocks whose list has moved on to a
// new chain.  Then the section's arena gives back the chunks of what was
// unlinked.
void write_section(conversion &cv, int i) {
  output_store &s = cv.store;
  early_section &e = s.early[i];
  const HDMLblock *current = i == 0 ? s.body : s.footer;
  if (current == nullptr) return;
  writer_sink &w = cv.sink;
  const writer_sink kept = w;
  w.data = e.data;
  w.len = e.len;
  w.cap = e.cap;
  w.early = &e;
  w.memory = nullptr;
  w.stream_out = false;
  w.deck = true;
  w.prevchar_ret = e.prevchar_ret;
  w.crlf_in_unknown = e.leading_crlf;
  try {
    for (;;) {
      HDMLblock *block = e.block;
      if (block->shows != enum_current) {
        const HDMLblock *list = list_block(cv, block->shows);
        if ((list != nullptr && list->top == block->top) || chain_waits(block->top)) break;
        for (const HDMLpiece *piece = block->top; piece != nullptr; piece = piece->next)
          print_piece(cv, block, piece);
        e.block = block->next;
        e.piece = e.block->top;
        continue;
      }
      HDMLpiece *piece;
      while ((piece = e.piece->next) != nullptr && !(block == current && piece == block->bottom) &&
             !is_unset_placeholder(piece)) {
        print_piece(cv, block, piece);
        e.piece = piece;
      }
      if (piece != nullptr || block == current) break;
      e.block = block->next;
      e.piece = e.block->top;
    }
  } catch (...) {
    // (The page fails; the blocks go when the next one starts.)
    e.data = w.data;
    e.len = w.len;
    e.cap = w.cap;
    w = kept;
    throw;
  }
  e.data = w.data;
  e.len = w.len;
  e.cap = w.cap;
  e.prevchar_ret = w.prevchar_ret;
  e.leading_crlf = w.crlf_in_unknown;
  w = kept;
  // The chain goes on from the anchor to what is left.
  HDMLblock *anchor = e.anchor;
  if (e.block != anchor) {
    anchor->top->next = nullptr;
    anchor->bottom = anchor->top;
    anchor->next = e.block;
  }
  if (e.block->shows == enum_current && e.piece != e.block->top) {
    e.block->top->next = e.piece->next;
    e.piece = e.block->top;
  }
  const void *live[] = {e.block, e.block->top, e.block->top->next};
  arena_drop_before(s.list_arena[i == 0 ? arena_body : arena_footer], live, 3);
}

// The variable lists with arenas of their own, by arena.
constexpr hdmloutput kArenaLists[sizeof_list_arena] = {
    enum_body, enum_footer, enum_init, enum_reset, enum_submit, enum_textarea, enum_select};

// Gives back the chunks of the variable lists' chains that nothing shows any
// more.  A list's chains are made one after the other, so the oldest it
// needs is the oldest of: its own chain, the chain the first reference block
// in the deck chain that shows it (the written ones are unlinked), and for
// the choice list the chain its view shows.
void drop_old_chains(conversion &cv) {
  output_store &s = cv.store;
  const HDMLpiece *first_shown[enum_select_selected + 1] = {};
  for (const HDMLblock *block = s.begin; block != nullptr; block = block->next) {
    if (block->shows != enum_current && first_shown[block->shows] == nullptr)
      first_shown[block->shows] = block->top;
  }
  for (int i = arena_init; i < sizeof_list_arena; ++i) {
    const HDMLblock *own = list_block(cv, kArenaLists[i]);
    const HDMLpiece *view =
        kArenaLists[i] == enum_select && s.select_is_view ? s.select_selected->top : nullptr;
    const HDMLpiece *tops[] = {own ? own->top : nullptr, first_shown[kArenaLists[i]], view};
    // A chain's head may be the deck arena's: its first piece is then the
    // oldest of the list's own.
    const void *live[6];
    size_t n = 0;
    for (const HDMLpiece *top : tops) {
      if (top == nullptr) continue;
      live[n++] = top;
      live[n++] = top->next;
    }
    arena_drop_before(s.list_arena[i], live, n);
  }
}

}  // namespace

void write_early(conversion &cv) {
  output_store &s = cv.store;
  if (cv.origins != nullptr) {
    // Where the pieces came from is taken as the whole deck is written.
    s.early_due = SIZE_MAX;
    return;
  }
  write_section(cv, 0);
  write_section(cv, 1);
  // The piece made last may be gone: the next one starts afresh.
  s.growing_piece = nullptr;
  drop_old_chains(cv);
  set_early_due(s);
}

void print_all(conversion &cv, hdmloutput output) {
  if (output < enum_current || output > enum_select_selected) {
    report_internal(cv, refused_list::write_from);
    return;
  }
  const early_section *early = cv.store.early;
  for (HDMLblock *block = list_block(cv, output); block != nullptr; block = block->next) {
    if (block == early[0].anchor) put_early(cv, early[0]);
    if (block == early[1].anchor) put_early(cv, early[1]);
    for (HDMLpiece *piece = block->top; piece != nullptr; piece = piece->next) {
      if (cv.origins != nullptr) {
        auto made = cv.origins->made.find(piece);
        if (made != cv.origins->made.end())
          cv.origins->written.emplace_back((cv.sink.memory ? cv.sink.memory->size() : 0) + cv.sink.len, made->second);
      }
      print_piece(cv, block, piece);
    }
  }
  write_out(cv);
}

void print_str(conversion &cv, const char *str, int sp_char) { print_bytes(cv, str, strlen(str), sp_char); }

void print_bytes(conversion &cv, const char *str, size_t len, int sp_char) { write_text(cv, str, len, sp_char); }

// Leaves deck mode: a deck not handed over is dropped, and the buffer the
// other sinks use comes back.
static void leave_deck(writer_sink &w) {
  if (!w.deck) return;
  free(w.data);
  w.data = w.kept;
  w.cap = w.kept_cap;
  w.len = 0;
  w.kept = nullptr;
  w.kept_cap = 0;
  w.deck = false;
}

void sink_to_stream(conversion &cv, FILE *fp) {
  leave_deck(cv.sink);
  write_out(cv);
  cv.sink.memory = nullptr;
  cv.sink.deck = false;
  cv.sink.stream_out = true;
  cv.sink.stream = fp;
}

void sink_to_memory(conversion &cv, std::string *out) {
  leave_deck(cv.sink);
  write_out(cv);
  cv.sink.memory = out;
  cv.sink.deck = false;
  cv.sink.stream_out = false;
}

void sink_to_deck(conversion &cv, size_t expected) {
  leave_deck(cv.sink);
  write_out(cv);
  writer_sink &w = cv.sink;
  // The deck is handed over in a buffer of its own, of about the size it
  // will have, so that it seldom grows and gives little back when it is
  // shrunk; the other sinks' buffer waits, as it is, until deck mode ends.
  char *data = static_cast<char *>(checked_malloc(expected));
  w.kept = w.data;
  w.kept_cap = w.cap;
  w.data = data;
  w.cap = expected;
  w.len = 0;
  w.memory = nullptr;
  w.deck = true;
  w.stream_out = false;
}

bool sink_take_deck(conversion &cv, char **deck, size_t *len) {
  writer_sink &w = cv.sink;
  if (!w.deck) return false;
  out_reserve(w, 1);
  w.data[w.len] = '\0';
  char *data = w.data;
  if (w.cap > w.len + 1) {
    // Shrinking in place: the rest of the block goes back to the heap.
    if (char *smaller = static_cast<char *>(realloc(data, w.len + 1))) data = smaller;
  }
  *deck = data;
  *len = w.len;
  w.data = nullptr;
  w.len = 0;
  w.cap = 0;
  return true;
}

int sink_flush(conversion &cv) {
  writer_sink &w = cv.sink;
  write_out(cv);
  if (w.stream_out && fflush(w.stream ? w.stream : stdout)) w.error = true;
  int result = w.error ? -1 : 0;
  w.error = false;
  return result;
}

void sink_trim(conversion &cv) {
  writer_sink &w = cv.sink;
  w.error = false;
  free_early_blocks(cv);
  // A deck not yet handed over stays.
  if (w.deck) return;
  w.len = 0;
  // A large deck's buffer shrinks back, so that a converter keeps the same
  // memory between pages whatever it converted.
  if (w.cap > kFirstSize) {
    if (char *smaller = static_cast<char *>(realloc(w.data, kFirstSize))) {
      w.data = smaller;
      w.cap = kFirstSize;
    }
  }
}

void sink_free(conversion &cv) {
  free_early_blocks(cv);
  leave_deck(cv.sink);
  free(cv.sink.data);
  cv.sink.data = nullptr;
  cv.sink.len = 0;
  cv.sink.cap = 0;
}

}  // namespace tarnwick
