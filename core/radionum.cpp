// SPDX-License-Identifier: Apache-2.0
// Radio groups, indexed by the name folded to lower case, so that the
// lookup is constant-time and a page with many groups stays linear.
#include "radionum.h"

#include <string>

#include "ascii.h"
#include "conversion.h"

namespace tarnwick {

// The key under which a group is found: its name with ASCII letters folded.
static std::string fold(const char *name) {
  std::string key(name);
  for (char &c : key) {
    c = ascii_lower(c);
  }
  return key;
}

int find_radionum(conversion &cv, const char *name) {
  if (!name) return -1;
  auto it = cv.form.radio_groups.find(fold(name));
  return it == cv.form.radio_groups.end() ? -1 : it->second;
}

int add_radionum(conversion &cv, const char *name, int cardnum) {
  cv.form.radio_groups[fold(name)] = cardnum;
  return 0;
}

void clear_radionum(conversion &cv) {
  // Swapping with an empty index also releases its bucket array.
  std::unordered_map<std::string, int>().swap(cv.form.radio_groups);
}

}  // namespace tarnwick
