// SPDX-License-Identifier: Apache-2.0
// Radio groups: which card number a group of radio buttons (one name, as
// written, within one form) started at.
#ifndef TARNWICK_RADIONUM_H
#define TARNWICK_RADIONUM_H

namespace tarnwick {

struct conversion;

// The group number of the group called name, or -1 (also for NULL).
int find_radionum(conversion &cv, const char *name);
int add_radionum(conversion &cv, const char *name, int cardnum);
void clear_radionum(conversion &cv);

}  // namespace tarnwick

#endif
