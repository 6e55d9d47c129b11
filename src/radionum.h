// Radio groups: which card number a group of radio buttons (one name,
// compared without regard to letter case) started at.
#ifndef TARNWICK_RADIONUM_H
#define TARNWICK_RADIONUM_H

typedef struct radionum_list {
  char *name;
  int cardnum;
  struct radionum_list *next;
} radionum_list;

extern radionum_list *gl_radionum_top;

// The group number of the group called name, or -1 (also for NULL).
int find_radionum(const char *name);
int add_radionum(const char *name, int cardnum);
radionum_list *alloc_radionum_list(void);
int free_radionum_list(radionum_list *top);
void clear_radionum(void);
void init_radionum(void);

#endif
