// Converters of the page's elements and text into HDML, the deck frame and
// form counters, the escaping helpers, and the glue the parse actions call.
#ifndef TARNWICK_CONVERT_H
#define TARNWICK_CONVERT_H

#include "tarnwick.h"

// Every element converter (convert_X, start_X, end_X) takes the tag's opener
// ("<" or "</"), its element name as written, its attribute array and its
// closer (">"), and returns 0.

// Form counters and card flags, reset per document by init_cardnum.
extern int gl_cardnum, gl_formnum, gl_text_card, gl_cb_card, gl_rb_card, gl_reset_card;
// Layout state.
extern int gl_beginning_of_line, gl_in_pre, gl_align, gl_last_align;
// Links and base URL.
extern char *gl_base_abs, *gl_base_rel;
extern int gl_printed_last_a;
// Current form.
extern char *gl_form_dest, *gl_form_method;
// Choice list state.
extern char *gl_select_1st_var, *gl_select_selected_var;
extern int gl_already_selected;

// Parse glue.  Token texts, attribute values and attribute arrays live in
// the conversion's memory (arena_alloc) and are released when it ends.
// The value of an attribute written without one, and of an empty quoted
// value: one shared empty string that is never released.
extern char *gl_novalue;
extern int gl_deck_written; // 1 once the current parse has written its deck
char **attr_alloc(void);
// Stores value in slot; a repeated attribute replaces the earlier value.
char **attr_set(char **attr, int slot, char *value);
// A content item is converted: with no lookahead read, its token texts go.
void end_of_item(int no_lookahead);
// The end of the document: frame, write, release the deck chain.
void end_of_document(void);

// Dispatch of elements whose tags also switch the current output or write
// fixed fragments.
int start_SELECT(char *stago, char *elemname, char **attr, char *tagc);
int end_SELECT(char *stago, char *elemname, char **attr, char *tagc);
int start_TEXTAREA(char *stago, char *elemname, char **attr, char *tagc);
int end_TEXTAREA(char *stago, char *elemname, char **attr, char *tagc);
int start_TITLE(char *stago, char *elemname, char **attr, char *tagc);
int end_TITLE(char *stago, char *elemname, char **attr, char *tagc);
int start_OPTION(char *stago, char *elemname, char **attr, char *tagc);
int start_DT(char *stago, char *elemname, char **attr, char *tagc);
int start_DD(char *stago, char *elemname, char **attr, char *tagc);

// Deck frame and form counters.
int init_cardnum(void);
int add_header_and_footer(void);

// Text flow.
int block_boundary(void);
int alignment(void);
int convert_text(char *text);
int convert_spc(char *spc);
int convert_ret(void);
int convert_comment(char *text);
int convert_BR(char *stago, char *elemname, char **attr, char *tagc);
int convert_HR(char *stago, char *elemname, char **attr, char *tagc);
int convert_P(char *stago, char *elemname, char **attr, char *tagc);
int convert_P_(char *stago, char *elemname, char **attr, char *tagc);
int convert_PRE(char *stago, char *elemname, char **attr, char *tagc);
int convert_PRE_(char *stago, char *elemname, char **attr, char *tagc);
int convert_CENTER(char *stago, char *elemname, char **attr, char *tagc);
int convert_CENTER_(char *stago, char *elemname, char **attr, char *tagc);

// Escaping helpers; each returns a new string that the caller releases.
char *remove_quote(const char *str);  // NULL for NULL
char *url_encode(const char *str);
char *url_double_encode(const char *str);

// Links, images, base.
int convert_A(char *stago, char *elemname, char **attr, char *tagc);
int convert_A_(char *stago, char *elemname, char **attr, char *tagc);
int convert_IMG(char *stago, char *elemname, char **attr, char *tagc);
int convert_BASE(char *stago, char *elemname, char **attr, char *tagc);
const char *base_url(const char *href);

// Forms.
int convert_FORM(char *stago, char *elemname, char **attr, char *tagc);
int convert_FORM_(char *stago, char *elemname, char **attr, char *tagc);
int add_text_card(void);
int add_cb_card(void);
int add_rb_card(void);
int add_reset_card(int formnum);
int convert_INPUT(char *stago, char *elemname, char **attr, char *tagc);
int convert_SELECT(char *stago, char *elemname, char **attr, char *tagc);
int convert_SELECT_(char *stago, char *elemname, char **attr, char *tagc);
int convert_OPTION(char *stago, char *elemname, char **attr, char *tagc);
int convert_TEXTAREA(char *stago, char *elemname, char **attr, char *tagc);
int convert_TEXTAREA_(char *stago, char *elemname, char **attr, char *tagc);

// Puts every piece of converter state back to its program-start value.
void reset_convert_state(void);

#endif
