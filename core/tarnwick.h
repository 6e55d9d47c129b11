// SPDX-License-Identifier: Apache-2.0
// Records, enums and entry points shared by the units of the converter.
#ifndef TARNWICK_TARNWICK_H
#define TARNWICK_TARNWICK_H

#include <stddef.h>
#include <string.h>

#include "strinput.h"

namespace tarnwick {

struct conversion;

// The twelve output lists.  begin..footer are the sections of the deck
// chain; init..select_selected are variable lists that reach the deck
// through reference blocks.
typedef enum hdmloutput {
  enum_current = 0,
  enum_begin,
  enum_header,
  enum_body,
  enum_footer,
  enum_init,
  enum_reset,
  enum_submit,
  enum_title,
  enum_textarea,
  enum_select,
  enum_select_selected
} hdmloutput;

// One fragment of output: a link and one word of length and flags, then
// the NUL-terminated text itself, in the same allocation (kPieceText bytes
// after the piece's start), or, for a piece whose text is set after it is
// made, a pointer to the text there.  A deck of a large page has a million
// pieces, so the record is kept this small.
typedef struct _hdml_piece {
  struct _hdml_piece *next;
  // The text's length, or kLongPiece for a text of that length or more,
  // whose length is then strlen of it.
  unsigned int len : 30;
  // 1: the text holds HDML variable references, so its '$' is written as
  // it stands.
  unsigned int including_sp_char : 1;
  unsigned int indirect : 1;  // the text's pointer follows the record
} HDMLpiece;

// A chain of pieces (always starting with an empty head piece) and a link to
// the next block of the deck, or, for a variable list, to its newest
// reference block.
typedef struct _hdml_block {
  int remove_last_amp;
  // The variable list a reference block shows, enum_current for a block of
  // the section's own.
  int shows;
  struct _hdml_block *next;
  HDMLpiece *top;
  HDMLpiece *bottom;
} HDMLblock;

// Slots of a tag's attribute array; the order is that of the attribute
// tokens, so a token's slot is its code minus the code of NAME.
enum attrname {
  enum_NAME = 0,
  enum_HREF,
  enum_ACCESSKEY,
  enum_CLEAR,
  enum_ALIGN,
  enum_ACTION,
  enum_METHOD,
  enum_SIZE,
  enum_WIDTH,
  enum_NOSHADE,
  enum_SRC,
  enum_HEIGHT,
  enum_HSPACE,
  enum_VSPACE,
  enum_ALT,
  enum_BORDER,
  enum_TYPE,
  enum_MAXLENGTH,
  enum_VALUE,
  enum_CHECKED,
  enum_START,
  enum_SELECTED,
  enum_MULTIPLE,
  enum_ROWS,
  enum_COLS,
  enum_ISTYLE,
  enum_FOR,
  enum_ID,
  enum_MODE,
  enum_UNKNOWNATTR,
  sizeof_attrname
};

// Kinds of INPUT control.
enum inputtype {
  enum_TEXT = 0,
  enum_PASSWORD,
  enum_CHECKBOX,
  enum_RADIO,
  enum_HIDDEN,
  enum_SUBMIT,
  enum_RESET,
  enum_UNKNOWNTYPE
};

// How the writer pairs bytes: the first byte of a two-byte Shift_JIS
// character (pictograph codes included) takes the next byte with it when
// that one can be a second byte; otherwise the first byte is dropped.
constexpr unsigned int kLongPiece = (1u << 30) - 1;
// Where a piece's text (or its pointer) starts: right after the link and the
// length word.
constexpr size_t kPieceText = sizeof(HDMLpiece *) + sizeof(unsigned int);
static_assert(sizeof(HDMLpiece) <= kPieceText + sizeof(HDMLpiece *), "a piece is a link and one word");
// Returns a piece's text.
inline char *piece_text(const HDMLpiece *piece) {
  char *at = const_cast<char *>(reinterpret_cast<const char *>(piece)) + kPieceText;
  if (!piece->indirect) return at;
  char *text;
  memcpy(&text, at, sizeof text);
  return text;
}
// Returns the length of a piece's text.
inline size_t piece_length(const HDMLpiece *piece) {
  return piece->len != kLongPiece ? piece->len : strlen(piece_text(piece));
}

constexpr bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
constexpr bool is_trail_byte(unsigned char c) { return c >= 0x40 && c <= 0xFC; }

// The memory feed: the page still to be scanned.
int set_inputstr(conversion &cv, const char *input, size_t inputlen);

// Scanner (tarnwick-scan.l).
int my_yyinput(conversion &cv, char *buf, int max_size);
void destroy_scanner(conversion &cv);
// Gives back the scanner's memory without asking flex, whose state may be
// half-changed after a failed allocation.
void discard_scanner(conversion &cv);
// Puts the scanner back in its start state for a new page: buffer emptied,
// start condition content, nothing pending or held, line 1.  Keeps the
// buffers it has.
void reset_scanner(conversion &cv);
// Shrinks buffers that grew for a page back to their first sizes.
void trim_scanner(conversion &cv);

// Parse driver (tarnwick-parse.y): parses the page fed in, converting each
// item as it is complete and writing the deck at its end.
int parse_page(conversion &cv);

}  // namespace tarnwick

#endif
