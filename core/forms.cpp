// SPDX-License-Identifier: Apache-2.0
// Forms: each control is a link that calls a helper card, HDML variables
// hold the controls' values, and three variable lists collect the initial
// values, what a reset button restores and what a submit button sends.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ascii.h"
#include "cat.h"
#include "conversion.h"
#include "convert.h"
#include "escape.h"
#include "hdmlstruct.h"
#include "icons.h"
#include "radionum.h"

namespace tarnwick {

namespace {

std::string num(int n) { return std::to_string(n); }

}  // namespace

// The method a form is sent with, as a browser reads METHOD: GET or POST in
// any case, as written; anything else (or none) is GET.
static std::string form_method(const std::optional<std::string> &method) {
  if (method && (equal_nocase(method->c_str(), "get") || equal_nocase(method->c_str(), "post")))
    return *method;
  return "get";
}

void on_FORM(conversion &cv, const tag &tg) {
  form_state &f = cv.form;
  // A form's start inside an open form is ignored, as browsers do: the
  // controls that follow belong to the open form.
  if (f.dest) return;
  f.formnum++;
  reset_varlist(cv, enum_reset);
  reset_varlist(cv, enum_submit);
  f.method = form_method(remove_quote(tg.attr[enum_METHOD]));
  // A form without ACTION, or with an empty one, is sent to the page
  // itself, whatever BASE says; any other action is resolved against BASE
  // as it stands.
  std::string action = url_value(tg.attr[enum_ACTION]).value_or(std::string());
  if (!action.empty()) action = with_base(cv, action);
  // A GET form's data then replaces the query (and the fragment) of its
  // action.
  if (equal_nocase(f.method.c_str(), "get")) action.resize(std::min(action.size(), action.find_first_of("?#")));
  f.dest = link_escape(action);
}

void on_FORM_end(conversion &cv, const tag &) {
  close_select(cv);
  form_state &f = cv.form;
  f.dest.reset();
  f.method.clear();
  reset_varlist(cv, enum_reset);
  reset_varlist(cv, enum_submit);
}

// Writes a helper card into the footer unless its flag says it is there;
// its variable references keep their '$'.
static void add_card_once(conversion &cv, int &written, const char *card) {
  if (written == 0) {
    written = 1;
    add_piece_with_sp_char(cv, enum_footer, card);
  }
}

static void add_text_card(conversion &cv) {
  add_card_once(cv, cv.form.text_card,
                       "<ENTRY NAME=\"t\" KEY=\"t\">\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" "
                       "RETVALS=\"$t\">\n</ENTRY>\n");
}

static void add_cb_card(conversion &cv) {
  add_card_once(cv, cv.form.cb_card,
                       "<NODISPLAY NAME='cb'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' "
                       "RETVALS=$e;x>\n</NODISPLAY>\n<NODISPLAY NAME='cbx'>\n<ACTION "
                       "TYPE='ACCEPT' TASK='RETURN' RETVALS=';'>\n</NODISPLAY>\n");
}

static void add_rb_card(conversion &cv) {
  add_card_once(cv, cv.form.rb_card,
                       "<NODISPLAY NAME='rb'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='t$x=' "
                       "RETVALS='$e;$y;o'>\n</NODISPLAY>\n<NODISPLAY NAME='rbo'>\n<ACTION "
                       "TYPE='ACCEPT' TASK='RETURN' RETVALS='$e;$y;o'>\n</NODISPLAY>\n");
}

static void add_password_card(conversion &cv) {
  add_card_once(cv, cv.form.password_card,
                       "<ENTRY NAME=\"p\" KEY=\"t\" NOECHO=\"TRUE\">\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" "
                       "RETVALS=\"$t\">\n</ENTRY>\n");
}

static void add_reset_card(conversion &cv, int formnum) {
  if (formnum == cv.form.reset_card) return;
  cv.form.reset_card = formnum;
  add_piece(cv, enum_footer, cat({"<NODISPLAY NAME='r", num(formnum), "'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='"}));
  append_varlist(cv, enum_footer, enum_reset, 1);
  add_piece(cv, enum_footer, "'>\n</NODISPLAY>\n");
}

// Forms for a handset user: each field's entry card shows the field's
// prompt ($q, passed with its value) above the entry and as the card's
// title, and takes what the page allows (FORMAT).  One card for each
// format, named by it: t (no format), tN (any number of digits), tN8 (up to
// eight), tm12, tM8 ...; the password cards p, pN ... hide what is typed.
static std::string entry_card_name(bool password, const std::string &format) {
  std::string name = password ? "p" : "t";
  if (format.empty()) return name;
  // "*N" -> "N", "8N" -> "N8".
  name += format.back();
  if (format[0] != '*') name.append(format, 0, format.size() - 1);
  return name;
}

static void add_entry_card(conversion &cv, bool password, const std::string &format) {
  const std::string name = entry_card_name(password, format);
  std::vector<std::string> &written = cv.form.entry_cards;
  if (std::find(written.begin(), written.end(), name) != written.end()) return;
  written.push_back(name);
  std::string card = cat({"<ENTRY NAME=\"", name, "\" KEY=\"t\" TITLE=\"$q\""});
  // A browser sends an empty field too: with a FORMAT, which would refuse
  // one, EMPTYOK allows it.
  if (!format.empty()) append_cat(card, {" FORMAT=\"", format, "\" EMPTYOK=\"TRUE\""});
  if (password) card += " NOECHO=\"TRUE\"";
  card += ">\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" RETVALS=\"$t\">\n$q\n</ENTRY>\n";
  add_piece_with_sp_char(cv, enum_footer, card);
}

namespace {

// The characters of a Shift_JIS text: the offset where each starts.
std::vector<size_t> char_starts(const std::string &text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    i += is_lead_byte(c) && i + 1 < text.size() &&
                 is_trail_byte(static_cast<unsigned char>(text[i + 1]))
             ? 2
             : 1;
  }
  return starts;
}

// Marks a page puts before or after a label (a bullet, a required field's
// star), which the prompt leaves out: ● ★ ■ ◆ □ ○ ☆ ◇ ◎ ▼ ▽ ・ ※ ＊ and
// the ASCII '*'.
bool is_mark(const std::string &ch) {
  static const char *const kMarks[] = {"\x81\x9c", "\x81\x9a", "\x81\xa1", "\x81\x9f", "\x81\xa0",
                                       "\x81\x9b", "\x81\x99", "\x81\x9e", "\x81\x9d", "\x81\xa5",
                                       "\x81\xa4", "\x81\x45", "\x81\xa6", "\x81\x96", "*"};
  for (const char *m : kMarks) {
    if (ch == m) return true;
  }
  return false;
}

// Whether a character is a letter, a digit, kana or a kanji (a prompt of
// punctuation alone, such as the '-' between two parts of a telephone
// number, says nothing).
bool is_wordlike(const std::string &ch) {
  const unsigned char c = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1)
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xA6 && c <= 0xDF);
  const unsigned code = c << 8 | static_cast<unsigned char>(ch[1]);
  return code >= 0x824F;  // full-width digits and letters, kana, kanji and on
}

// The prompt a text gives (its references decoded): white space collapsed,
// pictographs and control bytes left out, marks at either end, a trailing
// ':' (or a full-width one) and a closing remark in brackets ("（例：渋谷）")
// dropped, and at most kPromptChars characters, those nearest the control
// (but for a NAME, which is kept whole, and a label's text, whose first
// ones are kept).  Empty for a text of punctuation alone.
constexpr size_t kPromptChars = 16;
enum prompt_cut { cut_near_control, cut_none, cut_from_start };
std::string prompt_of(const std::string &text, prompt_cut cut) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_lead_byte(c) && i + 1 < text.size() &&
        is_trail_byte(static_cast<unsigned char>(text[i + 1]))) {
      // (A full-width space is white space too.)
      if (c == 0x81 && static_cast<unsigned char>(text[i + 1]) == 0x40) {
        chars.push_back(" ");
      } else if (c != 0xF8 && c != 0xF9) {
        chars.push_back(text.substr(i, 2));
      }
      i += 2;
      continue;
    }
    chars.push_back(c < 0x20 || c == 0x7F || c == 0xA0 ? std::string(" ")
                                                       : std::string(1, static_cast<char>(c)));
    ++i;
  }
  auto drop_back = [&chars]() {
    for (;;) {
      if (chars.empty()) return;
      const std::string &last = chars.back();
      if (last == " " || last == ":" || last == "\x81\x46" || is_mark(last)) {
        chars.pop_back();
        continue;
      }
      return;
    }
  };
  drop_back();
  while (!chars.empty() && (chars.front() == " " || is_mark(chars.front())))
    chars.erase(chars.begin());
  // A closing remark in brackets, when something stands before it.
  if (!chars.empty() && (chars.back() == ")" || chars.back() == "\x81\x6a")) {
    const std::string open = chars.back() == ")" ? "(" : "\x81\x69";
    for (size_t i = chars.size() - 1; i-- > 0;) {
      if (chars[i] == open) {
        std::vector<std::string> before(chars.begin(),
                                        chars.begin() + static_cast<std::ptrdiff_t>(i));
        bool any = false;
        for (const std::string &ch : before) any = any || is_wordlike(ch);
        if (any) {
          chars = std::move(before);
          drop_back();
        } else if (i == 0) {
          // A remark alone ("（半角英数字8文字以上）") says what the field
          // takes: its words, from the start.
          chars.erase(chars.begin());
          chars.pop_back();
          if (chars.size() > kPromptChars) chars.resize(kPromptChars);
        }
        break;
      }
    }
  }
  if (cut == cut_near_control && chars.size() > kPromptChars)
    chars.erase(chars.begin(), chars.end() - kPromptChars);
  if (cut == cut_from_start && chars.size() > kPromptChars) {
    chars.resize(kPromptChars);
    drop_back();
  }
  while (!chars.empty() && (chars.front() == " " || is_mark(chars.front())))
    chars.erase(chars.begin());
  bool any = false;
  std::string prompt;
  for (const std::string &ch : chars) {
    any = any || is_wordlike(ch);
    prompt += ch;
  }
  return any ? collapse_space(prompt) : std::string();
}

// A text as the screen shows it, for a prompt: its references decoded, a
// no-break space as a space, and a character Shift_JIS lacks (which
// decode_references writes as "&#N;", as a form sends it) left out.
std::string shown_prompt_text(const std::string &written) {
  std::string text = written;
  for (const char *nbsp : {"&nbsp;", "&#160;", "&#xa0;", "&#xA0;"}) {
    for (size_t at; (at = text.find(nbsp)) != std::string::npos;)
      text.replace(at, strlen(nbsp), " ");
  }
  text = decode_references(text);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "&#") == 0) {
      size_t j = i + 2;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j > i + 2 && j < text.size() && text[j] == ';') {
        i = j + 1;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = is_lead_byte(c) && i + 1 < text.size() ? 2 : 1;
    out.append(text, i, n);
    i += n;
  }
  return out;
}

}  // namespace

// The texts, in Shift_JIS, of an image button without ALT or NAME (送信)
// and of the prompts of controls with neither text before them nor NAME:
// 入力 (a text field or area), パスワード, 選択 (a choice list).
const char kSendLabel[] = "\x91\x97\x90\x4d";
const char kInputPrompt[] = "\x93\xfc\x97\xcd";
const char kPasswordPrompt[] = "\x83\x70\x83\x58\x83\x8f\x81\x5b\x83\x68";
const char kChoicePrompt[] = "\x91\x49\x91\xf0";

// The prompt of the control about to be written: the text right before it
// on its line, else the line before's when the control starts a line after
// a line break, else its NAME, else what it is; escaped for a VARS value.
static void drop_others_label_text(conversion &cv);
static std::string control_prompt(conversion &cv, const std::optional<std::string> &name,
                                  const char *what) {
  form_state &f = cv.form;
  drop_others_label_text(cv);
  std::string prompt = prompt_of(shown_prompt_text(f.prompt_text), cut_near_control);
  // One character right after a control ("年" after the year's list) is
  // that control's unit, not the next one's prompt.
  if (f.after_control && char_starts(prompt).size() == 1) prompt.clear();
  if (prompt.empty() && !f.after_control)
    prompt = prompt_of(shown_prompt_text(f.prompt_above), cut_near_control);
  if (prompt.empty() && name) prompt = prompt_of(*name, cut_none);
  if (prompt.empty()) prompt = what;
  return url_encode(prompt);
}

// Labels.  A label names one control: the first one with the ID its FOR
// gives (wherever the label stands, before the control or after it), or,
// without FOR, the first control inside it.  Its text (all of it, but what
// is inside a list or a text area) becomes that control's prompt, in place
// of the text before the control and its NAME; the first label that gives
// one counts.  The label's text stays text of the page, shown where it
// stands.

// The prompt a label's text gives, escaped for VARS; empty for a text that
// says nothing.
static std::string label_prompt(const std::string &text) {
  const std::string prompt = prompt_of(shown_prompt_text(text), cut_from_start);
  return prompt.empty() ? prompt : url_encode(prompt);
}

// A control inside an open label that names another control, which has
// been read: the label's text before this control is that control's, not
// this one's prompt.
static void drop_others_label_text(conversion &cv) {
  label_state &l = cv.form.labels;
  if (!l.open) return;
  bool others = l.has_control;
  if (l.for_id) {
    auto e = l.ids.find(*l.for_id);
    others = e != l.ids.end() && e->second.control_seen;
  }
  if (others) cv.form.prompt_text.clear();
}

// Gives a waiting prompt its text, unless it has one.
static void give_prompt(conversion &cv, int index, const std::string &prompt) {
  pending_prompt &p = cv.form.labels.prompts[static_cast<size_t>(index)];
  if (p.set) return;
  p.set = true;
  if (p.piece != nullptr) set_piece_text(cv, p.piece, prompt.c_str());
}

// Whether a label start tag may still follow: the page has more "<label"
// (in any case) than the label tags read so far.
static bool labels_to_come(conversion &cv) {
  label_state &l = cv.form.labels;
  if (l.labels_in_page < 0) {
    l.labels_in_page = 0;
    const char *p = cv.page_start, *const end = cv.scan.input_lim;
    while (p != nullptr && p < end) {
      p = static_cast<const char *>(memchr(p, '<', static_cast<size_t>(end - p)));
      if (p == nullptr) break;
      ++p;
      if (end - p < 5) break;
      bool label = true;
      for (int i = 0; i < 5 && label; i++) label = (p[i] | 0x20) == "label"[i];
      l.labels_in_page += label;
    }
  }
  return l.labels_read < l.labels_in_page;
}

// A control that a label can name is about to be written (prompted: a
// field or list, whose prompt is prompt, the one it has without a label).
// Returns -1 with prompt as it is to be written, or the number of the
// waiting prompt, whose placeholder the control's link then holds.
static int label_control(conversion &cv, const attr_value &id_attr, bool prompted,
                         std::string &prompt) {
  label_state &l = cv.form.labels;
  const bool wrapped = l.open && !l.for_id && !l.has_control;
  if (wrapped) l.has_control = true;
  label_for_id *target = nullptr;
  // (The open label with FOR, read already, may still name this control.)
  const bool to_come =
      id_attr.str != nullptr && ((l.open && l.for_id && !l.for_id->empty()) || labels_to_come(cv));
  std::optional<std::string> id;
  if (to_come || !l.ids.empty()) id = bare_value(id_attr);
  if (id && !id->empty()) {
    // The ID is kept for the labels still to come, if any, and looked up
    // for those read (a page of IDs and no labels keeps none).
    label_for_id *e = nullptr;
    if (to_come) {
      e = &l.ids[*id];
    } else {
      auto found = l.ids.find(*id);
      if (found != l.ids.end()) e = &found->second;
    }
    // (Only the first control with an ID is the one a label names.)
    if (e != nullptr && !e->control_seen) {
      e->control_seen = true;
      target = e;
    }
  }
  if (!prompted) return -1;
  // A label before the control has given its prompt.
  if (target != nullptr && !target->prompt.empty()) {
    prompt = target->prompt;
    return -1;
  }
  // (Where no label start tag is left to read, none can name it later.)
  if (!to_come) target = nullptr;
  if (!wrapped && target == nullptr) return -1;
  const int index = static_cast<int>(l.prompts.size());
  pending_prompt p;
  p.fallback = prompt;
  p.by_id = target != nullptr;
  l.prompts.push_back(std::move(p));
  if (wrapped) l.pending = index;
  if (target != nullptr) target->pending = index;
  return index;
}

// Adds to the body a control's link whose VARS end with its prompt: head,
// the prompt (or the placeholder that receives it), tail.
static void add_prompted_link(conversion &cv, const std::string &head, const std::string &prompt,
                              int pending, const std::string &tail) {
  if (pending < 0) {
    add_piece_with_sp_char(cv, enum_body, cat({head, prompt, tail}));
    return;
  }
  add_piece_with_sp_char(cv, enum_body, head);
  HDMLpiece *piece = add_placeholder_piece(cv, enum_body);
  pending_prompt &p = cv.form.labels.prompts[static_cast<size_t>(pending)];
  p.piece = piece;
  if (piece == nullptr) p.set = true;
  add_piece_with_sp_char(cv, enum_body, tail);
}

// The open label ends: its text names its control.  A label's text after
// its control (a label around it, or one for a control already read) is
// that control's, not the prompt of the control that follows.
static void end_label(conversion &cv) {
  label_state &l = cv.form.labels;
  if (!l.open) return;
  l.open = false;
  const std::string prompt = label_prompt(l.text);
  bool control_read = false;
  if (l.for_id) {
    if (!l.for_id->empty()) {
      label_for_id &e = l.ids[*l.for_id];
      if (e.control_seen) {
        control_read = true;
        if (e.pending >= 0 && !prompt.empty()) give_prompt(cv, e.pending, prompt);
      } else if (e.prompt.empty()) {
        e.prompt = prompt;
      }
    }
  } else if (l.has_control) {
    control_read = true;
    if (l.pending >= 0) {
      const pending_prompt &p = l.prompts[static_cast<size_t>(l.pending)];
      if (!prompt.empty()) {
        give_prompt(cv, l.pending, prompt);
      } else if (!p.by_id) {
        give_prompt(cv, l.pending, p.fallback);
      }
    }
  }
  if (control_read) cv.form.prompt_text.clear();
  l.for_id.reset();
  l.text.clear();
  l.has_control = false;
  l.pending = -1;
}

void on_LABEL(conversion &cv, const tag &tg) {
  if (cv.plain_forms) return;
  ++cv.form.labels.labels_read;
  // (A label inside a list is no label, as in a browser.)
  if (cv.form.select_open) return;
  end_label(cv);
  label_state &l = cv.form.labels;
  l.open = true;
  l.for_id = bare_value(tg.attr[enum_FOR]);
}

void on_LABEL_end(conversion &cv, const tag &) {
  if (cv.plain_forms || cv.form.select_open) return;
  end_label(cv);
}

void finish_labels(conversion &cv) {
  end_label(cv);
  label_state &l = cv.form.labels;
  for (size_t i = 0; i < l.prompts.size(); i++)
    give_prompt(cv, static_cast<int>(i), l.prompts[i].fallback);
}

// What a text field's entry card may take, as HDML's FORMAT: istyle (1 and
// 2 kana, 3 alphanumeric, 4 numeric), else MODE, picks the characters, maxlength the
// count ("nf", up to n, takes one digit: a maxlength of 1 to 9; "*" any
// number, also for a longer maxlength, which FORMAT cannot say).  None where
// the card's default (any number of any characters) says the same, and none
// where the field's own value would not fit (a browser sends it as it
// stands).
static std::string input_format(const tag &tg, const std::string &value, bool password) {
  char code = 0;
  // (A password's istyle is the mode its entry starts in, and no more:
  // "istyle=4" stands before passwords of letters and digits.)
  std::optional<std::string> istyle = password ? std::nullopt : bare_value(tg.attr[enum_ISTYLE]);
  if (istyle) {
    const std::string v = collapse_space(*istyle);
    if (v == "1" || v == "2") code = 'M';
    if (v == "3") code = 'm';
    if (v == "4") code = 'N';
  }
  // MODE (hiragana and katakana as istyle 1, hankakukana as 2, alphabet as
  // 3, numeric as 4) counts where istyle names no mode: a page written for
  // i-mode says what its handsets do with istyle, MODE is for the others.
  std::optional<std::string> mode = password ? std::nullopt : bare_value(tg.attr[enum_MODE]);
  if (code == 0 && mode) {
    const std::string v = collapse_space(*mode);
    const char *m = v.c_str();
    if (equal_nocase(m, "hiragana") || equal_nocase(m, "katakana") ||
        equal_nocase(m, "hankakukana"))
      code = 'M';
    if (equal_nocase(m, "alphabet")) code = 'm';
    if (equal_nocase(m, "numeric")) code = 'N';
  }
  long count = 0;
  if (std::optional<std::string> maxlength = bare_value(tg.attr[enum_MAXLENGTH])) {
    const std::string v = collapse_space(*maxlength);
    if (!v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos)
      count = std::stol(v);
  }
  if (count > 9) count = 0;
  if (count > 0 && code == 0) code = 'M';
  if (code == 0 || (code == 'M' && count == 0)) return std::string();
  if (count > 0 && char_starts(value).size() > static_cast<size_t>(count)) return std::string();
  if (code == 'N' && value.find_first_not_of("0123456789") != std::string::npos)
    return std::string();
  return cat({count > 0 ? num(static_cast<int>(count)) : std::string("*"), std::string(1, code)});
}

namespace {

// One INPUT control as its converter sees it.
struct control {
  std::string N;      // its card number
  std::string R;      // its radio group's number
  bool named;         // it has a NAME
  std::string name;   // the NAME, escaped for the submitted data
  std::string label;  // a button's label: its VALUE as written, or the default
  std::string value;  // the VALUE (or the default), escaped for the submitted data
  // "NAME=VALUE&" escaped so that it survives the handset's unescaping
  // once, for a check box's or radio button's variable.
  std::string pair;
  bool checked;
  bool first_of_group;  // a radio button that starts its group
  int formnum;
  // Forms for a handset user: a field's prompt, escaped for VARS, and its
  // entry card's format; what an image button sends instead of NAME=VALUE.
  std::string prompt, format;
  std::string sent;
  int pending = -1;  // the prompt waits for a label (label_control)
};

// What each kind of control writes: the link in the display card, the
// helper card that link calls, the initial assignment (for the start-up card
// and the form's reset card) and what the control sends with the form.
struct control_kind {
  const char *default_value;  // the value when VALUE is missing, or null
  bool pair, label;           // whether its writers read control::pair, control::label
  void (*link)(conversion &cv, const control &c);
  void (*helper_card)(conversion &cv, const control &c);
  std::string (*init)(const control &c);
  std::string (*entry)(const control &c);
};

void add_link(conversion &cv, const std::string &frag) { add_piece_with_sp_char(cv, enum_body, frag); }

std::string none(const control &) { return std::string(); }
void no_card(conversion &, const control &) {}
void no_link(conversion &, const control &) {}

// Text and password fields: an entry card, opened with the field's value,
// fills the field's variable.
std::string text_field_link(const std::string &N) {
  return cat({"<A TASK=GOSUB DEST='#t' RECEIVE='v", N, "' VARS='t=$v", N, "'>[$v", N, "]</A>"});
}
// The same with the field's prompt, into the entry card for its format.
void add_prompted_field_link(conversion &cv, const std::string &card, const std::string &N,
                             const std::string &prompt, int pending, const char *shown) {
  add_prompted_link(
      cv, cat({"<A TASK=GOSUB DEST='#", card, "' RECEIVE='v", N, "' VARS='t=$v", N, "&q="}), prompt,
      pending, cat({"'>", shown, "</A>"}));
}
void text_link(conversion &cv, const control &c) {
  if (cv.plain_forms) {
    add_link(cv, text_field_link(c.N));
  } else {
    add_prompted_field_link(cv, entry_card_name(false, c.format), c.N, c.prompt, c.pending,
                            cat({"[$v", c.N, "]"}).c_str());
  }
}
void text_card(conversion &cv, const control &c) {
  if (cv.plain_forms) {
    add_text_card(cv);
  } else {
    add_entry_card(cv, false, c.format);
  }
}
std::string text_init(const control &c) { return c.named ? cat({"v", c.N, "=", c.value, "&"}) : std::string(); }
std::string text_entry(const control &c) { return c.named ? cat({c.name, "=$v", c.N, "&"}) : std::string(); }

// Password fields show stars and are typed into a card that hides them.
void password_link(conversion &cv, const control &c) {
  if (cv.plain_forms) {
    add_link(cv,
             cat({"<A TASK=GOSUB DEST='#p' RECEIVE='v", c.N, "' VARS='t=$v", c.N, "'>[****]</A>"}));
  } else {
    add_prompted_field_link(cv, entry_card_name(true, c.format), c.N, c.prompt, c.pending,
                            "[****]");
  }
}
void password_card(conversion &cv, const control &c) {
  if (cv.plain_forms) {
    add_password_card(cv);
  } else {
    add_entry_card(cv, true, c.format);
  }
}

// Check boxes: the link's label is the mark; the cb cards toggle it.
void checkbox_link(conversion &cv, const control &c) {
  if (c.named) {
    add_link(cv, cat({"<A TASK=GOSUB DEST='#cb$t", c.N, "' RECEIVE='e", c.N, ";t", c.N, "' VARS=e=", c.pair, ">[$t", c.N,
                      "]</A>"}));
  } else {
    add_link(cv, cat({"<A TASK=GOSUB DEST='#cb$t", c.N, "' RECEIVE=';t", c.N, "'>[$t", c.N, "]</A>"}));
  }
}
void checkbox_card(conversion &cv, const control &) { add_cb_card(cv); }
std::string checkbox_init(const control &c) {
  std::string init = cat({"t", c.N, "=", c.checked ? "x" : "", "&"});
  if (c.named) append_cat(init, {"e", c.N, "=", c.checked ? std::string_view(c.pair) : std::string_view(), "&"});
  return init;
}
std::string checkbox_entry(const control &c) { return c.named ? cat({"$(e", c.N, ":noesc)"}) : std::string(); }

// Radio buttons: the group's variables hold the chosen button.
void radio_link(conversion &cv, const control &c) {
  if (c.named) {
    add_link(cv, cat({"<A TASK=GOSUB DEST='#rb$t", c.N, "' FRIEND='TRUE' RECEIVE='e", c.R, ";x", c.R, ";t", c.N,
                      "' VARS=e=", c.pair, "&x=$x", c.R, "&y=", c.N, ">($t", c.N, ")</A>"}));
  } else {
    add_link(cv, cat({"<A TASK=GOSUB DEST='#rbo' RECEIVE=';;t", c.N, "'>($t", c.N, ")</A>"}));
  }
}
void radio_card(conversion &cv, const control &) { add_rb_card(cv); }
std::string radio_init(const control &c) {
  std::string init = cat({"t", c.N, "=", c.checked ? "o" : "", "&"});
  if (c.checked) {
    append_cat(init, {"x", c.R, "=", c.N, "&e", c.R, "=", c.named ? std::string_view(c.pair) : std::string_view(), "&"});
  }
  return init;
}
std::string radio_entry(const control &c) {
  return c.named && c.first_of_group ? cat({"$(e", c.R, ":noesc)"}) : std::string();
}

// Hidden fields send their value as it stands.
std::string hidden_entry(const control &c) { return c.named ? cat({c.name, "=", c.value, "&"}) : std::string(); }

// The link of a submit button: the form's collected pairs go to its
// destination as a query (GET) or as POSTDATA.
void submit_link(conversion &cv, const control &c) {
  const form_state &f = cv.form;
  if (!f.dest) return;
  if (equal_nocase(f.method.c_str(), "get")) {
    add_piece(cv, enum_body, cat({"<A TASK=GOSUB METHOD='", f.method, "' DEST='", *f.dest, "?"}));
  } else {
    add_piece(cv, enum_body, cat({"<A TASK=GOSUB DEST='", *f.dest, "' METHOD='", f.method, "' POSTDATA='"}));
  }
  append_varlist(cv, enum_body, enum_submit, c.named || !c.sent.empty() ? 0 : 1);
  if (!c.sent.empty()) {
    add_piece_with_sp_char(cv, enum_body, cat({c.sent, "'>", c.label, "</A>"}));
  } else if (c.named) {
    add_piece_with_sp_char(cv, enum_body, cat({c.name, "=", c.value, "'>", c.label, "</A>"}));
  } else {
    add_piece_with_sp_char(cv, enum_body, cat({"'>", c.label, "</A>"}));
  }
}

// Reset buttons call the form's reset card; outside a form one does
// nothing, as in a browser, and has no link.
void reset_link(conversion &cv, const control &c) {
  if (!cv.form.dest) return;
  add_link(cv, cat({"<A TASK='GOSUB' FRIEND='TRUE' DEST='#r", num(c.formnum), "'>", c.label, "</A>"}));
}
void reset_card(conversion &cv, const control &c) {
  if (cv.form.dest) add_reset_card(cv, c.formnum);
}

const control_kind kControlKinds[] = {
    /* enum_TEXT */ {nullptr, false, false, text_link, text_card, text_init, text_entry},
    /* enum_PASSWORD */ {nullptr, false, false, password_link, password_card, text_init, text_entry},
    /* enum_CHECKBOX */ {"on", true, false, checkbox_link, checkbox_card, checkbox_init, checkbox_entry},
    /* enum_RADIO */ {"on", true, false, radio_link, radio_card, radio_init, radio_entry},
    /* enum_HIDDEN */ {nullptr, false, false, no_link, no_card, none, hidden_entry},
    /* enum_SUBMIT */ {"submit", false, true, submit_link, no_card, none, none},
    /* enum_RESET */ {"reset", false, true, reset_link, reset_card, none, none},
};

bool is_image_button(const std::optional<std::string> &type) {
  return type && equal_nocase(type->c_str(), "image");
}

int input_type(const std::optional<std::string> &type) {
  if (!type) return enum_TEXT;
  const char *t = type->c_str();
  if (equal_nocase(t, "text")) return enum_TEXT;
  if (equal_nocase(t, "password")) return enum_PASSWORD;
  if (equal_nocase(t, "checkbox")) return enum_CHECKBOX;
  if (equal_nocase(t, "radio")) return enum_RADIO;
  if (equal_nocase(t, "hidden")) return enum_HIDDEN;
  if (equal_nocase(t, "submit") || equal_nocase(t, "image")) return enum_SUBMIT;
  if (equal_nocase(t, "reset")) return enum_RESET;
  return enum_TEXT;
}

}  // namespace

void on_INPUT(conversion &cv, const tag &tg) {
  // As in a browser, a control ends an open SELECT; and one that is shown
  // ends an open link (its own link cannot stand inside another).
  close_select(cv);
  const std::optional<std::string> type = remove_quote(tg.attr[enum_TYPE]);
  const control_kind &kind = kControlKinds[input_type(type)];
  if (kind.link != no_link) end_open_link(cv);
  alignment(cv);
  const int n = ++cv.form.cardnum;
  control c;
  std::optional<std::string> value = bare_value(tg.attr[enum_VALUE]);
  std::optional<std::string> name = bare_value(tg.attr[enum_NAME]);
  c.N = num(n);
  c.named = bool(name);
  c.name = name ? form_escape(*name) : std::string();
  c.checked = tg.attr[enum_CHECKED].str != nullptr;
  c.formnum = cv.form.formnum;
  int group = 0;
  if (kind.link == radio_link) {
    group = find_radionum(cv, name ? name->c_str() : nullptr);
    if (group == -1) {
      group = n;
      if (name) add_radionum(cv, name->c_str(), n);
    }
  }
  c.R = num(group);
  c.first_of_group = group == n;
  const std::string v = value ? std::move(*value) : kind.default_value ? kind.default_value : "";
  c.value = form_escape(v);
  if (name && kind.pair) c.pair = cat({form_escape_twice(*name), "%3d", form_escape_twice(v), "%26"});
  // Buttons show their VALUE as the page wrote it.
  if (kind.label) {
    std::optional<std::string> label = remove_quote(tg.attr[enum_VALUE]);
    c.label = label                ? shown_value(cv, std::move(*label), false)
              : kind.default_value ? kind.default_value
                                   : "";
  }
  if (!cv.plain_forms) {
    if (kind.link == submit_link && is_image_button(type)) {
      // An image button sends where it was clicked, as a browser does for
      // one clicked without a pointer: NAME.x=0&NAME.y=0 (x=0&y=0 without
      // NAME); it shows its ALT, else its NAME, else 送信.
      c.sent = name ? cat({c.name, ".x=0&", c.name, ".y=0"}) : "x=0&y=0";
      std::optional<std::string> alt = remove_quote(tg.attr[enum_ALT]);
      if (!alt || alt->empty()) alt = remove_quote(tg.attr[enum_NAME]);
      c.label = alt && !alt->empty() ? shown_value(cv, std::move(*alt), false) : kSendLabel;
    } else if (kind.link == text_link || kind.link == password_link) {
      c.prompt = control_prompt(cv, name, kind.link == text_link ? kInputPrompt : kPasswordPrompt);
      c.format = input_format(tg, v, kind.link == password_link);
      c.pending = label_control(cv, tg.attr[enum_ID], true, c.prompt);
    }
    // Any other control but a hidden one can be a label's too.
    if (kind.link != no_link && kind.link != text_link && kind.link != password_link) {
      std::string unused;
      label_control(cv, tg.attr[enum_ID], false, unused);
    }
  }

  if (kind.link != no_link) cv.form.control_ended = true;
  kind.link(cv, c);
  kind.helper_card(cv, c);
  const std::string init = kind.init(c);
  if (!init.empty()) {
    add_piece(cv, enum_init, init);
    add_piece(cv, enum_reset, init);
  }
  const std::string entry = kind.entry(c);
  if (!entry.empty()) add_piece_with_sp_char(cv, enum_submit, entry);
}

// The start of an option's assignment, up to its label: "vN=VALUE&tN=".
static std::string option_assignment(conversion &cv, const std::string &enc) {
  const std::string N = num(cv.form.cardnum);
  return cat({"v", N, "=", enc, "&t", N, "="});
}

// Gives an OPTION without VALUE its text as its value, now that the text
// has ended: in its choice entry and in the list's initial assignment.
static void end_option(conversion &cv) {
  pending_option &o = cv.form.option;
  if (!o.open) return;
  const std::string enc = form_escape_twice(collapse_space(decode_references(o.text)));
  if (!enc.empty()) {
    if (o.value_piece) set_piece_text(cv, o.value_piece, enc.c_str());
    const std::string text = option_assignment(cv, enc);
    if (o.first && cv.form.select_1st_var) cv.form.select_1st_var = text;
    if (o.selected && cv.form.select_selected_var) cv.form.select_selected_var = text;
  }
  o = pending_option();
}

// A SELECT MULTIPLE's option, once its text has ended: a check box of the
// list's NAME and the option's value (its VALUE, else its text), checked
// when the option is selected, and the option's text after it on a line of
// its own.
static void end_box(conversion &cv) {
  form_state &f = cv.form;
  if (!f.box_open) return;
  f.box_open = false;
  const std::string text = collapse_space(f.box_text);
  const std::string v = f.box_value ? *f.box_value : collapse_space(decode_references(f.box_text));
  control c;
  c.N = num(++f.cardnum);
  c.named = bool(f.multiple_name);
  c.name = c.named ? form_escape(*f.multiple_name) : std::string();
  c.checked = f.box_selected;
  c.formnum = f.formnum;
  c.first_of_group = false;
  if (c.named)
    c.pair = cat({form_escape_twice(*f.multiple_name), "%3d", form_escape_twice(v), "%26"});
  alignment(cv);
  checkbox_link(cv, c);
  add_cb_card(cv);
  const std::string init = checkbox_init(c);
  add_piece(cv, enum_init, init);
  add_piece(cv, enum_reset, init);
  const std::string entry = checkbox_entry(c);
  if (!entry.empty()) add_piece_with_sp_char(cv, enum_submit, entry);
  std::string shown;
  if (!text.empty()) append_deck_text(cv, shown, text, false);
  add_content_text(cv, enum_body, shown.data(), shown.size());
  add_piece(cv, enum_body, "<br>");
  cv.layout.beginning_of_line = 1;
}

// A SELECT MULTIPLE: its options are check boxes, as many of them sent as
// are checked, as a browser sends every selected option.
static void start_multiple(conversion &cv, const tag &tg) {
  form_state &f = cv.form;
  f.select_open = true;
  f.option_ended = false;
  f.multiple = true;
  f.box_open = false;
  f.multiple_name = bare_value(tg.attr[enum_NAME]);
  block_boundary(cv);
}

void on_SELECT(conversion &cv, const tag &tg) {
  // A SELECT's start inside an open one ends it, as in a browser, and
  // starts nothing.
  if (cv.form.select_open) {
    close_select(cv);
    return;
  }
  end_open_link(cv);
  if (!cv.plain_forms && tg.attr[enum_MULTIPLE].str != nullptr) {
    std::string unused;
    label_control(cv, tg.attr[enum_ID], false, unused);
    start_multiple(cv, tg);
    return;
  }
  alignment(cv);
  end_option(cv);
  cv.form.select_open = true;
  cv.form.option_ended = false;
  cv.form.choice_entry_written = false;
  cv.form.select_multiple = tg.attr[enum_MULTIPLE].str != nullptr;
  std::optional<std::string> name = bare_value(tg.attr[enum_NAME]);
  const std::string N = num(++cv.form.cardnum);
  if (cv.plain_forms) {
    add_piece_with_sp_char(
        cv, enum_body,
        cat({"<A TASK='GOSUB' DEST='#", N, "' RECEIVE='v", N, ";t", N, "'>[$t", N, "]</A>"}));
    add_piece(cv, enum_footer, cat({"<CHOICE NAME='", N, "'>\n"}));
  } else {
    // The list opens at its chosen entry (IKEY k, passed with its number
    // kN; IDEFAULT the page's choice, written when the options are known)
    // and shows its prompt; each entry returns its number into kN.
    std::string prompt = control_prompt(cv, name, kChoicePrompt);
    const int pending = label_control(cv, tg.attr[enum_ID], true, prompt);
    add_prompted_link(cv,
                      cat({"<A TASK='GOSUB' DEST='#", N, "' RECEIVE='v", N, ";t", N, ";k", N,
                           "' VARS='k=$k", N, "&q="}),
                      prompt, pending, cat({"'>[$t", N, "]</A>"}));
    add_piece_with_sp_char(cv, enum_footer,
                           cat({"<CHOICE NAME='", N, "' TITLE='$q' IKEY='k' IDEFAULT='"}));
    cv.form.chosen_piece = add_placeholder_piece(cv, enum_footer);
    add_piece_with_sp_char(cv, enum_footer, "'>\n$q\n");
    cv.form.choice_entries = 0;
    cv.form.chosen_entry = 0;
  }
  if (name) add_piece_with_sp_char(cv, enum_submit, cat({form_escape(*name), "=$(v", N, ":noesc)&"}));
  // The options' labels collect in the select list.
  set_current_output(cv, enum_select);
}

void on_OPTION(conversion &cv, const tag &tg) {
  // An OPTION outside a SELECT is no control.
  if (!cv.form.select_open) return;
  cv.form.option_ended = false;
  if (cv.form.multiple) {
    end_box(cv);
    form_state &f = cv.form;
    f.box_open = true;
    f.box_selected = tg.attr[enum_SELECTED].str != nullptr;
    f.box_value = bare_value(tg.attr[enum_VALUE]);
    f.box_text.clear();
    return;
  }
  reset_varlist(cv, enum_select);
  alignment(cv);
  end_option(cv);
  form_state &f = cv.form;
  std::optional<std::string> value = bare_value(tg.attr[enum_VALUE]);
  const bool selected = tg.attr[enum_SELECTED].str != nullptr;
  const std::string enc = form_escape_twice(value ? *value : std::string());
  const bool in_list = is_current_output(cv, enum_select);
  // Without VALUE the option's text, read next, is its value.
  pending_option &o = f.option;
  o.open = !value && in_list;
  // The list's first option and its selected one give its initial value.
  if (!f.select_1st_var) {
    f.select_1st_var = option_assignment(cv, enc);
    o.first = true;
    set_select_selected(cv);
  }
  if (in_list) ++f.choice_entries;
  if (f.chosen_entry == 0) f.chosen_entry = f.choice_entries;
  // In a single list the last selected option is the one chosen, as in a
  // browser; a MULTIPLE one (one choice here) keeps its first.
  if (selected && (f.already_selected == 0 || !f.select_multiple)) {
    f.already_selected = 1;
    f.select_selected_var = option_assignment(cv, enc);
    o.selected = true;
    f.chosen_entry = f.choice_entries;
    set_select_selected(cv);
  }
  if (in_list) {
    f.choice_entry_written = true;
    if (o.open) {
      add_piece(cv, enum_footer, "<CE TASK='RETURN' RETVALS='");
      o.value_piece = add_placeholder_piece(cv, enum_footer);
      add_piece(cv, enum_footer, ";");
    } else {
      // The entry up to the list's values, added as one text.
      std::string &entry = f.option_entry;
      entry.assign("<CE TASK='RETURN' RETVALS='");
      entry += enc;
      entry += ';';
      add_piece(cv, enum_footer, entry);
    }
    append_varlist(cv, enum_footer, enum_select, 1);
    add_piece(cv, enum_footer,
              cv.plain_forms ? std::string("'>") : cat({";", num(f.choice_entries), "'>"}));
  }
  if (!o.open) o = pending_option();
}

// Closes the choice card and gives the list its initial value.
static void end_select(conversion &cv) {
  alignment(cv);
  end_option(cv);
  form_state &f = cv.form;
  // A choice card needs an entry to be played: a list without options
  // gets one that chooses nothing.
  if (cv.plain_forms) {
    add_piece(cv, enum_footer,
              f.choice_entry_written ? "</CHOICE>\n" : "<CE TASK='RETURN' RETVALS=';'></CHOICE>\n");
  } else {
    add_piece(
        cv, enum_footer,
        f.choice_entry_written ? "</CHOICE>\n" : "<CE TASK='RETURN' RETVALS=';;1'></CHOICE>\n");
    // The entry the list starts at, which it opens at until one is chosen.
    const std::string chosen =
        cat({"k", num(f.cardnum), "=", num(f.chosen_entry > 0 ? f.chosen_entry : 1), "&"});
    if (f.chosen_piece)
      set_piece_text(cv, f.chosen_piece, num(f.chosen_entry > 0 ? f.chosen_entry : 1).c_str());
    f.chosen_piece = nullptr;
    add_piece(cv, enum_init, chosen);
    add_piece(cv, enum_reset, chosen);
  }
  if (!f.select_1st_var) return;
  f.already_selected = 0;
  // The selected option's assignment, or the first one's.
  const std::string var = f.select_selected_var ? *f.select_selected_var : *f.select_1st_var;
  f.select_1st_var.reset();
  f.select_selected_var.reset();
  add_piece(cv, enum_init, var);
  add_piece(cv, enum_reset, var);
  catdup_varlist(cv, enum_init, enum_select_selected);
  catdup_varlist(cv, enum_reset, enum_select_selected);
  reset_varlist(cv, enum_select_selected);
  add_piece(cv, enum_init, "&");
  add_piece(cv, enum_reset, "&");
}

void close_select(conversion &cv) {
  if (!cv.form.select_open) return;
  cv.form.control_ended = true;
  if (cv.form.multiple) {
    end_box(cv);
    cv.form.multiple = false;
    cv.form.select_open = false;
    cv.form.option_ended = false;
    return;
  }
  end_select(cv);
  set_current_output(cv, enum_body);
  cv.form.select_open = false;
  cv.form.option_ended = false;
}

// An end tag without an open SELECT ends nothing.
void on_SELECT_end(conversion &cv, const tag &) { close_select(cv); }

// The option's text ends here; what follows up to the next OPTION is no
// option's text.
void on_OPTION_end(conversion &cv, const tag &) {
  if (!cv.form.select_open) return;
  if (cv.form.multiple) end_box(cv);
  end_option(cv);
  cv.form.option_ended = true;
}

void on_TEXTAREA(conversion &cv, const tag &tg) {
  close_select(cv);
  end_open_link(cv);
  alignment(cv);
  std::optional<std::string> name = bare_value(tg.attr[enum_NAME]);
  const std::string N = num(++cv.form.cardnum);
  if (cv.plain_forms) {
    add_piece_with_sp_char(cv, enum_body, text_field_link(N));
    add_text_card(cv);
  } else {
    // (No FORMAT: the value, which follows, is not known yet.)
    std::string prompt = control_prompt(cv, name, kInputPrompt);
    const int pending = label_control(cv, tg.attr[enum_ID], true, prompt);
    add_prompted_field_link(cv, "t", N, prompt, pending, cat({"[$v", N, "]"}).c_str());
    add_entry_card(cv, false, std::string());
  }
  reset_varlist(cv, enum_textarea);
  // The content that follows is collected and becomes the value after this.
  add_piece(cv, enum_textarea, cat({"v", N, "="}));
  cv.form.textarea_text.clear();
  cv.form.textarea_fresh = true;
  if (name) add_piece_with_sp_char(cv, enum_submit, cat({form_escape(*name), "=$v", N, "&"}));
  set_current_output(cv, enum_textarea);
}

void on_TEXTAREA_end(conversion &cv, const tag &) {
  // An end tag without an open text area ends nothing.
  if (!is_current_output(cv, enum_textarea)) return;
  cv.form.control_ended = true;
  // As in a browser, every line end is sent as CR LF (a line end right
  // after the start tag was left out as it was read).
  const std::string text = decode_references(cv.form.textarea_text);
  std::string value;
  for (char c : text) {
    if (c == '\n') value += '\r';
    value += c;
  }
  cv.form.textarea_text.clear();
  if (!value.empty()) add_piece(cv, enum_textarea, form_escape(value));
  catdup_varlist(cv, enum_init, enum_textarea);
  catdup_varlist(cv, enum_reset, enum_textarea);
  reset_varlist(cv, enum_textarea);
  add_piece(cv, enum_init, "&");
  add_piece(cv, enum_reset, "&");
  set_current_output(cv, enum_body);
}

}  // namespace tarnwick
