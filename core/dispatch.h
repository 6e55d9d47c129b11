// SPDX-License-Identifier: Apache-2.0
// The glue between the grammar's actions and the converters: attribute
// arrays, the end of each content item and of the document, and the table
// of tag handlers (tag.h).
#ifndef TARNWICK_DISPATCH_H
#define TARNWICK_DISPATCH_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "arena.h"
#include "conversion.h"
#include "emoji.h"
#include "tag.h"
#include "writer.h"

namespace tarnwick {

// The value of an attribute written without one, and of an empty quoted
// value: attr_set stores an empty value for it.
constexpr token_span no_value = {UINT32_MAX, 0};

// The bytes of a token's text (which no NUL need follow).
inline std::string_view token_text_of(conversion &cv, token_span t) {
  if (t.len == kEmojiText) return emoji_code(cv, cv.scan.text_base + t.at);
  return std::string_view(cv.scan.text_base + t.at, t.len);
}

// Tags never nest, so one attribute array serves every tag in turn.
attr_value *attr_alloc(conversion &cv);
// Stores value in slot (the page's bytes themselves; a copy of flex's, in
// the conversion's memory until the next content item); a repeated
// attribute replaces the earlier value.  The slot of unknown attributes,
// which nothing reads, keeps none.
attr_value *attr_set(conversion &cv, attr_value *attr, int slot, token_span value);
constexpr size_t kPageDoneStep = 1024 * 1024;
// Tells page_done of the bytes read since it was last told, when they are
// kPageDoneStep or more.
void tell_page_done(conversion &cv);
// A content item is converted.  With no lookahead read, no token text is in
// use: the copies go, the text base may move up to the held bytes, and the
// page's bytes before them are done with (a lookahead's text may lie there);
// and when the lists have grown by the early step, the sections are written
// early and their memory goes back (write_early).
inline void end_of_item(conversion &cv, int no_lookahead) {
  if (!no_lookahead) return;
  if (cv.store.list_taken >= cv.store.early_due) write_early(cv);
  scanner_state &s = cv.scan;
  if (!s.texts_in_page) {
    // Only flex's texts and the values taken from them are copies.
    if (cv.store.tokens_taken) release_tokens(cv);
    s.copies.clear();
  } else if ((size_t)(s.input_ptr - s.text_base) > s.text_base_step) {
    set_text_base(s, s.input_ptr - s.held_len);
  }
  if (cv.page_done != nullptr && (size_t)(s.input_ptr - cv.page_start) >= cv.page_done_told + kPageDoneStep) {
    tell_page_done(cv);
  }
}
// The end of the document: frame, write, release the deck chain.
void end_of_document(conversion &cv);

}  // namespace tarnwick

#endif
