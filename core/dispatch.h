// SPDX-License-Identifier: Apache-2.0
// The glue between the grammar's actions and the converters: attribute
// arrays, the end of each content item and of the document, and the table
// of tag handlers (tag.h).
#ifndef TARNWICK_DISPATCH_H
#define TARNWICK_DISPATCH_H

#include <stddef.h>

#include "arena.h"
#include "conversion.h"
#include "tag.h"

namespace tarnwick {

// The value of an attribute written without one, and of an empty quoted
// value: one shared empty string that is never written to.
extern char *const novalue;

// Token texts, attribute values and attribute arrays live in the
// conversion's memory and are released when it ends.  Tags never nest, so
// one array serves every tag in turn.
char **attr_alloc(conversion &cv);
// Stores value in slot; a repeated attribute replaces the earlier value.
char **attr_set(conversion &cv, char **attr, int slot, char *value);
// Tells page_done of the bytes read since it was last told, when they are
// kPageDoneStep or more.
void tell_page_done(conversion &cv);
// A content item is converted: with no lookahead read, its token texts go.
inline void end_of_item(conversion &cv, int no_lookahead) {
  if (no_lookahead) release_tokens(cv);
  if (cv.page_done != nullptr) tell_page_done(cv);
}
constexpr size_t kPageDoneStep = 4 * 1024 * 1024;
// The end of the document: frame, write, release the deck chain.
void end_of_document(conversion &cv);

}  // namespace tarnwick

#endif
