// SPDX-License-Identifier: Apache-2.0
// Text flow: the page's text, spaces and line ends, breaks, rules,
// paragraphs and alignment, the title, definition lists.
#include <string.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "ascii.h"
#include "conversion.h"
#include "convert.h"
#include "escape.h"
#include "hdmlstruct.h"
#include "icons.h"
#include "support.h"

namespace tarnwick {

// The break that ends a body line: aligned lines also end the deck's line.
static const char *line_break(conversion &cv) { return cv.layout.align != 0 ? "<br>\n" : "<br>"; }

void block_boundary(conversion &cv) {
  if (cv.layout.beginning_of_line == 0) {
    add_piece(cv, enum_body, line_break(cv));
    cv.layout.beginning_of_line = 1;
  }
}

void alignment(conversion &cv) {
  layout_state &l = cv.layout;
  if (l.beginning_of_line == 1 && is_current_output(cv, enum_body)) {
    if (l.align == 1) {
      add_piece(cv, enum_body, "<center>");
    } else if (l.align == 2) {
      add_piece(cv, enum_body, "<right>");
    }
  }
  l.beginning_of_line = 0;
}

// Appends the URL escape of text to list (the select and text-area lists
// collect values, not markup).
static void add_escaped(conversion &cv, hdmloutput list, std::string_view text) {
  // Most texts are short enough to be escaped on the stack.
  char escaped[3 * 256];
  if (text.size() <= sizeof escaped / 3) {
    add_piece_bytes(cv, list, escaped, url_encode_to(escaped, text));
  } else {
    add_piece(cv, list, url_encode(text));
  }
}

void append_deck_text(conversion &cv, std::string &out, std::string_view text, bool quoted) {
  std::string &unwritable = cv.unwritable_references;
  unwritable.clear();
  append_deck_text(out, text.data(), text.size(), quoted, &unwritable);
  // One message for each reference, as written (a long one cut short).
  for (size_t at = 0; at < unwritable.size();) {
    const size_t end = unwritable.find(';', at) + 1;
    std::string ref = unwritable.substr(at, end - at);
    if (ref.size() > 32) ref = ref.substr(0, 28) + "...;";
    report_message(cv, ("warning: line " + std::to_string(cv.scan.lineno) + ": " + ref +
                        " is no character of Shift_JIS or a pictograph; written as 81AC")
                           .c_str());
    at = end;
  }
}

std::string shown_value(conversion &cv, std::string value, bool quoted) {
  if (value.find_first_of("&<") == std::string::npos) return value;
  std::string shown;
  append_deck_text(cv, shown, value, quoted);
  // A '<' of the value itself (a decoded one is &lt; already) would start a
  // tag.
  if (shown.find('<') == std::string::npos) return shown;
  std::string escaped;
  for (char c : shown) {
    if (c == '<') {
      escaped += "&lt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The text as the deck shows it: its character references decoded (in the
// conversion's string for it), or the text itself when it has none.
static std::string_view shown_text(conversion &cv, const char *text, size_t len) {
  if (memchr(text, '&', len) == nullptr) return std::string_view(text, len);
  std::string &shown = cv.shown_text;
  shown.clear();
  append_deck_text(cv, shown, std::string_view(text, len), false);
  return shown;
}

void on_text(conversion &cv, std::string_view run) {
  const char *text = run.data();
  // A text ends at a NUL in it.
  size_t len = nul_free_length(cv.scan, text, run.size());
  alignment(cv);
  if (is_current_output(cv, enum_textarea)) {
    // A text area's value is decoded as a whole when it ends.
    cv.form.textarea_text.append(text, len);
    cv.form.textarea_fresh = false;
    return;
  }
  // A SELECT MULTIPLE's option text is its check box's label.
  if (cv.form.multiple) {
    if (cv.form.box_open && !cv.form.option_ended) cv.form.box_text.append(text, len);
    return;
  }
  // Text after </OPTION> belongs to no option.
  if (cv.form.option_ended && is_current_output(cv, enum_select)) return;
  // An option's value is its text decoded as a form value when it ends.
  if (cv.form.option.open && is_current_output(cv, enum_select))
    cv.form.option.text.append(text, len);
  const char *const written = text;
  const size_t written_len = len;
  const std::string_view shown = shown_text(cv, text, len);
  text = shown.data();
  len = shown.size();
  if (is_current_output(cv, enum_select)) {
    add_escaped(cv, enum_select, std::string_view(text, len));
    add_piece_bytes(cv, enum_footer, text, len);
  } else if (is_current_output(cv, enum_title)) {
    // The title stands inside TITLE='...': an apostrophe would end it.
    std::string title;
    for (const char *p = text; p < text + len; p++) {
      if (*p == '\'') {
        title += "&#27;";
      } else {
        title += *p;
      }
    }
    add_piece(cv, enum_title, title);
  } else {
    // The display card's text: in icon mode its pictographs may become icons.
    add_content_text(cv, enum_current, text, len);
    // The text a control that follows takes its prompt from.
    if (!cv.plain_forms && is_current_output(cv, enum_body))
      note_prompt_text(cv, written, written_len);
  }
}

void on_space(conversion &cv, std::string_view blanks) {
  const char *spc = blanks.data();
  const size_t len = blanks.size();
  if (cv.form.multiple) {
    if (cv.form.box_open && !cv.form.option_ended) cv.form.box_text += ' ';
    return;
  }
  if (!cv.plain_forms && is_current_output(cv, enum_body)) note_prompt_text(cv, " ", 1);
  if (is_current_output(cv, enum_select)) {
    if (cv.form.option_ended) return;
    add_piece_bytes(cv, enum_select, spc, len);
    add_piece_bytes(cv, enum_footer, spc, len);
    if (cv.form.option.open) cv.form.option.text.append(spc, len);
  } else if (is_current_output(cv, enum_textarea)) {
    cv.form.textarea_text.append(spc, len);
    cv.form.textarea_fresh = false;
  } else if (cv.layout.in_pre == 0) {
    add_piece_bytes(cv, enum_current, spc, len);
  } else {
    alignment(cv);
    std::string expansion;
    int spaces = 0;
    for (const char *p = spc; p < spc + len; p++) {
      if (*p == ' ') {
        expansion += "&nbsp;";
        spaces++;
      } else if (*p == '\t') {
        for (int i = 8 - spaces % 8; i > 0; i--) expansion += "&nbsp;";
      }
    }
    add_piece(cv, enum_current, expansion);
  }
}

void on_line_end(conversion &cv, std::string_view line_ends) {
  const char *ret = line_ends.data();
  const size_t len = line_ends.size();
  if (cv.form.multiple) {
    if (cv.form.box_open && !cv.form.option_ended) cv.form.box_text += ' ';
    return;
  }
  if (!cv.plain_forms && is_current_output(cv, enum_body)) {
    if (cv.layout.in_pre == 1) {
      cv.form.prompt_text.clear();
    } else {
      note_prompt_text(cv, " ", 1);
    }
  }
  if (is_current_output(cv, enum_select)) {
    add_piece(cv, enum_footer, "\n");
    if (cv.form.option.open) cv.form.option.text += ' ';
  } else if (is_current_output(cv, enum_textarea)) {
    // A text area's value keeps its line ends, one LF for each CR LF, CR
    // or LF as a browser reads them, but for one right after the start tag.
    bool skip = cv.form.textarea_fresh;
    cv.form.textarea_fresh = false;
    for (const char *p = ret, *end = ret + len; p < end; p++) {
      if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'))) {
        if (skip) {
          skip = false;
        } else {
          cv.form.textarea_text += '\n';
        }
      }
    }
  } else if (is_current_output(cv, enum_title)) {
    // Line ends never reach the title.
  } else if (cv.layout.align != 0) {
    add_piece(cv, enum_current, " ");
  } else if (cv.layout.in_pre == 1 && is_current_output(cv, enum_body)) {
    alignment(cv);
    add_piece(cv, enum_current, "<br>\n");
    cv.layout.beginning_of_line = 1;
  } else {
    add_piece(cv, enum_current, "\n");
  }
}

void note_prompt_text(conversion &cv, const char *text,
                      size_t len) {  // (len bytes, no NUL among them)
  // A label's first characters are all its control's prompt takes.
  std::string &label = cv.form.labels.text;
  constexpr size_t kLabelTextKept = 2 * kPromptTextKept;
  if (cv.form.labels.open && label.size() < kLabelTextKept) {
    size_t n = 0;
    while (n < len && label.size() + n < kLabelTextKept)
      n += is_lead_byte(static_cast<unsigned char>(text[n])) && n + 1 < len ? 2 : 1;
    label.append(text, std::min(n, len));
  }
  std::string &prompt = cv.form.prompt_text;
  // Only its end counts: a long text keeps its last bytes from after an
  // ASCII byte below 0x40 on (no byte of a two-byte character).
  if (prompt.size() + len > 2 * kPromptTextKept) {
    prompt.append(text, len);
    size_t from = prompt.size() - kPromptTextKept;
    while (from < prompt.size() && static_cast<unsigned char>(prompt[from - 1]) >= 0x40) ++from;
    prompt.erase(0, from);
    return;
  }
  prompt.append(text, len);
}

void on_BR(conversion &cv, const tag &) {
  add_piece(cv, enum_body, line_break(cv));
  cv.layout.beginning_of_line = 1;
}

void on_HR(conversion &cv, const tag &) {
  block_boundary(cv);
  add_piece(cv, enum_body, "--------------<br>");
}

void on_block(conversion &cv, const tag &tg) {
  block_boundary(cv);
  layout_state &l = cv.layout;
  std::optional<std::string> align = remove_quote(tg.attr[enum_ALIGN]);
  l.last_align = l.align;
  if (!align) return;
  if (equal_nocase(align->c_str(), "center")) {
    l.align = 1;
  } else if (equal_nocase(align->c_str(), "right")) {
    l.align = 2;
  } else {
    l.align = 0;
  }
}

void on_paragraph_end(conversion &cv, const tag &) {
  block_boundary(cv);
  add_piece(cv, enum_current, "<br>\n");
  cv.layout.align = cv.layout.last_align;
  cv.layout.last_align = 0;
}

void on_PRE(conversion &cv, const tag &) {
  block_boundary(cv);
  cv.layout.in_pre = 1;
}

void on_PRE_end(conversion &cv, const tag &) {
  block_boundary(cv);
  cv.layout.in_pre = 0;
}

void on_CENTER(conversion &cv, const tag &) {
  block_boundary(cv);
  cv.layout.last_align = cv.layout.align;
  cv.layout.align = 1;
}

void on_alignment_end(conversion &cv, const tag &) {
  block_boundary(cv);
  cv.layout.align = cv.layout.last_align;
  cv.layout.last_align = 0;
}

void on_TITLE(conversion &cv, const tag &) { set_current_output(cv, enum_title); }

void on_TITLE_end(conversion &cv, const tag &) { set_current_output(cv, enum_body); }

void on_DT(conversion &cv, const tag &) { add_piece(cv, enum_body, "<br>\n"); }

void on_DD(conversion &cv, const tag &) { add_piece(cv, enum_body, "<tab>"); }

}  // namespace tarnwick
