// Lists: every item starts a new line with its number or a bullet; the
// stack of open lists numbers nested lists independently.
#include "list.h"

#include <stdlib.h>

#include <string>

#include "hdmlstruct.h"

list_stack gl_list_dummy = {enum_UL, -1, nullptr};
list_stack *gl_list_stack_top = &gl_list_dummy;

list_stack *alloc_list_stack(enum list_type type, list_stack *prev) {
  list_stack *entry = (list_stack *)malloc(sizeof(list_stack));
  entry->type = type;
  entry->index = 1;
  entry->prev = prev;
  return entry;
}

static void push_list(enum list_type type) { gl_list_stack_top = alloc_list_stack(type, gl_list_stack_top); }

// Closes the innermost open list, whatever its kind; nothing at the bottom.
static void pop_list(void) {
  list_stack *top = gl_list_stack_top;
  if (!top->prev) return;
  gl_list_stack_top = top->prev;
  free(top);
}

int convert_OL(char *, char *, char **, char *) {
  push_list(enum_OL);
  return 0;
}

int convert_OL_(char *, char *, char **, char *) {
  pop_list();
  return 0;
}

int convert_UL(char *, char *, char **, char *) {
  push_list(enum_UL);
  return 0;
}

int convert_UL_(char *, char *, char **, char *) {
  pop_list();
  return 0;
}

int convert_LI(char *, char *, char **, char *) {
  list_stack *top = gl_list_stack_top;
  if (top != &gl_list_dummy && top->type == enum_OL) {
    add_piece(enum_current, ("<BR>\n" + std::to_string(top->index) + ". ").c_str());
  } else {
    add_piece(enum_current, "<BR>\n* ");
  }
  top->index++;
  return 0;
}

void clear_list_stack(void) {
  while (gl_list_stack_top->prev) pop_list();
  gl_list_dummy.index = -1;
}
