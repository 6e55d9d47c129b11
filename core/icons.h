// SPDX-License-Identifier: Apache-2.0
// Pictographs written as the handset's own icons (the pictograph mode
// TARNWICK_PICTOGRAPHS_ICONS): which codes become <IMG ICON="n"> in the
// display card's text, and the text the writer puts for every other code.
#ifndef TARNWICK_ICONS_H
#define TARNWICK_ICONS_H

#include "tarnwick.h"

namespace tarnwick {

// Returns true when the conversion writes pictographs as icons.  The one
// place that reads the pictograph mode.
bool icon_mode(const conversion &cv);

// The text the writer puts in the deck for the pictograph code (hi, lo): the
// emoji table's entry (built in, or from an emoji file); in icon mode, a
// docomo code that the table has no entry for gets docomo's name (Shift_JIS)
// instead of nothing.
const char *pictograph_text(const conversion &cv, unsigned char hi, unsigned char lo);

// Appends text of the page's content to output.  In icon mode and while the
// display card's body is the list that receives it, each pictograph code that
// has icon tags becomes them; every other byte is appended as it stands, for
// the writer.  Pairs of bytes are taken as the writer takes them, so a code
// is only seen where the writer would see it.  Without icons this is
// add_piece.
void add_content_text(conversion &cv, hdmloutput output, const char *text, size_t len);

}  // namespace tarnwick

#endif
