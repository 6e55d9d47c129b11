// SPDX-License-Identifier: Apache-2.0
// The output store: twelve lists of HDML fragments, and the variable lists
// that are spliced into the deck late or copied early.  Every piece and
// block lives in the conversion's deck arena until the conversion ends.
#ifndef TARNWICK_HDMLSTRUCT_H
#define TARNWICK_HDMLSTRUCT_H

#include <string>

#include "arena.h"
#include "conversion.h"
#include "tarnwick.h"

namespace tarnwick {

// Makes a fresh set of all twelve lists, the body current.
void init_hdmlstruct(conversion &cv);
// Forgets every list; their memory goes back with the deck arena.
void free_hdmlstruct(conversion &cv);
// Gives back the blocks of the sections' early bytes (written by the
// writer's write_early).
void free_early_blocks(conversion &cv);

// The list variables by output value (enum_begin .. enum_select_selected).
constexpr HDMLblock *output_store::*kListVars[] = {
    &output_store::begin,  &output_store::header,         &output_store::body,
    &output_store::footer, &output_store::init,           &output_store::reset,
    &output_store::submit, &output_store::title,          &output_store::textarea,
    &output_store::select, &output_store::select_selected};
static_assert(sizeof kListVars / sizeof kListVars[0] == enum_select_selected - enum_begin + 1,
              "one list variable for each output");

// Appends the len bytes at str to output in a new piece, or in the newest
// one where that gives the same deck (the out-of-line part of
// add_piece_bytes).
void append_new_piece(conversion &cv, hdmloutput output, const char *str, size_t len, int sp_char);

// Grows the last piece of block, whose pieces come from a, by the len bytes
// at str, in place, when the writer gives the same bytes for the one piece
// as for two: a piece of the same kind, not the list's head, whose text ends
// at its arena's next byte (the piece made last, or in a list's own arena
// the newest thing taken from it), and no first byte of a two-byte character
// at its end that the text's first byte could pair with.  False when it
// cannot.
// (Inlined where it is used: the compiler would otherwise call it, at a cost
// that is most of what it does.)
__attribute__((always_inline)) inline bool grow_last_piece(output_store &s, HDMLblock *block,
                                                           arena &a, const char *str, size_t len,
                                                           int sp_char) {
  HDMLpiece *last = block->bottom;
  if (len == 0 || last == block->top || last->including_sp_char != (sp_char == 1) ||
      len >= kLongPiece - last->len ||
      !(last == s.growing_piece || (a.in_order && !last->indirect))) {
    return false;
  }
  char *text = piece_text(last);
  if ((last->len > 0 && is_lead_byte(static_cast<unsigned char>(text[last->len - 1])) &&
       is_trail_byte(static_cast<unsigned char>(str[0]))) ||
      !arena_extend(a, text + last->len + 1, len)) {
    return false;
  }
  copy_bytes(text + last->len, str, len);
  text[last->len + len] = '\0';
  last->len += static_cast<unsigned int>(len);
  return true;
}

// The same for the newest piece of output, but never while the pieces'
// origins are recorded (append_new_piece then decides).
inline bool grow_newest_piece(conversion &cv, hdmloutput output, const char *str, size_t len,
                              int sp_char) {
  output_store &s = cv.store;
  if (cv.origins != nullptr || static_cast<unsigned>(output) > enum_select) return false;
  if (output == enum_current)
    return *s.current != nullptr &&
           grow_last_piece(s, *s.current, *s.current_arena, str, len, sp_char);
  HDMLblock *block = s.*kListVars[output - enum_begin];
  return block != nullptr && grow_last_piece(s, block, *s.arena_of[output], str, len, sp_char);
}

// Appends the len bytes at str (a NUL-terminated text) to output.
inline void add_piece_bytes(conversion &cv, hdmloutput output, const char *str, size_t len) {
  if (!grow_newest_piece(cv, output, str, len, 0)) append_new_piece(cv, output, str, len, 0);
}
inline void add_piece_with_sp_char_bytes(conversion &cv, hdmloutput output, const char *str,
                                         size_t len) {
  if (!grow_newest_piece(cv, output, str, len, 1)) append_new_piece(cv, output, str, len, 1);
}
// The same for a text's every byte; the length of a literal is known here.
inline void add_piece(conversion &cv, hdmloutput output, const char *str) {
  add_piece_bytes(cv, output, str, strlen(str));
}
inline void add_piece_with_sp_char(conversion &cv, hdmloutput output, const char *str) {
  add_piece_with_sp_char_bytes(cv, output, str, strlen(str));
}
// A text built by a converter, which holds no NUL byte.
inline void add_piece(conversion &cv, hdmloutput output, const std::string &text) {
  add_piece_bytes(cv, output, text.data(), text.size());
}
inline void add_piece_with_sp_char(conversion &cv, hdmloutput output, const std::string &text) {
  add_piece_with_sp_char_bytes(cv, output, text.data(), text.size());
}
// Appends an empty piece to output and returns it, for text known only
// later; set_piece_text gives it its text.
HDMLpiece *add_placeholder_piece(conversion &cv, hdmloutput output);
void set_piece_text(conversion &cv, HDMLpiece *piece, const char *str);
// True for a placeholder piece that set_piece_text has not yet given a text.
bool is_unset_placeholder(const HDMLpiece *piece);
int set_current_output(conversion &cv, hdmloutput output);
// Returns 1 when output is the current list; the converters ask at every
// item, so the lists that can be current are answered here.
int is_current_output_other(conversion &cv, hdmloutput output);
inline int is_current_output(conversion &cv, hdmloutput output) {
  if ((output >= enum_begin && output <= enum_footer) || (output >= enum_title && output <= enum_select)) {
    return *cv.store.current == cv.store.*kListVars[output - enum_begin];
  }
  return is_current_output_other(cv, output);
}
void set_select_selected(conversion &cv);

// Cuts the deck chain off at the section output (enum_begin: the whole
// chain), or forgets a variable list's own block.
void free_HDMLblock_list(conversion &cv, hdmloutput output);
HDMLpiece *alloc_HDMLpiece(conversion &cv, const char *str, int sp_char);
// A block in the deck arena: showing src's chain, or with a fresh empty one
// when src is null.
HDMLblock *alloc_HDMLblock(conversion &cv, HDMLblock *src);

int append_varlist(conversion &cv, hdmloutput output, hdmloutput varnum, int remove_last_amp);
int catdup_varlist(conversion &cv, hdmloutput output, hdmloutput varnum);
int reset_varlist(conversion &cv, hdmloutput varnum);
int is_varlist_empty(conversion &cv, hdmloutput varnum);

// The block that output names (enum_current: the current list), or null.
HDMLblock *list_block(conversion &cv, int output);

// The checks that refuse a list identifier a function cannot take.  Each
// value is the number the message names ("hdmlstruct:611 internal error"),
// so that a message tells which check refused.
enum class refused_list {
  write_from = 204,         // print_all: not a list
  append_to = 257,          // add_piece: not a list that takes pieces
  append_sp_char_to = 287,  // add_piece_with_sp_char: likewise
  reference_in = 310,       // append_varlist: not a deck section
  reference_to = 323,       // append_varlist: not a variable list it can show
  copy_to = 377,            // catdup_varlist: not a list it can copy into
  copy_from = 393,          // catdup_varlist: not a variable list
  reset = 442,              // reset_varlist: not a variable list
  test_empty = 471,         // is_varlist_empty: not a variable list it can test
  test_current = 590,       // is_current_output: not a list that can be current
  make_current = 611,       // set_current_output: likewise
  forget = 647,             // free_HDMLblock_list: not a list it can forget
};
// Reports the refusal as "hdmlstruct:N internal error".
void report_internal(conversion &cv, refused_list check);

}  // namespace tarnwick

#endif
