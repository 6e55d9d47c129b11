// SPDX-License-Identifier: Apache-2.0
// The deck frame: the start-up card that sets the form variables, the
// display card's opening and the deck's end; and the converters' state.
#include <string>

#include "ascii.h"
#include "conversion.h"
#include "convert.h"
#include "escape.h"
#include "hdmlstruct.h"
#include "list.h"
#include "radionum.h"

namespace tarnwick {

// The strings that every link or option of a page reuses keep a buffer of
// this size between pages, whatever the page made of them.
constexpr size_t kKeptString = 256;

static void keep_small(std::string &s) {
  if (s.capacity() != kKeptString) {
    std::string fresh;
    fresh.reserve(kKeptString);
    s.swap(fresh);
  }
  s.clear();
}

// Every other string of the state goes with its memory, so that what a page
// leaves behind never depends on the page.
void reset_convert_state(conversion &cv) {
  init_cardnum(cv);
  cv.layout = layout_state();
  clear_list_stack(cv);
  cv.link.base.reset();
  cv.link.printed_last_a = 0;
  form_state &f = cv.form;
  f.dest.reset();
  std::string().swap(f.method);
  clear_radionum(cv);
  f.select_1st_var.reset();
  f.select_selected_var.reset();
  f.already_selected = 0;
  f.select_open = false;
  f.choice_entry_written = false;
  f.select_multiple = false;
  f.option_ended = false;
  f.textarea_fresh = false;
  f.option = pending_option();
  std::string().swap(f.textarea_text);
  // Last, as they may want memory: a page whose end ran out of it leaves
  // the state above put back all the same.
  keep_small(cv.link.frag);
  keep_small(cv.link.url);
  keep_small(f.option_entry);
  keep_small(cv.shown_text);
  keep_small(cv.unwritable_references);
}

void init_cardnum(conversion &cv) {
  form_state &f = cv.form;
  f.cardnum = 0;
  f.formnum = 0;
  f.text_card = 0;
  f.reset_card = 0;
  f.cb_card = 0;
  f.rb_card = 0;
  f.password_card = 0;
  f.prompt_text.clear();
  f.prompt_above.clear();
  f.after_control = false;
  f.control_ended = false;
  f.entry_cards.clear();
  f.multiple = false;
  f.box_open = false;
  f.labels = label_state();
}

void add_header_and_footer(conversion &cv) {
  const form_state &f = cv.form;
  add_piece(cv, enum_begin, "<HDML version=3.0 markable=TRUE TTL=0>\n");
  if (f.cardnum != 0) {
    if (f.reset_card == 1 && f.formnum == 1) {
      // The one form's reset card sets the initial values.
      add_piece(cv, enum_begin,
                "<NODISPLAY>\n<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='#r1' "
                "NEXT='#0'>\n</NODISPLAY>\n");
    } else {
      add_piece(cv, enum_begin,
                "<NODISPLAY>\n<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='#i' "
                "NEXT='#0'>\n</NODISPLAY>\n");
      add_piece(cv, enum_header, "<NODISPLAY NAME='i'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='");
      append_varlist(cv, enum_header, enum_init, 1);
      add_piece(cv, enum_header, "'>\n</NODISPLAY>\n");
    }
    add_piece(cv, enum_header, "<DISPLAY NAME=0");
  } else {
    add_piece(cv, enum_header, "<DISPLAY");
  }
  if (is_varlist_empty(cv, enum_title)) {
    add_piece(cv, enum_header, ">\n");
  } else {
    add_piece(cv, enum_header, " TITLE='");
    append_varlist(cv, enum_header, enum_title, 0);
    add_piece(cv, enum_header, "'>\n");
  }
  add_piece(cv, enum_body, "</DISPLAY>\n");
  add_piece(cv, enum_footer, "</HDML>\n");
}

}  // namespace tarnwick
