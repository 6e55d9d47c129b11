// SPDX-License-Identifier: Apache-2.0
// Replacement texts for the carrier's emoji codes (first byte 0xF8 or 0xF9).
#ifndef TARNWICK_EMOJI_H
#define TARNWICK_EMOJI_H

#include <string_view>

namespace tarnwick {

struct conversion;

enum { sizeof_emoji_table = 167 };

// Built-in texts, CP932 bytes; entry 0 is the empty string.
extern const char *const default_emoji_table[sizeof_emoji_table];

// Builds the conversion's table for the deck being written: the built-in
// texts, those of the converter's own emoji file, then, when the conversion
// reads the working folder's, those of ./emoji.txt.
void set_emoji_table(conversion &cv);
// The table entry for the two-byte code (hi, lo); 0 when no entry is named.
int emoji_index(unsigned char hi, unsigned char lo);
// Releases the texts read from ./emoji.txt and restores the built-in table.
void free_emoji_table(conversion &cv);
// Reads an emoji file: each line "<number> <text>" stores a copy of text in
// texts[number] (releasing what was there) and adds one to *applied.
// Returns 0, or -1 (errno set) when the file cannot be opened or read.
int read_emoji_file(const char *path, char **texts, int *applied);
void free_fixed_emoji_texts(conversion &cv);
// The code of an emoji reference in the page's text (&#NNNNN; with NNNNN
// from 63000 on, at text): its high and low byte, or the high byte alone
// when the low one is 0.
std::string_view emoji_code(conversion &cv, const char *text);

}  // namespace tarnwick

#endif
