// The output store: the deck chain (begin, header, body, footer), the
// variable lists that carry form values and the title to where the deck needs
// them, and the writer that turns pieces into the deck's bytes.
#include "hdmlstruct.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>

#include "emoji.h"
#include "icons.h"

HDMLblock *gl_begin, *gl_header, *gl_body, *gl_footer;
HDMLblock *gl_init, *gl_reset, *gl_submit, *gl_title, *gl_textarea, *gl_select, *gl_select_selected;
HDMLblock **gl_current = &gl_body;
int is_prevchar_ret;

namespace {

// The sections of the deck chain, in deck order.
HDMLblock **const kDeckLists[] = {&gl_begin, &gl_header, &gl_body, &gl_footer};
// The variable lists that can own a chain.  gl_select_selected is handled on
// its own, since as a view it owns nothing.
HDMLblock **const kVarLists[] = {&gl_init,  &gl_reset,    &gl_submit,
                                 &gl_title, &gl_textarea, &gl_select};

// 1 once the emoji table has been built for the deck being written.
int emoji_table_ready;

// The writer's sink: bytes collect in out_data and go to *sink_memory when
// it is set, otherwise to sink_stream (null: stdout) in chunks.
const size_t kChunk = 64 * 1024;
char *out_data;
size_t out_len;
size_t out_cap;
FILE *sink_stream;
std::string *sink_memory;
// 1 when writing to the stream failed since the last sink_flush.
int sink_error;

// Reports a refused list identifier; number tells which check refused it.
void report(int number) { fprintf(stderr, "hdmlstruct:%d internal error\n", number); }

// Returns the list variable that output names (enum_current: the current
// list), or null for a value that names no list.
HDMLblock **list_var(int output) {
  static HDMLblock **const kLists[] = {&gl_begin,    &gl_header, &gl_body,           &gl_footer,
                                       &gl_init,     &gl_reset,  &gl_submit,         &gl_title,
                                       &gl_textarea, &gl_select, &gl_select_selected};
  if (output == enum_current) return gl_current;
  if (output < enum_begin || output > enum_select_selected) return nullptr;
  return kLists[output - enum_begin];
}

// Returns the block that output names, or null.
HDMLblock *list_block(int output) {
  HDMLblock **var = list_var(output);
  return var ? *var : nullptr;
}

// Returns true when var is one of the deck chain's list variables.
bool is_deck_var(HDMLblock **var) {
  for (HDMLblock **deck : kDeckLists) {
    if (var == deck) return true;
  }
  return false;
}

// Returns true while gl_select_selected is a view of another chain.  As a
// view it keeps its own empty head piece in bottom, for when the view ends.
bool is_view(const HDMLblock *block) {
  return block != nullptr && block == gl_select_selected && block->dont_free;
}

// Ends the view: gl_select_selected shows its own empty chain again.
void end_view(void) {
  HDMLblock *view = gl_select_selected;
  view->top = view->bottom;
  view->top->next = nullptr;
  view->next = nullptr;
  view->dont_free = 0;
  view->remove_last_amp = 0;
}

// Called before the chain that starts at top is released: a variable list
// whose chain a reference block owned, and the view, get an empty chain, so
// that nothing reads the released pieces.
void forget_chain(const HDMLpiece *top) {
  for (HDMLblock **var : kVarLists) {
    HDMLblock *list = *var;
    if (list != nullptr && list->dont_free && list->top == top) {
      init_HDMLblock(list, nullptr);
    }
  }
  if (is_view(gl_select_selected) && gl_select_selected->top == top) {
    end_view();
  }
}

// Releases the chain that block owns.
void release_chain(HDMLblock *block) {
  forget_chain(block->top);
  free_HDMLpiece_list(block->top);
}

// Releases gl_select_selected with whatever it owns.
void free_select_selected(void) {
  HDMLblock *block = gl_select_selected;
  if (block == nullptr) return;
  if (is_view(block)) free_HDMLpiece(block->bottom);
  gl_select_selected = nullptr;
  free_HDMLblock(block);
}

// Releases the deck chain from start to its end; the blocks before start stay
// and end the chain.  A chain that a released block owns but a remaining
// block also shows (a list spliced before and after start) passes to the
// last remaining block that shows it.
void free_deck_from(HDMLblock *start) {
  if (start != gl_begin) {
    HDMLblock *prev = gl_begin;
    while (prev != nullptr && prev->next != start) prev = prev->next;
    if (prev != nullptr) prev->next = nullptr;
  }
  for (HDMLblock *block = start; block != nullptr; block = block->next) {
    if (block->dont_free) continue;
    HDMLblock *heir = nullptr;
    for (HDMLblock *kept = gl_begin; kept != nullptr && kept != start; kept = kept->next) {
      if (kept->top == block->top) heir = kept;
    }
    if (heir == nullptr) continue;
    heir->dont_free = 0;
    block->dont_free = 1;
    for (HDMLblock **var : kVarLists) {
      if (*var != nullptr && (*var)->next == block) (*var)->next = heir;
    }
  }
  HDMLblock *next;
  for (HDMLblock *block = start; block != nullptr; block = next) {
    next = block->next;
    for (HDMLblock **deck : kDeckLists) {
      if (*deck == block) *deck = nullptr;
    }
    free_HDMLblock(block);
  }
}

// Hands what the writer has collected to the sink.
void write_out(void) {
  if (out_len == 0) return;
  if (sink_memory != nullptr) {
    sink_memory->append(out_data, out_len);
  } else {
    FILE *fp = sink_stream ? sink_stream : stdout;
    if (fwrite(out_data, 1, out_len, fp) != out_len) sink_error = 1;
  }
  out_len = 0;
}

// Bytes that the writer copies as they stand, in runs: everything but the
// terminating NUL, line feed, '$' and the first bytes of two-byte characters
// (0x81..0x9F, 0xE0..0xFC, emoji codes included).
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int c = 0; c < 256; ++c) {
      plain[c] = !(c == 0 || c == '\n' || c == '$' || (c >= 0x81 && c <= 0x9F) ||
                   (c >= 0xE0 && c <= 0xFC));
    }
  }
};
constexpr PlainBytes kPlain;

}  // namespace

// The piece that append_piece made last, while its text is the newest thing
// in the deck's memory, so that it can grow in place, and its length.
static HDMLpiece *growing_piece;
static size_t growing_len;

int init_hdmlstruct(void) {
  free_hdmlstruct();
  growing_piece = nullptr;
  for (HDMLblock **deck : kDeckLists) *deck = alloc_HDMLblock(nullptr);
  gl_begin->next = gl_header;
  gl_header->next = gl_body;
  gl_body->next = gl_footer;
  for (HDMLblock **var : kVarLists) *var = alloc_HDMLblock(nullptr);
  gl_select_selected = alloc_HDMLblock(nullptr);
  gl_current = &gl_body;
  emoji_table_ready = 0;
  return 0;
}

void free_hdmlstruct(void) {
  // The deck first: a reference block that owns a variable list's chain
  // leaves that list an empty chain, released with the list below.
  if (gl_begin != nullptr) free_deck_from(gl_begin);
  // The view next, so that releasing the select list finds nothing to end.
  free_select_selected();
  for (HDMLblock **var : kVarLists) {
    HDMLblock *list = *var;
    *var = nullptr;
    free_HDMLblock(list);
  }
  gl_current = &gl_body;
}

// Returns true for the first bytes of two-byte characters.
static inline bool is_lead_byte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Appends a copy of str to the list; the shared part of add_piece and
// add_piece_with_sp_char.  When the list's last piece is the one made last,
// of the same kind, and str is not empty, the text is added to that piece
// instead: the writer gives the same bytes for one piece as for the two
// (line feeds and two-byte characters are handled across pieces alike,
// and the piece still ends as str ends), unless a first byte of a two-byte
// character at the end of the piece could pair with the first byte of str.
static void append_piece(int output, const char *str, int sp_char, int report_number) {
  if (output < enum_current || output > enum_select) {
    report(report_number);
    return;
  }
  HDMLblock *block = list_block(output);
  if (block == nullptr) return;
  const size_t len = strlen(str);
  const unsigned char first = static_cast<unsigned char>(str[0]);
  HDMLpiece *last = block->bottom;
  if (len > 0 && last == growing_piece && last != block->top &&
      last->including_sp_char == sp_char &&
      !(growing_len > 0 && is_lead_byte(static_cast<unsigned char>(last->str[growing_len - 1])) &&
        first >= 0x40 && first <= 0xFC) &&
      arena_extend(last->str + growing_len + 1, len)) {
    memcpy(last->str + growing_len, str, len + 1);
    growing_len += len;
    return;
  }
  HDMLpiece *piece = alloc_HDMLpiece(str, sp_char);
  block->bottom->next = piece;
  block->bottom = piece;
  growing_piece = piece;
  growing_len = len;
}

void add_piece(hdmloutput output, const char *str) { append_piece(output, str, 0, 257); }

void add_piece_with_sp_char(hdmloutput output, const char *str) {
  append_piece(output, str, 1, 287);
}

// Returns true for the lists that can be the current output.
static bool can_be_current(int output) {
  return (output >= enum_begin && output <= enum_footer) ||
         (output >= enum_title && output <= enum_select);
}

int set_current_output(hdmloutput output) {
  if (output == enum_current) return 1;
  if (!can_be_current(output)) {
    report(611);
    return 0;
  }
  gl_current = list_var(output);
  return 0;
}

int is_current_output(hdmloutput output) {
  if (output == enum_current) return 1;
  if (output == enum_select_selected) return 0;
  if (!can_be_current(output)) {
    report(590);
    return 0;
  }
  return *gl_current == *list_var(output);
}

int set_select_selected(void) {
  HDMLblock *view = gl_select_selected;
  if (view == nullptr || gl_select == nullptr) return 0;
  if (!view->dont_free) {
    // Nothing appends to this list, so its own chain is a lone head piece;
    // bottom keeps naming it while the block views the select list.
    free_HDMLpiece_list(view->top->next);
    view->top->next = nullptr;
    view->bottom = view->top;
  }
  view->top = gl_select->top;
  view->dont_free = 1;
  return 0;
}

int print_all(hdmloutput output) {
  if (output < enum_current || output > enum_select_selected) {
    report(204);
    return 0;
  }
  for (HDMLblock *block = list_block(output); block != nullptr; block = block->next) {
    for (HDMLpiece *piece = block->top; piece != nullptr; piece = piece->next) {
      if (block->remove_last_amp == 1 && piece->next == nullptr) {
        size_t len = strlen(piece->str);
        if (len > 0 && piece->str[len - 1] == '&') {
          std::string text(piece->str, len - 1);
          print_str(text.c_str(), piece->including_sp_char);
          continue;
        }
      }
      print_str(piece->str, piece->including_sp_char);
    }
  }
  write_out();
  return 0;
}

// Makes room for n more bytes at the end of the writer's buffer.
static inline void out_reserve(size_t n) {
  if (out_len + n > out_cap) {
    size_t cap = out_cap ? out_cap : kChunk * 2;
    while (cap < out_len + n) cap *= 2;
    char *grown = static_cast<char *>(realloc(out_data, cap));
    if (grown == nullptr) {
      fputs("tarnwick: out of memory\n", stderr);
      exit(2);
    }
    out_data = grown;
    out_cap = cap;
  }
}

int print_str(const char *str, int sp_char) {
  if (!emoji_table_ready) {
    set_emoji_table();
    emoji_table_ready = 1;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(str);
  const unsigned char *end = p + strlen(str);
  // Every byte but an emoji code writes at most five ("&dol;").
  out_reserve((end - p) * 5);
  char *o = out_data + out_len;
  for (;;) {
    const unsigned char *run = p;
    while (kPlain.plain[*p]) ++p;
    if (p != run) {
      memcpy(o, run, p - run);
      o += p - run;
      is_prevchar_ret = 0;
    }
    const unsigned char c = *p;
    if (c == '\0') break;
    if (c == '\n') {
      // A run of line feeds, also across pieces, gives one CR LF.
      if (!is_prevchar_ret) {
        *o++ = '\r';
        *o++ = '\n';
      }
      is_prevchar_ret = 1;
      ++p;
      continue;
    }
    is_prevchar_ret = 0;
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
    if (c2 < 0x40 || c2 > 0xFC) {
      ++p;
      continue;
    }
    if (c == 0xF8 || c == 0xF9) {
      const char *text = pictograph_text(c, c2);
      const size_t n = strlen(text);
      out_len = o - out_data;
      out_reserve(n + (end - p) * 5);
      o = out_data + out_len;
      memcpy(o, text, n);
      o += n;
    } else {
      *o++ = static_cast<char>(c);
      *o++ = static_cast<char>(c2);
    }
    p += 2;
  }
  out_len = o - out_data;
  if (sink_memory != nullptr || out_len >= kChunk) write_out();
  return 0;
}

void free_HDMLblock_list(hdmloutput output) {
  if (output < enum_current || output > enum_select || output == enum_textarea) {
    report(647);
    return;
  }
  HDMLblock **var = list_var(output);
  if (var == nullptr || *var == nullptr) return;
  if (is_deck_var(var)) {
    free_deck_from(*var);
    return;
  }
  // A variable list's next names a reference block in the deck, which stays.
  HDMLblock *list = *var;
  *var = nullptr;
  free_HDMLblock(list);
}

namespace {

// A chunk of an arena; its bytes follow the header.
struct ArenaChunk {
  ArenaChunk *prev;
  size_t size;
};
const size_t kArenaChunk = 256 * 1024;

// Memory handed out from large chunks and given back all at once.
struct Arena {
  ArenaChunk *chunks;
  char *next;
  char *end;
};
// Pieces and blocks: they live until the conversion ends.
Arena deck_arena;
// Token texts: dead once the content item they belong to is converted.
Arena token_arena;

// Returns a new chunk of size bytes, linked into the arena's chunk list.
char *new_chunk(Arena &arena, size_t size) {
  ArenaChunk *chunk = static_cast<ArenaChunk *>(malloc(sizeof(ArenaChunk) + size));
  if (chunk == nullptr) {
    fputs("tarnwick: out of memory\n", stderr);
    exit(2);
  }
  chunk->prev = arena.chunks;
  chunk->size = size;
  arena.chunks = chunk;
  return reinterpret_cast<char *>(chunk + 1);
}

// Under AddressSanitizer every item gets a heap block of its own, so that
// the sanitizer sees reads and writes past an item and uses after release.
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_ARENA_PER_ITEM 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_ARENA_PER_ITEM 1
#endif
#endif
#ifdef TARNWICK_ARENA_PER_ITEM
const bool kPerItem = true;
#else
const bool kPerItem = false;
#endif

// Returns size bytes starting at a multiple of align.
inline char *take(Arena &arena, size_t size, size_t align) {
  if (kPerItem) return new_chunk(arena, size);
  uintptr_t at = (reinterpret_cast<uintptr_t>(arena.next) + align - 1) & ~(uintptr_t)(align - 1);
  if (arena.next == nullptr || at + size > reinterpret_cast<uintptr_t>(arena.end)) {
    // A large item gets a chunk of its own; the current chunk stays in use.
    if (size > kArenaChunk / 4) return new_chunk(arena, size);
    arena.next = new_chunk(arena, kArenaChunk);
    arena.end = arena.next + kArenaChunk;
    at = reinterpret_cast<uintptr_t>(arena.next);
  }
  arena.next = reinterpret_cast<char *>(at + size);
  return reinterpret_cast<char *>(at);
}

// Gives back every chunk but, when keep_first, the oldest regular one,
// which is emptied for reuse.
void release(Arena &arena, bool keep_first) {
  keep_first = keep_first && !kPerItem;
  if (keep_first && arena.chunks != nullptr && arena.chunks->prev == nullptr &&
      arena.chunks->size == kArenaChunk) {
    arena.next = reinterpret_cast<char *>(arena.chunks + 1);
    return;
  }
  ArenaChunk *kept = nullptr;
  while (arena.chunks != nullptr) {
    ArenaChunk *prev = arena.chunks->prev;
    if (keep_first && prev == nullptr && arena.chunks->size == kArenaChunk) {
      kept = arena.chunks;
    } else {
      free(arena.chunks);
    }
    arena.chunks = prev;
  }
  arena.chunks = kept;
  arena.next = kept ? reinterpret_cast<char *>(kept + 1) : nullptr;
  arena.end = kept ? arena.next + kArenaChunk : nullptr;
}

}  // namespace

void *arena_alloc(size_t size) { return take(deck_arena, size, alignof(void *)); }

bool arena_extend(char *end, size_t size) {
  if (kPerItem || end != deck_arena.next || size > (size_t)(deck_arena.end - deck_arena.next)) return false;
  deck_arena.next += size;
  return true;
}

char *token_copy(const char *s, size_t len) {
  char *p = take(token_arena, len + 1, 1);
  memcpy(p, s, len);
  p[len] = '\0';
  return p;
}

void release_tokens(void) { release(token_arena, true); }

void arena_release(void) {
  growing_piece = nullptr;
  release(deck_arena, false);
  release(token_arena, false);
}

HDMLpiece *alloc_HDMLpiece(const char *str, int sp_char) {
  // The text lives right after the piece.
  size_t len = strlen(str);
  HDMLpiece *piece = static_cast<HDMLpiece *>(arena_alloc(sizeof(HDMLpiece) + len + 1));
  piece->str = reinterpret_cast<char *>(piece + 1);
  memcpy(piece->str, str, len + 1);
  piece->including_sp_char = sp_char;
  piece->next = nullptr;
  return piece;
}

HDMLblock *init_HDMLblock(HDMLblock *node, HDMLblock *src) {
  node->remove_last_amp = 0;
  node->dont_free = 0;
  node->next = nullptr;
  if (src != nullptr) {
    node->top = src->top;
    node->bottom = src->bottom;
  } else {
    node->top = node->bottom = alloc_HDMLpiece("", 0);
  }
  return node;
}

HDMLblock *alloc_HDMLblock(HDMLblock *src) {
  return init_HDMLblock(static_cast<HDMLblock *>(arena_alloc(sizeof(HDMLblock))), src);
}

// Pieces and blocks live in the conversion's memory, which goes back all at
// once (arena_release); releasing one only ends its use.
void free_HDMLpiece(HDMLpiece *) {}

void free_HDMLpiece_list(HDMLpiece *) {}

void free_HDMLblock(HDMLblock *node) {
  if (node == nullptr) return;
  if (!node->dont_free) release_chain(node);
}

int append_varlist(hdmloutput output, hdmloutput varnum, int remove_last_amp) {
  if (output < enum_begin || output > enum_footer) {
    report(310);
    return -1;
  }
  if (varnum < enum_init || varnum > enum_select || varnum == enum_textarea) {
    report(323);
    return -1;
  }
  HDMLblock **section = list_var(output);
  HDMLblock *last = *section;
  HDMLblock *list = *list_var(varnum);
  if (last == nullptr || list == nullptr) return -1;
  // The reference shares the list's chain and takes it over from the list or
  // from the list's earlier reference.
  HDMLblock *ref = alloc_HDMLblock(list);
  ref->next = last->next;
  last->next = ref;
  if (list->next != nullptr) {
    list->next->dont_free = 1;
  } else {
    list->dont_free = 1;
  }
  list->next = ref;
  ref->dont_free = 0;
  ref->remove_last_amp = remove_last_amp;
  // The section goes on in a fresh block behind the reference.
  HDMLblock *fresh = alloc_HDMLblock(nullptr);
  fresh->next = ref->next;
  ref->next = fresh;
  *section = fresh;
  return 0;
}

int catdup_varlist(hdmloutput output, hdmloutput varnum) {
  if (output < enum_begin || output > enum_submit) {
    report(377);
    return -1;
  }
  if (varnum < enum_init || varnum > enum_select_selected) {
    report(393);
    return -1;
  }
  HDMLblock *dest = list_block(output);
  HDMLblock *src = list_block(varnum);
  if (dest == nullptr || src == nullptr || dest == src) return -1;
  for (HDMLpiece *piece = src->top; piece != nullptr; piece = piece->next) {
    HDMLpiece *copy = alloc_HDMLpiece(piece->str, piece->including_sp_char);
    dest->bottom->next = copy;
    dest->bottom = copy;
  }
  return 0;
}

int reset_varlist(hdmloutput varnum) {
  if (varnum < enum_init || varnum > enum_select_selected) {
    report(442);
    return -1;
  }
  HDMLblock **var = list_var(varnum);
  HDMLblock *list = *var;
  if (list == nullptr) {
    *var = alloc_HDMLblock(nullptr);
    return 0;
  }
  if (is_view(list)) {
    free_HDMLpiece(list->bottom);
  } else if (!list->dont_free) {
    // Also ends a view of this chain (reset of the select list).
    release_chain(list);
  }
  init_HDMLblock(list, nullptr);
  return 0;
}

int is_varlist_empty(hdmloutput varnum) {
  if (varnum < enum_init || varnum > enum_select_selected || varnum == enum_textarea) {
    report(471);
    return 1;
  }
  HDMLblock *list = list_block(varnum);
  return list == nullptr || list->top->next == nullptr;
}

void sink_to_stream(FILE *fp) {
  write_out();
  sink_memory = nullptr;
  sink_stream = fp;
}

void sink_to_memory(std::string *out) {
  write_out();
  sink_memory = out;
}

int sink_flush(void) {
  write_out();
  // The deck is out: its buffer goes too, so that no conversion leaves
  // memory behind.
  free(out_data);
  out_data = nullptr;
  out_cap = 0;
  if (sink_memory == nullptr && fflush(sink_stream ? sink_stream : stdout)) {
    sink_error = 1;
  }
  int result = sink_error ? -1 : 0;
  sink_error = 0;
  return result;
}
