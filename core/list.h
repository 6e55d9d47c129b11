// SPDX-License-Identifier: Apache-2.0
// Ordered and unordered lists: a stack of the open lists, so that nested
// lists number their items independently.
#ifndef TARNWICK_LIST_H
#define TARNWICK_LIST_H

#include "tag.h"

namespace tarnwick {

struct conversion;

enum list_type { enum_OL = 0, enum_UL = 1 };

// OL; UL, DIR and MENU; the end of any of them; LI.
void on_OL(conversion &cv, const tag &t);
void on_UL(conversion &cv, const tag &t);
void on_list_end(conversion &cv, const tag &t);
void on_LI(conversion &cv, const tag &t);
// Closes every open list.
void clear_list_stack(conversion &cv);

}  // namespace tarnwick

#endif
