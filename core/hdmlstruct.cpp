// SPDX-License-Identifier: Apache-2.0
// The output store: the deck chain (begin, header, body, footer) and the
// variable lists that carry form values and the title to where the deck
// needs them.  The body, the footer and the larger variable lists have an
// arena each (list_arena_index), the rest share the deck arena.  Nothing
// here is released on its own: releasing a list only forgets it, and the
// writer gives back the chunks of what the deck no longer needs
// (write_early).
#include "hdmlstruct.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "arena.h"
#include "conversion.h"
#include "support.h"

namespace tarnwick {

namespace {

// Returns the list variable that output names (enum_current: the current
// list), or null for a value that names no list.
inline HDMLblock **list_var(conversion &cv, int output) {
  output_store &s = cv.store;
  if (output == enum_current) return s.current;
  if (output < enum_begin || output > enum_select_selected) return nullptr;
  return &(s.*kListVars[output - enum_begin]);
}

// The arena for the pieces and blocks of the list that output names (a
// value list_var takes).
inline arena &arena_of(conversion &cv, int output) {
  const output_store &s = cv.store;
  return output == enum_current ? *s.current_arena : *s.arena_of[output];
}

// The text of a placeholder piece until set_piece_text gives it its own.
const char kUnsetText[] = "";

// Ends the view: select_selected shows its own empty chain again.
void end_view(conversion &cv) {
  output_store &s = cv.store;
  HDMLblock *view = s.select_selected;
  view->top = view->bottom = s.view_head;
  view->top->next = nullptr;
  view->next = nullptr;
  view->remove_last_amp = 0;
  s.select_is_view = false;
}

// A list's chain is dropped (the list is reset or forgotten): when no
// reference in the deck shows it, a view of it ends too.
void drop_chain(conversion &cv, HDMLblock *list) {
  output_store &s = cv.store;
  if (list->next == nullptr && s.select_is_view && s.select_selected->top == list->top) {
    end_view(cv);
  }
}

// Points a placeholder piece at its text: the pointer is stored where an
// inline text would start (see piece_text).
void point_at_text(HDMLpiece *piece, const char *text) {
  memcpy(reinterpret_cast<char *>(piece) + kPieceText, &text, sizeof text);
}

// Returns a new piece holding a copy of the len bytes at str; the text lives
// right after the piece.
HDMLpiece *new_piece(arena &a, const char *str, size_t len, int sp_char) {
  // The text ends where the allocation does, so that the piece can grow in
  // place.  Where each item has a heap block of its own (under the address
  // sanitizer), it is never smaller than the record.
  size_t size = kPieceText + len + 1;
  if (kArenaPerItem && size < sizeof(HDMLpiece)) size = sizeof(HDMLpiece);
  HDMLpiece *piece = static_cast<HDMLpiece *>(arena_alloc(a, size));
  char *text = reinterpret_cast<char *>(piece) + kPieceText;
  copy_bytes(text, str, len);
  text[len] = '\0';
  piece->len = len < kLongPiece ? static_cast<unsigned int>(len) : kLongPiece;
  piece->including_sp_char = sp_char == 1;
  piece->indirect = 0;
  piece->next = nullptr;
  return piece;
}

// Appends a copy of str to the list; the shared part of add_piece and
// add_piece_with_sp_char.  When the list's last piece can take it
// (grow_last_piece), the text is added to that piece instead: the writer
// gives the same bytes for one piece as for the two (line feeds and
// two-byte characters are handled across pieces alike, and the piece still
// ends as str ends).
void append_piece(conversion &cv, int output, const char *str, size_t len, int sp_char, refused_list check) {
  if (output < enum_current || output > enum_select) {
    report_internal(cv, check);
    return;
  }
  output_store &s = cv.store;
  HDMLblock *block = list_block(cv, output);
  if (block == nullptr) return;
  arena &a = arena_of(cv, output);
  // When origins are recorded, a piece holds the text of one page line.
  bool same_line = true;
  if (cv.origins != nullptr) {
    auto made = cv.origins->made.find(block->bottom);
    same_line = made != cv.origins->made.end() && made->second == cv.scan.lineno;
  }
  if (same_line && grow_last_piece(s, block, a, str, len, sp_char)) return;
  HDMLpiece *piece = new_piece(a, str, len, sp_char);
  if (cv.origins != nullptr) cv.origins->made[piece] = cv.scan.lineno;
  block->bottom->next = piece;
  block->bottom = piece;
  s.growing_piece = piece;
}

// Makes node a block showing src's chain, or with a fresh empty chain whose
// head piece is taken from a.
HDMLblock *init_HDMLblock(arena &a, HDMLblock *node, HDMLblock *src) {
  node->remove_last_amp = 0;
  node->shows = enum_current;
  node->next = nullptr;
  if (src != nullptr) {
    node->top = src->top;
    node->bottom = src->bottom;
  } else {
    node->top = node->bottom = new_piece(a, "", 0, 0);
  }
  return node;
}

HDMLblock *new_block(arena &a, HDMLblock *src) {
  return init_HDMLblock(a, static_cast<HDMLblock *>(arena_alloc(a, sizeof(HDMLblock))), src);
}

// A variable list's block, which lasts (a reset starts a new chain in it),
// is the deck arena's; its chain's head is the list's own.
HDMLblock *new_list_block(conversion &cv, int output) {
  return init_HDMLblock(arena_of(cv, output),
                        static_cast<HDMLblock *>(arena_alloc(cv, sizeof(HDMLblock))), nullptr);
}

// Returns true for the lists that can be the current output.
bool can_be_current(int output) {
  return (output >= enum_begin && output <= enum_footer) || (output >= enum_title && output <= enum_select);
}

}  // namespace

HDMLblock *list_block(conversion &cv, int output) {
  HDMLblock **var = list_var(cv, output);
  return var ? *var : nullptr;
}

void report_internal(conversion &cv, refused_list check) {
  report_message(cv, ("hdmlstruct:" + std::to_string(static_cast<int>(check)) + " internal error").c_str());
}

void free_early_blocks(conversion &cv) {
  for (early_section &e : cv.store.early) {
    for (const early_section::bytes_block &b : e.full) free(b.data);
    e.full.clear();
    free(e.data);
    e.data = nullptr;
    e.len = e.cap = 0;
  }
}

void init_hdmlstruct(conversion &cv) {
  output_store &s = cv.store;
  s.growing_piece = nullptr;
  for (arena &a : s.list_arena) {
    a.in_order = true;
    a.taken_into = &s.list_taken;
  }
  for (arena *&a : s.arena_of) a = &s.deck_arena;
  s.arena_of[enum_body] = &s.list_arena[arena_body];
  s.arena_of[enum_footer] = &s.list_arena[arena_footer];
  s.arena_of[enum_init] = &s.list_arena[arena_init];
  s.arena_of[enum_reset] = &s.list_arena[arena_reset];
  s.arena_of[enum_submit] = &s.list_arena[arena_submit];
  s.arena_of[enum_textarea] = &s.list_arena[arena_textarea];
  s.arena_of[enum_select] = &s.list_arena[arena_select];
  set_early_due(s);
  s.begin = alloc_HDMLblock(cv, nullptr);
  s.header = alloc_HDMLblock(cv, nullptr);
  s.body = alloc_HDMLblock(cv, nullptr);
  s.footer = alloc_HDMLblock(cv, nullptr);
  s.begin->next = s.header;
  s.header->next = s.body;
  s.body->next = s.footer;
  for (hdmloutput list : {enum_init, enum_reset, enum_submit, enum_title, enum_textarea,
                          enum_select, enum_select_selected}) {
    *list_var(cv, list) = new_list_block(cv, list);
  }
  s.select_is_view = false;
  s.view_head = nullptr;
  s.current = &s.body;
  s.current_arena = s.arena_of[enum_body];
  // The sections' first blocks are the deck arena's and stay while their
  // bytes are written early.
  free_early_blocks(cv);
  for (int i = 0; i < 2; ++i) {
    early_section &e = s.early[i];
    e.anchor = e.block = i == 0 ? s.body : s.footer;
    e.piece = e.anchor->top;
    e.prevchar_ret = kLineFeedUnknown;
    e.leading_crlf = false;
  }
}

void free_hdmlstruct(conversion &cv) {
  output_store &s = cv.store;
  for (HDMLblock **var : {&s.begin, &s.header, &s.body, &s.footer, &s.init, &s.reset, &s.submit, &s.title,
                          &s.textarea, &s.select, &s.select_selected}) {
    *var = nullptr;
  }
  s.select_is_view = false;
  s.view_head = nullptr;
  s.growing_piece = nullptr;
  s.current = &s.body;
  s.current_arena = &s.list_arena[arena_body];
}

void append_new_piece(conversion &cv, hdmloutput output, const char *str, size_t len, int sp_char) {
  append_piece(cv, output, str, len, sp_char,
               sp_char == 1 ? refused_list::append_sp_char_to : refused_list::append_to);
}

HDMLpiece *add_placeholder_piece(conversion &cv, hdmloutput output) {
  HDMLblock *block = list_block(cv, output);
  if (block == nullptr) return nullptr;
  // Room for the pointer to the text it is given later; empty until then.
  HDMLpiece *piece =
      static_cast<HDMLpiece *>(arena_alloc(arena_of(cv, output), kPieceText + sizeof(char *)));
  // (Never written through: nothing grows into a placeholder.)
  point_at_text(piece, kUnsetText);
  piece->len = 0;
  piece->including_sp_char = 0;
  piece->indirect = 1;
  piece->next = nullptr;
  block->bottom->next = piece;
  block->bottom = piece;
  // Its text is set later, so nothing may grow into it.
  cv.store.growing_piece = nullptr;
  return piece;
}

bool is_unset_placeholder(const HDMLpiece *piece) {
  return piece->indirect && piece_text(piece) == kUnsetText;
}

void set_piece_text(conversion &cv, HDMLpiece *piece, const char *str) {
  const size_t len = strlen(str);
  char *text = static_cast<char *>(arena_alloc(cv, len + 1));
  memcpy(text, str, len + 1);
  point_at_text(piece, text);
  piece->len = len < kLongPiece ? static_cast<unsigned int>(len) : kLongPiece;
}

int set_current_output(conversion &cv, hdmloutput output) {
  if (output == enum_current) return 1;
  if (!can_be_current(output)) {
    report_internal(cv, refused_list::make_current);
    return 0;
  }
  cv.store.current = list_var(cv, output);
  cv.store.current_arena = cv.store.arena_of[output];
  return 0;
}

int is_current_output_other(conversion &cv, hdmloutput output) {
  if (output == enum_current) return 1;
  if (output == enum_select_selected) return 0;
  if (!can_be_current(output)) {
    report_internal(cv, refused_list::test_current);
    return 0;
  }
  return *cv.store.current == *list_var(cv, output);
}

void set_select_selected(conversion &cv) {
  output_store &s = cv.store;
  HDMLblock *view = s.select_selected;
  if (view == nullptr || s.select == nullptr) return;
  if (!s.select_is_view) {
    // Nothing appends to this list, so its own chain is a lone head piece,
    // kept for when the view ends.
    s.view_head = view->top;
    s.view_head->next = nullptr;
  }
  view->top = s.select->top;
  view->bottom = s.select->bottom;
  s.select_is_view = true;
}

void free_HDMLblock_list(conversion &cv, hdmloutput output) {
  if (output < enum_current || output > enum_select || output == enum_textarea) {
    report_internal(cv, refused_list::forget);
    return;
  }
  output_store &s = cv.store;
  HDMLblock **var = list_var(cv, output);
  if (var == nullptr || *var == nullptr) return;
  HDMLblock *start = *var;
  if (var == &s.begin || var == &s.header || var == &s.body || var == &s.footer) {
    // The deck chain ends before start; the sections from start on go.
    for (HDMLblock *prev = s.begin; prev != nullptr; prev = prev->next) {
      if (prev->next == start) {
        prev->next = nullptr;
        break;
      }
    }
    for (HDMLblock **deck : {&s.begin, &s.header, &s.body, &s.footer}) {
      for (HDMLblock *b = start; b != nullptr; b = b->next) {
        if (*deck == b) {
          *deck = nullptr;
          break;
        }
      }
    }
    return;
  }
  // A variable list's next names a reference block in the deck, which stays.
  drop_chain(cv, start);
  *var = nullptr;
}

HDMLpiece *alloc_HDMLpiece(conversion &cv, const char *str, int sp_char) {
  return new_piece(cv.store.deck_arena, str, strlen(str), sp_char);
}

HDMLblock *alloc_HDMLblock(conversion &cv, HDMLblock *src) {
  return new_block(cv.store.deck_arena, src);
}

int append_varlist(conversion &cv, hdmloutput output, hdmloutput varnum, int remove_last_amp) {
  if (output < enum_begin || output > enum_footer) {
    report_internal(cv, refused_list::reference_in);
    return -1;
  }
  if (varnum < enum_init || varnum > enum_select || varnum == enum_textarea) {
    report_internal(cv, refused_list::reference_to);
    return -1;
  }
  HDMLblock **section = list_var(cv, output);
  HDMLblock *last = *section;
  HDMLblock *list = *list_var(cv, varnum);
  if (last == nullptr || list == nullptr) return -1;
  // The reference shares the list's chain: what the list gains later shows
  // in the deck too.  The list's next names its newest reference.
  arena &a = arena_of(cv, output);
  HDMLblock *ref = new_block(a, list);
  ref->next = last->next;
  last->next = ref;
  list->next = ref;
  ref->remove_last_amp = remove_last_amp;
  ref->shows = varnum;
  // The section goes on in a fresh block behind the reference.
  HDMLblock *fresh = new_block(a, nullptr);
  fresh->next = ref->next;
  ref->next = fresh;
  *section = fresh;
  return 0;
}

int catdup_varlist(conversion &cv, hdmloutput output, hdmloutput varnum) {
  if (output < enum_begin || output > enum_submit) {
    report_internal(cv, refused_list::copy_to);
    return -1;
  }
  if (varnum < enum_init || varnum > enum_select_selected) {
    report_internal(cv, refused_list::copy_from);
    return -1;
  }
  HDMLblock *dest = list_block(cv, output);
  HDMLblock *src = list_block(cv, varnum);
  if (dest == nullptr || src == nullptr || dest == src) return -1;
  arena &a = arena_of(cv, output);
  for (HDMLpiece *piece = src->top; piece != nullptr; piece = piece->next) {
    HDMLpiece *copy =
        new_piece(a, piece_text(piece), piece_length(piece), piece->including_sp_char);
    dest->bottom->next = copy;
    dest->bottom = copy;
  }
  return 0;
}

int reset_varlist(conversion &cv, hdmloutput varnum) {
  if (varnum < enum_init || varnum > enum_select_selected) {
    report_internal(cv, refused_list::reset);
    return -1;
  }
  output_store &s = cv.store;
  HDMLblock **var = list_var(cv, varnum);
  HDMLblock *list = *var;
  if (list == nullptr) {
    *var = new_list_block(cv, varnum);
    return 0;
  }
  if (var == &s.select_selected && s.select_is_view) {
    end_view(cv);
    return 0;
  }
  drop_chain(cv, list);
  init_HDMLblock(arena_of(cv, varnum), list, nullptr);
  return 0;
}

int is_varlist_empty(conversion &cv, hdmloutput varnum) {
  if (varnum < enum_init || varnum > enum_select_selected || varnum == enum_textarea) {
    report_internal(cv, refused_list::test_empty);
    return 1;
  }
  HDMLblock *list = list_block(cv, varnum);
  return list == nullptr || list->top->next == nullptr;
}

}  // namespace tarnwick
