// SPDX-License-Identifier: Apache-2.0
// The converters of the page's text and tags into HDML: text flow and
// layout, links and images, forms and their controls, and the deck frame
// around them.  Every tag handler has the shape on_X(conversion &, const
// tag &); dispatch.cpp lists which tag each converts.
#ifndef TARNWICK_CONVERT_H
#define TARNWICK_CONVERT_H

#include <string>
#include <string_view>

#include "tag.h"

namespace tarnwick {

struct conversion;

// The deck frame and the converters' state (deck.cpp).
void init_cardnum(conversion &cv);
void add_header_and_footer(conversion &cv);
// Puts every piece of converter state back to its start value.
void reset_convert_state(conversion &cv);

// Text flow (text.cpp).
void block_boundary(conversion &cv);
// Adds body text (as the page wrote it) to what the next control takes its
// prompt from (a tag other than IMG, TITLE or LABEL starts it afresh), and
// to the open label's text.
void note_prompt_text(conversion &cv, const char *text, size_t len);
constexpr size_t kPromptTextKept = 256;
void alignment(conversion &cv);
// A text run (which ends at a NUL in it), a run of blanks, a run of line
// ends.
void on_text(conversion &cv, std::string_view text);
// append_deck_text (escape.h) with its message for each reference that has
// no character to write.
void append_deck_text(conversion &cv, std::string &out, std::string_view text, bool quoted);
// An attribute value the deck shows (ALT, a button's label): its references
// decoded as text's are, and a '<' of its own as &lt;.
std::string shown_value(conversion &cv, std::string value, bool quoted);
void on_space(conversion &cv, std::string_view blanks);
void on_line_end(conversion &cv, std::string_view line_ends);
void on_BR(conversion &cv, const tag &t);
void on_HR(conversion &cv, const tag &t);
// P, DIV, BLOCKQUOTE and H1 to H6: a block that may set the alignment.
void on_block(conversion &cv, const tag &t);
// </P>, </BLOCKQUOTE>, </H1> to </H6>: the block ends with an empty line.
void on_paragraph_end(conversion &cv, const tag &t);
void on_PRE(conversion &cv, const tag &t);
void on_PRE_end(conversion &cv, const tag &t);
void on_CENTER(conversion &cv, const tag &t);
// </CENTER> and </DIV>: the alignment before the block returns.
void on_alignment_end(conversion &cv, const tag &t);
void on_TITLE(conversion &cv, const tag &t);
void on_TITLE_end(conversion &cv, const tag &t);
void on_DT(conversion &cv, const tag &t);
void on_DD(conversion &cv, const tag &t);

// Links, images and the base URL (links.cpp).
void on_A(conversion &cv, const tag &t);
void on_A_end(conversion &cv, const tag &t);
void on_IMG(conversion &cv, const tag &t);
void on_BASE(conversion &cv, const tag &t);
// A reference resolved against the page's BASE, or as it is without one.
std::string with_base(conversion &cv, const std::string &reference);

// Forms (forms.cpp).
void on_FORM(conversion &cv, const tag &t);
void on_FORM_end(conversion &cv, const tag &t);
void on_INPUT(conversion &cv, const tag &t);
void on_SELECT(conversion &cv, const tag &t);
void on_SELECT_end(conversion &cv, const tag &t);
void on_OPTION(conversion &cv, const tag &t);
void on_OPTION_end(conversion &cv, const tag &t);
// Closes the open SELECT's choice card, if one is open.
void close_select(conversion &cv);
// Ends the link that is open, if one is.
void end_open_link(conversion &cv);
void on_TEXTAREA(conversion &cv, const tag &t);
void on_TEXTAREA_end(conversion &cv, const tag &t);
void on_LABEL(conversion &cv, const tag &t);
void on_LABEL_end(conversion &cv, const tag &t);
// Ends the open label and gives every prompt that still waits for a label
// the control's own: at the page's end.
void finish_labels(conversion &cv);

}  // namespace tarnwick

#endif
