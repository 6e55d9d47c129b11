// The output store: twelve lists of HDML fragments, and the variable lists
// that are spliced into the deck late or copied early.  Every piece and
// block lives in the conversion's deck arena until the conversion ends.
#ifndef TARNWICK_HDMLSTRUCT_H
#define TARNWICK_HDMLSTRUCT_H

#include "arena.h"
#include "conversion.h"
#include "tarnwick.h"

namespace tarnwick {

// Makes a fresh set of all twelve lists, the body current.
int init_hdmlstruct(conversion &cv);
// Forgets every list; their memory goes back with the deck arena.
void free_hdmlstruct(conversion &cv);

void add_piece(conversion &cv, hdmloutput output, const char *str);
void add_piece_with_sp_char(conversion &cv, hdmloutput output, const char *str);
int set_current_output(conversion &cv, hdmloutput output);
// The list variables by output value (enum_begin .. enum_select_selected).
constexpr HDMLblock *output_store::*kListVars[] = {
    &output_store::begin, &output_store::header,   &output_store::body,   &output_store::footer,
    &output_store::init,  &output_store::reset,    &output_store::submit, &output_store::title,
    &output_store::textarea, &output_store::select, &output_store::select_selected};
static_assert(sizeof kListVars / sizeof kListVars[0] == enum_select_selected - enum_begin + 1,
              "one list variable for each output");

// Returns 1 when output is the current list; the converters ask at every
// item, so the lists that can be current are answered here.
int is_current_output_other(conversion &cv, hdmloutput output);
inline int is_current_output(conversion &cv, hdmloutput output) {
  if ((output >= enum_begin && output <= enum_footer) || (output >= enum_title && output <= enum_select)) {
    return *cv.store.current == cv.store.*kListVars[output - enum_begin];
  }
  return is_current_output_other(cv, output);
}
int set_select_selected(conversion &cv);

// Cuts the deck chain off at the section output (enum_begin: the whole
// chain), or forgets a variable list's own block.
void free_HDMLblock_list(conversion &cv, hdmloutput output);
HDMLpiece *alloc_HDMLpiece(conversion &cv, const char *str, int sp_char);
HDMLblock *init_HDMLblock(conversion &cv, HDMLblock *node, HDMLblock *src);
HDMLblock *alloc_HDMLblock(conversion &cv, HDMLblock *src);

int append_varlist(conversion &cv, hdmloutput output, hdmloutput varnum, int remove_last_amp);
int catdup_varlist(conversion &cv, hdmloutput output, hdmloutput varnum);
int reset_varlist(conversion &cv, hdmloutput varnum);
int is_varlist_empty(conversion &cv, hdmloutput varnum);

// The block that output names (enum_current: the current list), or null.
HDMLblock *list_block(conversion &cv, int output);
// Reports a refused list identifier; number tells which check refused it.
void report_internal(conversion &cv, int number);

}  // namespace tarnwick

#endif
