// SPDX-License-Identifier: Apache-2.0
// A tag as the grammar hands it over, and the one table that says which
// handler converts each start and end tag.
#ifndef TARNWICK_TAG_H
#define TARNWICK_TAG_H

#include <stddef.h>
#include <string.h>

#include "token.h"

namespace tarnwick {

struct conversion;

// An attribute's value as the page wrote it, quotes and all, up to a NUL in
// it: len bytes at str (no NUL need follow).  str is null when the tag has
// no such attribute.
struct attr_value {
  const char *str = nullptr;
  size_t len = 0;
  attr_value() = default;
  attr_value(const char *s, size_t n) : str(s), len(n) {}
  // A NUL-terminated value, or none.
  attr_value(const char *s) : str(s), len(s ? strlen(s) : 0) {}
};

// One tag: its opener ("<" or "</"), its element name and closer (">") as
// the page wrote them (token_text_of gives their bytes), and its attribute
// array, indexed by enum attrname.
struct tag {
  token_span stago;
  token_span name;
  const attr_value *attr;
  token_span tagc;
};

// The tags that are converted, one for each start or end tag the grammar
// knows.
enum tag_id {
  tag_A,
  tag_A_end,
  tag_IMG,
  tag_FORM,
  tag_FORM_end,
  tag_SELECT,
  tag_SELECT_end,
  tag_OPTION,
  tag_TEXTAREA,
  tag_TEXTAREA_end,
  tag_PRE,
  tag_PRE_end,
  tag_CENTER,
  tag_CENTER_end,
  tag_TITLE,
  tag_TITLE_end,
  tag_BR,
  tag_DT,
  tag_DD,
  tag_P,
  tag_P_end,
  tag_DIV,
  tag_DIV_end,
  tag_BLOCKQUOTE,
  tag_BLOCKQUOTE_end,
  tag_H1,
  tag_H1_end,
  tag_H2,
  tag_H2_end,
  tag_H3,
  tag_H3_end,
  tag_H4,
  tag_H4_end,
  tag_H5,
  tag_H5_end,
  tag_H6,
  tag_H6_end,
  tag_HR,
  tag_INPUT,
  tag_BASE,
  tag_OL,
  tag_OL_end,
  tag_UL,
  tag_UL_end,
  tag_DIR,
  tag_DIR_end,
  tag_MENU,
  tag_MENU_end,
  tag_LI,
  tag_OPTION_end,
  tag_LABEL,
  tag_LABEL_end,
  sizeof_tag_id
};

// Converts one tag by the handler the table gives for id; inside a text
// area every tag but the area's end tag is part of its value, as written.
void on_tag(conversion &cv, tag_id id, token_span stago, token_span name, const attr_value *attr,
            token_span tagc);
// A tag of an element that is not converted (or one the grammar could not
// read), from its "<" or "</" to its ">": nothing, but inside a text area.
void on_other_tag(conversion &cv, token_span stago, token_span tagc);

}  // namespace tarnwick

#endif
