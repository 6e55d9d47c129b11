// SPDX-License-Identifier: Apache-2.0
// Radio groups, indexed by the form's number and the name as written (as a
// browser groups them: within one form, names compared exactly), so that
// the lookup is constant-time and a page with many groups stays linear.
#include "radionum.h"

#include <string>

#include "ascii.h"
#include "conversion.h"

namespace tarnwick {

// The key under which a group is found: the number of the form it is in
// (0 outside every form) and its name.
static std::string group_key(const conversion &cv, const char *name) {
  std::string key = std::to_string(cv.form.dest ? cv.form.formnum : 0);
  key += '\n';
  key += name;
  return key;
}

int find_radionum(conversion &cv, const char *name) {
  if (!name) return -1;
  auto it = cv.form.radio_groups.find(group_key(cv, name));
  return it == cv.form.radio_groups.end() ? -1 : it->second;
}

int add_radionum(conversion &cv, const char *name, int cardnum) {
  cv.form.radio_groups[group_key(cv, name)] = cardnum;
  return 0;
}

void clear_radionum(conversion &cv) {
  // Swapping with an empty index also releases its bucket array.
  std::unordered_map<std::string, int>().swap(cv.form.radio_groups);
}

}  // namespace tarnwick
