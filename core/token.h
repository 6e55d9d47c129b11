// SPDX-License-Identifier: Apache-2.0
// A token's text as the scanner hands it over to the grammar.
#ifndef TARNWICK_TOKEN_H
#define TARNWICK_TOKEN_H

#include <stddef.h>
#include <stdint.h>

namespace tarnwick {

// len bytes at offset at from the scanner's text base (token_text_of in
// dispatch.h finds them).  The re2c scanner's texts are the page's own
// bytes, flex's are copies.  An emoji reference's text, len kEmojiText, is
// the Shift_JIS code of the reference at offset at, worked out when it is
// read.  Eight bytes, as the parser copies values at every step.
struct token_span {
  uint32_t at;
  uint32_t len;
};
constexpr uint32_t kEmojiText = UINT32_MAX;
// How far the scanner reads past the text base before the base moves up
// (between content items), and how far past it a token may end, so that
// offsets and lengths fit.
constexpr size_t kTextBaseStep = (size_t)1 << 30;
constexpr size_t kTextReach = kEmojiText - 1;
// How far ahead of a text the page is looked at for a NUL at a time.
constexpr size_t kNulFreeStretch = 64 * 1024;

}  // namespace tarnwick

#endif
