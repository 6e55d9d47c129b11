// Radio groups.  The list keeps every group newest first; an index by the
// name folded to lower case keeps the lookup constant-time, so a page with
// many groups stays linear.
#include "radionum.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>

radionum_list *gl_radionum_top;

static std::unordered_map<std::string, int> &group_index() {
  static std::unordered_map<std::string, int> index;
  return index;
}

// The key under which a group is found: its name with ASCII letters folded.
static std::string fold(const char *name) {
  std::string key(name);
  for (char &c : key) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return key;
}

int find_radionum(const char *name) {
  if (!name) return -1;
  auto it = group_index().find(fold(name));
  return it == group_index().end() ? -1 : it->second;
}

int add_radionum(const char *name, int cardnum) {
  radionum_list *record = alloc_radionum_list();
  record->name = strdup(name);
  record->cardnum = cardnum;
  record->next = gl_radionum_top;
  gl_radionum_top = record;
  group_index()[fold(name)] = cardnum;
  return 0;
}

radionum_list *alloc_radionum_list(void) { return (radionum_list *)malloc(sizeof(radionum_list)); }

int free_radionum_list(radionum_list *top) {
  while (top) {
    radionum_list *next = top->next;
    free(top->name);
    free(top);
    top = next;
  }
  return 0;
}

void clear_radionum(void) {
  free_radionum_list(gl_radionum_top);
  gl_radionum_top = nullptr;
  // Swapping with an empty index also releases its bucket array.
  std::unordered_map<std::string, int>().swap(group_index());
}

void init_radionum(void) {
  gl_radionum_top = nullptr;
  group_index().clear();
}
