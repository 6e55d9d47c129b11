// SPDX-License-Identifier: Apache-2.0
// Lists: every item starts a new line with its number or a bullet; the
// stack of open lists numbers nested lists independently.
#include "list.h"

#include <string>

#include "conversion.h"
#include "hdmlstruct.h"

namespace tarnwick {

static void push_list(conversion &cv, enum list_type type) { cv.lists.push_back({type, 1}); }

// Closes the innermost open list, whatever its kind; nothing at the bottom.
static void pop_list(conversion &cv) {
  if (!cv.lists.empty()) cv.lists.pop_back();
}

void on_OL(conversion &cv, const tag &) { push_list(cv, enum_OL); }

void on_UL(conversion &cv, const tag &) { push_list(cv, enum_UL); }

void on_list_end(conversion &cv, const tag &) { pop_list(cv); }

void on_LI(conversion &cv, const tag &) {
  if (!cv.lists.empty() && cv.lists.back().type == enum_OL) {
    list_entry &top = cv.lists.back();
    add_piece(cv, enum_current, ("<BR>\n" + std::to_string(top.index) + ". ").c_str());
    top.index++;
  } else {
    add_piece(cv, enum_current, "<BR>\n* ");
    if (!cv.lists.empty()) cv.lists.back().index++;
  }
}

void clear_list_stack(conversion &cv) {
  cv.lists.clear();
}

}  // namespace tarnwick
