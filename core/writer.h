// SPDX-License-Identifier: Apache-2.0
// The byte writer: turns pieces into the deck's bytes, into a sink that is a
// stream or a string.
#ifndef TARNWICK_WRITER_H
#define TARNWICK_WRITER_H

#include <stdio.h>

#include <string>

#include "tarnwick.h"

namespace tarnwick {

// Writes into the body's and the footer's early buffers what each has that
// can no longer change, when its pieces have grown by the early step since
// it was last written; called between content items.
void write_early(conversion &cv);
// Writes a list (normally the deck chain from enum_begin) to the sink; a
// section written early has its bytes sent where its chain starts.
void print_all(conversion &cv, hdmloutput output);
// Writes one piece's text: LF as CR LF (runs collapsed), '$' as "&dol;"
// unless sp_char is 1, Shift_JIS pairs kept, emoji codes as their texts
// (pictograph_text).
void print_str(conversion &cv, const char *str, int sp_char);
// The same for the len bytes at str, which str[len] (a NUL) ends.
void print_bytes(conversion &cv, const char *str, size_t len, int sp_char);

// Where the writer's bytes go.  With a stream sink they are written out in
// large chunks and at sink_flush.
void sink_to_stream(conversion &cv, FILE *fp);
void sink_to_memory(conversion &cv, std::string *out);
// The deck stays in the writer's own buffer, made room for expected bytes,
// until sink_take_deck hands that buffer over.
void sink_to_deck(conversion &cv, size_t expected);
// Hands the deck written since sink_to_deck over: a NUL-terminated block
// for free(), its length in *len.  The writer starts a new buffer for the
// next page.  Returns false (and hands nothing over) in any other mode.
// Throws out_of_memory when there is no room for the NUL.
bool sink_take_deck(conversion &cv, char **deck, size_t *len);
// Writes what is buffered to the sink.  Returns 0, or -1 when the stream
// reported a write error.
int sink_flush(conversion &cv);
// Shrinks the buffer back to its first size for the next page.
void sink_trim(conversion &cv);
void sink_free(conversion &cv);

}  // namespace tarnwick

#endif
