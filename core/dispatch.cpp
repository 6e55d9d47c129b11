// SPDX-License-Identifier: Apache-2.0
// The glue between the grammar's actions and the converters.
#include "dispatch.h"

#include "arena.h"
#include "conversion.h"
#include "convert.h"
#include "list.h"
#include "hdmlstruct.h"
#include "writer.h"

namespace tarnwick {

attr_value *attr_alloc(conversion &cv) {
  // Only the slots the last tag set are cleared.
  for (unsigned set = cv.attr_set; set != 0; set &= set - 1) cv.attr[__builtin_ctz(set)] = attr_value();
  cv.attr_set = 0;
  return cv.attr;
}

attr_value *attr_set(conversion &cv, attr_value *attr, int slot, token_span value) {
  if (slot == enum_UNKNOWNATTR) return attr;
  if (value.at == no_value.at) {
    attr[slot] = attr_value("", 0);
  } else {
    const std::string_view text = token_text_of(cv, value);
    if (cv.scan.texts_in_page) {
      attr[slot] = attr_value(text.data(), nul_free_length(cv.scan, text.data(), text.size()));
    } else {
      // flex's texts move as more are copied: the value gets a copy of its own.
      attr[slot] = attr_value(token_copy(cv, text.data(), text.size()));
    }
  }
  cv.attr_set |= 1u << slot;
  return attr;
}

void tell_page_done(conversion &cv) {
  // Every byte before the scanner's position and the text it still holds
  // there has been read, and no token text points at them; the holder is
  // told every few megabytes.
  const size_t read = (size_t)(cv.scan.input_ptr - cv.page_start);
  const size_t done = read > cv.scan.held_len ? read - cv.scan.held_len : 0;
  if (done >= cv.page_done_told + kPageDoneStep) {
    cv.page_done_told = done;
    cv.page_done(cv.page_done_context, done);
  }
}

void end_of_document(conversion &cv) {
  // What the page left open is closed, so that the deck plays: its SELECT's
  // choice card and its link.
  close_select(cv);
  end_open_link(cv);
  if (!cv.plain_forms) finish_labels(cv);
  add_header_and_footer(cv);
  print_all(cv, enum_begin);
  free_HDMLblock_list(cv, enum_begin);
  // A deck that did not reach its stream counts as not written.
  if (sink_flush(cv) == 0) cv.deck_written = true;
}

namespace {

using tag_handler = void (*)(conversion &cv, const tag &t);

// Each tag's handler, in the order of enum tag_id.  Several elements share
// one: the blocks that take ALIGN, the paragraphs that end with an empty
// line, the lists that number or bullet their items.
const tag_handler kTagHandlers[sizeof_tag_id] = {
    /* tag_A */ on_A,
    /* tag_A_end */ on_A_end,
    /* tag_IMG */ on_IMG,
    /* tag_FORM */ on_FORM,
    /* tag_FORM_end */ on_FORM_end,
    /* tag_SELECT */ on_SELECT,
    /* tag_SELECT_end */ on_SELECT_end,
    /* tag_OPTION */ on_OPTION,
    /* tag_TEXTAREA */ on_TEXTAREA,
    /* tag_TEXTAREA_end */ on_TEXTAREA_end,
    /* tag_PRE */ on_PRE,
    /* tag_PRE_end */ on_PRE_end,
    /* tag_CENTER */ on_CENTER,
    /* tag_CENTER_end */ on_alignment_end,
    /* tag_TITLE */ on_TITLE,
    /* tag_TITLE_end */ on_TITLE_end,
    /* tag_BR */ on_BR,
    /* tag_DT */ on_DT,
    /* tag_DD */ on_DD,
    /* tag_P */ on_block,
    /* tag_P_end */ on_paragraph_end,
    /* tag_DIV */ on_block,
    /* tag_DIV_end */ on_alignment_end,
    /* tag_BLOCKQUOTE */ on_block,
    /* tag_BLOCKQUOTE_end */ on_paragraph_end,
    /* tag_H1 */ on_block,
    /* tag_H1_end */ on_paragraph_end,
    /* tag_H2 */ on_block,
    /* tag_H2_end */ on_paragraph_end,
    /* tag_H3 */ on_block,
    /* tag_H3_end */ on_paragraph_end,
    /* tag_H4 */ on_block,
    /* tag_H4_end */ on_paragraph_end,
    /* tag_H5 */ on_block,
    /* tag_H5_end */ on_paragraph_end,
    /* tag_H6 */ on_block,
    /* tag_H6_end */ on_paragraph_end,
    /* tag_HR */ on_HR,
    /* tag_INPUT */ on_INPUT,
    /* tag_BASE */ on_BASE,
    /* tag_OL */ on_OL,
    /* tag_OL_end */ on_list_end,
    /* tag_UL */ on_UL,
    /* tag_UL_end */ on_list_end,
    /* tag_DIR */ on_UL,
    /* tag_DIR_end */ on_list_end,
    /* tag_MENU */ on_UL,
    /* tag_MENU_end */ on_list_end,
    /* tag_LI */ on_LI,
    /* tag_OPTION_end */ on_OPTION_end,
    /* tag_LABEL */ on_LABEL,
    /* tag_LABEL_end */ on_LABEL_end,
};

}  // namespace

// A text area's content is text up to its end tag, as a browser reads it:
// the bytes of a tag in it, from its "<" to its ">", join the value.
static void tag_in_textarea(conversion &cv, token_span stago, token_span tagc) {
  const char *from = cv.scan.text_base + stago.at;
  cv.form.textarea_text.append(
      from, nul_free_length(cv.scan, from, (size_t)(tagc.at + tagc.len - stago.at)));
  cv.form.textarea_fresh = false;
}

void on_tag(conversion &cv, tag_id id, token_span stago, token_span name, const attr_value *attr,
            token_span tagc) {
  if (id != tag_TEXTAREA_end && is_current_output(cv, enum_textarea)) {
    tag_in_textarea(cv, stago, tagc);
    return;
  }
  kTagHandlers[id](cv, tag{stago, name, attr, tagc});
  // A control's prompt is the text right before it: a link, a control or a
  // block ends the text that can be one; a line break keeps the line's text
  // for a control that starts the next line.  (A label's tags stand inside
  // the text: they end nothing.)
  if (!cv.plain_forms && id != tag_IMG && id != tag_TITLE && id != tag_TITLE_end &&
      id != tag_LABEL && id != tag_LABEL_end) {
    form_state &f = cv.form;
    if (id == tag_BR) {
      // (A line's text after a control is that control's, such as a unit.)
      f.prompt_above.swap(f.prompt_text);
      if (f.after_control) f.prompt_above.clear();
    } else {
      f.prompt_above.clear();
    }
    f.prompt_text.clear();
    f.after_control = f.control_ended;
    f.control_ended = false;
  }
}

void on_other_tag(conversion &cv, token_span stago, token_span tagc) {
  if (is_current_output(cv, enum_textarea)) tag_in_textarea(cv, stago, tagc);
}

}  // namespace tarnwick
