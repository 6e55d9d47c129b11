// The output store: twelve lists of HDML fragments, the variable lists that
// are spliced into the deck late or copied early, and the byte writer.
#ifndef TARNWICK_HDMLSTRUCT_H
#define TARNWICK_HDMLSTRUCT_H

#include <stdio.h>

#include <string>

#include "tarnwick.h"

extern HDMLblock *gl_begin, *gl_header, *gl_body, *gl_footer;
extern HDMLblock *gl_init, *gl_reset, *gl_submit, *gl_title, *gl_textarea,
    *gl_select, *gl_select_selected;
// The list variable whose block receives appends to enum_current.
extern HDMLblock **gl_current;
// 1 when the last byte the writer handled was a line feed.
extern int is_prevchar_ret;

// Makes a fresh set of all twelve lists, the body current.  Releases what an
// earlier conversion left in them.
int init_hdmlstruct(void);
// Releases every list of the current set (deck chain, variable lists and the
// chains only they own).  Safe to call when no set exists.
void free_hdmlstruct(void);

void add_piece(hdmloutput output, const char *str);
void add_piece_with_sp_char(hdmloutput output, const char *str);
int set_current_output(hdmloutput output);
int is_current_output(hdmloutput output);
int set_select_selected(void);

// Writes a list (normally the deck chain from enum_begin) to the sink.
int print_all(hdmloutput output);
// Writes one piece's text: LF as CR LF (runs collapsed), '$' as "&dol;"
// unless sp_char is 1, Shift_JIS pairs kept, emoji codes as their texts
// (pictograph_text).
int print_str(const char *str, int sp_char);

void free_HDMLblock_list(hdmloutput output);
HDMLpiece *alloc_HDMLpiece(const char *str, int sp_char);
HDMLblock *init_HDMLblock(HDMLblock *node, HDMLblock *src);
HDMLblock *alloc_HDMLblock(HDMLblock *src);
void free_HDMLpiece(HDMLpiece *node);
void free_HDMLpiece_list(HDMLpiece *node);
void free_HDMLblock(HDMLblock *node);

int append_varlist(hdmloutput output, hdmloutput varnum, int remove_last_amp);
int catdup_varlist(hdmloutput output, hdmloutput varnum);
int reset_varlist(hdmloutput varnum);
int is_varlist_empty(hdmloutput varnum);

// Memory of one conversion, taken from large chunks instead of one heap
// allocation per item.  Pieces and blocks last until arena_release, at the
// end of the conversion; token texts until release_tokens, which the parse
// calls between content items, when no token text is in use.
// Returns size bytes aligned for records of pointers and ints.
void *arena_alloc(size_t size);
// Grows the newest allocation, which ends at end, by size bytes; false when
// end is not the newest allocation's end or the chunk has no room.
bool arena_extend(char *end, size_t size);
// Returns a NUL-terminated copy of the len bytes at s, for a token text.
char *token_copy(const char *s, size_t len);
void release_tokens(void);
// Gives back everything; nothing taken before may be used afterwards.
void arena_release(void);

// Where the writer's bytes go.  Bytes are collected in memory; with a stream
// sink they are written out in large chunks and at sink_flush.
void sink_to_stream(FILE *fp);
void sink_to_memory(std::string *out);
// Writes what is buffered to the stream sink.  Returns 0, or -1 when the
// stream reported a write error.
int sink_flush(void);

#endif
