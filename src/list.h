// Ordered and unordered lists: a stack of the open lists, so that nested
// lists number their items independently.
#ifndef TARNWICK_LIST_H
#define TARNWICK_LIST_H

enum list_type { enum_OL = 0, enum_UL = 1 };

typedef struct list_stack {
  enum list_type type;
  int index;  // number of the list's next item
  struct list_stack *prev;
} list_stack;

extern list_stack gl_list_dummy;  // bottom entry: no list open
extern list_stack *gl_list_stack_top;

list_stack *alloc_list_stack(enum list_type type, list_stack *prev);
int convert_OL(char *stago, char *elemname, char **attr, char *tagc);
int convert_OL_(char *stago, char *elemname, char **attr, char *tagc);
int convert_UL(char *stago, char *elemname, char **attr, char *tagc);
int convert_UL_(char *stago, char *elemname, char **attr, char *tagc);
int convert_LI(char *stago, char *elemname, char **attr, char *tagc);
// Closes every open list.
void clear_list_stack(void);

#endif
