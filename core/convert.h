// Converters of the page's elements and text into HDML, the deck frame and
// form counters, and the escaping helpers.
#ifndef TARNWICK_CONVERT_H
#define TARNWICK_CONVERT_H

#include <optional>
#include <string>

#include "conversion.h"
#include "tarnwick.h"

namespace tarnwick {

// Every element converter (convert_X) takes the conversion, the tag's opener
// ("<" or "</"), its element name as written, its attribute array and its
// closer (">"), and returns 0.

// Deck frame and form counters.
int init_cardnum(conversion &cv);
int add_header_and_footer(conversion &cv);

// Text flow.
int block_boundary(conversion &cv);
int alignment(conversion &cv);
int convert_text(conversion &cv, char *text);
int convert_spc(conversion &cv, char *spc);
int convert_ret(conversion &cv, const char *ret);
int convert_comment(conversion &cv, char *text);
int convert_BR(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_HR(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_P(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_P_(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_PRE(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_PRE_(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_CENTER(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_CENTER_(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);

// Escaping helpers.  remove_quote gives nothing for a missing value (NULL).
std::optional<std::string> remove_quote(const char *str);
// A NAME or VALUE as the page meant it: its quotes stripped, its character
// references decoded; nothing for a missing value.
std::optional<std::string> bare_value(const char *str);
std::string url_encode(const char *str);
std::string url_double_encode(const char *str);

// Links, images, base.
int convert_A(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_A_(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_IMG(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_BASE(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
// A reference resolved against the page's BASE, or as it is without one.
std::string with_base(conversion &cv, const std::string &reference);

// Forms.
int convert_FORM(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_FORM_(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int add_text_card(conversion &cv);
int add_cb_card(conversion &cv);
int add_rb_card(conversion &cv);
int add_password_card(conversion &cv);
int add_reset_card(conversion &cv, int formnum);
int convert_INPUT(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_SELECT(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_SELECT_(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_OPTION(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_TEXTAREA(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);
int convert_TEXTAREA_(conversion &cv, char *stago, char *elemname, char **attr, char *tagc);

// Puts every piece of converter state back to its start value.
void reset_convert_state(conversion &cv);

}  // namespace tarnwick

#endif
