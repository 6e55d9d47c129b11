// Replacement texts for the carrier's emoji codes (first byte 0xF8 or 0xF9).
#ifndef TARNWICK_EMOJI_H
#define TARNWICK_EMOJI_H

enum { sizeof_emoji_table = 167 };

// Built-in texts, CP932 bytes; entry 0 is the empty string.
extern const char *const default_emoji_table[sizeof_emoji_table];
// The table in use: built-in texts, with entries replaced from emoji.txt.
extern const char *emoji_table[sizeof_emoji_table];

// Rebuilds emoji_table from the built-in texts and ./emoji.txt.  Returns 0.
int set_emoji_table(void);
// The table entry for the two-byte code (hi, lo); 0 when no entry is named.
int emoji_index(unsigned char hi, unsigned char lo);
// Releases the texts read from emoji.txt and restores the built-in table.
void free_emoji_table(void);

#endif
