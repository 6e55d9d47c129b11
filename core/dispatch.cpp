// The glue between the grammar's actions and the converters.
#include "dispatch.h"

#include "arena.h"
#include "convert.h"
#include "hdmlstruct.h"
#include "writer.h"

namespace tarnwick {

static char novalue_text[1] = "";
char *const novalue = novalue_text;

char **attr_alloc(conversion &cv) {
  for (char *&slot : cv.attr) slot = nullptr;
  return cv.attr;
}

char **attr_set(char **attr, int slot, char *value) {
  attr[slot] = value;
  return attr;
}

void end_of_item(conversion &cv, int no_lookahead) {
  if (no_lookahead) release_tokens(cv);
}

void end_of_document(conversion &cv) {
  add_header_and_footer(cv);
  print_all(cv, enum_begin);
  free_HDMLblock_list(cv, enum_begin);
  // A deck that did not reach its stream counts as not written.
  if (sink_flush(cv) == 0) cv.deck_written = true;
}

int start_SELECT(conversion &cv, char *stago, char *elemname, char **attr, char *tagc) {
  convert_SELECT(cv, stago, elemname, attr, tagc);
  return set_current_output(cv, enum_select);
}

int end_SELECT(conversion &cv, char *stago, char *elemname, char **attr, char *tagc) {
  convert_SELECT_(cv, stago, elemname, attr, tagc);
  return set_current_output(cv, enum_body);
}

int start_TEXTAREA(conversion &cv, char *stago, char *elemname, char **attr, char *tagc) {
  convert_TEXTAREA(cv, stago, elemname, attr, tagc);
  return set_current_output(cv, enum_textarea);
}

int end_TEXTAREA(conversion &cv, char *stago, char *elemname, char **attr, char *tagc) {
  convert_TEXTAREA_(cv, stago, elemname, attr, tagc);
  return set_current_output(cv, enum_body);
}

int start_TITLE(conversion &cv, char *, char *, char **, char *) { return set_current_output(cv, enum_title); }

int end_TITLE(conversion &cv, char *, char *, char **, char *) { return set_current_output(cv, enum_body); }

int start_OPTION(conversion &cv, char *stago, char *elemname, char **attr, char *tagc) {
  reset_varlist(cv, enum_select);
  return convert_OPTION(cv, stago, elemname, attr, tagc);
}

int start_DT(conversion &cv, char *, char *, char **, char *) {
  add_piece(cv, enum_body, "<br>\n");
  return 0;
}

int start_DD(conversion &cv, char *, char *, char **, char *) {
  add_piece(cv, enum_body, "<tab>");
  return 0;
}

}  // namespace tarnwick
