// The converters: the deck frame and form counters, text flow and layout,
// the escaping helpers, links, images, forms and their controls.
#include "convert.h"

#include <string.h>

#include <string>

#include "escape.h"
#include "hdmlstruct.h"
#include "icons.h"
#include "list.h"
#include "radionum.h"

namespace tarnwick {

namespace {

// Returns true if a equals b, ASCII letters compared without regard to case.
bool same_text_nocase(const char *a, const char *b) {
  for (;; a++, b++) {
    unsigned char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Returns true if s begins with prefix, ASCII letters compared without
// regard to case.
bool starts_nocase(const char *s, const char *prefix) {
  for (; *prefix; s++, prefix++) {
    unsigned char x = *s, y = *prefix;
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

bool ends_with(const std::string &s, const char *suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string num(int n) { return std::to_string(n); }

// Bytes that the URL escapers copy as they are.
bool url_plain(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return false;
  return c != '\'' && c != '+' && c != '$' && c != '%' && c != '&' && c != ';';
}

// Escapes str for a URL; escaped bytes get the prefix before their two hex
// digits ("%" once, "%25" when the escape itself must survive escaping).
std::string url_escape(const char *str, const char *prefix) {
  static const char hex[] = "0123456789ABCDEF";
  const size_t prefix_len = strlen(prefix);
  std::string out;
  // Sized for the case where every byte is escaped.
  out.resize(strlen(str) * (prefix_len + 2));
  char *o = &out[0];
  for (const unsigned char *p = (const unsigned char *)str; *p; p++) {
    if (*p == ' ') {
      *o++ = '+';
    } else if (url_plain(*p)) {
      *o++ = (char)*p;
    } else {
      memcpy(o, prefix, prefix_len);
      o += prefix_len;
      *o++ = hex[*p >> 4];
      *o++ = hex[*p & 15];
    }
  }
  out.resize(o - out.data());
  return out;
}

}  // namespace

// Every string of the state goes with its memory, so that what a page leaves
// behind never depends on the page.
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
  f.option = pending_option();
  std::string().swap(f.textarea_text);
}

// ---------------------------------------------------------------------------
// Deck frame and form counters.

int init_cardnum(conversion &cv) {
  form_state &f = cv.form;
  f.cardnum = 0;
  f.formnum = 0;
  f.text_card = 0;
  f.reset_card = 0;
  f.cb_card = 0;
  f.rb_card = 0;
  f.password_card = 0;
  return 0;
}

int add_header_and_footer(conversion &cv) {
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
  return 0;
}

// ---------------------------------------------------------------------------
// Text flow, breaks and alignment.

// The break that ends a body line: aligned lines also end the deck's line.
static const char *line_break(conversion &cv) { return cv.layout.align != 0 ? "<br>\n" : "<br>"; }

int block_boundary(conversion &cv) {
  if (cv.layout.beginning_of_line == 0) {
    add_piece(cv, enum_body, line_break(cv));
    cv.layout.beginning_of_line = 1;
  }
  return 0;
}

int alignment(conversion &cv) {
  layout_state &l = cv.layout;
  if (l.beginning_of_line == 1 && is_current_output(cv, enum_body)) {
    if (l.align == 1) {
      add_piece(cv, enum_body, "<center>");
    } else if (l.align == 2) {
      add_piece(cv, enum_body, "<right>");
    }
  }
  l.beginning_of_line = 0;
  return 0;
}

// Appends the URL escape of text to list (the select and text-area lists
// collect values, not markup).
static void add_escaped(conversion &cv, hdmloutput list, const char *text) {
  add_piece(cv, list, url_encode(text).c_str());
}

int convert_text(conversion &cv, char *text) {
  alignment(cv);
  if (is_current_output(cv, enum_select)) {
    add_escaped(cv, enum_select, text);
    add_piece(cv, enum_footer, text);
    if (cv.form.option.open) cv.form.option.text += text;
  } else if (is_current_output(cv, enum_textarea)) {
    cv.form.textarea_text += text;
  } else if (is_current_output(cv, enum_title)) {
    // The title stands inside TITLE='...': an apostrophe would end it.
    std::string title;
    for (const char *p = text; *p; p++) {
      if (*p == '\'') {
        title += "&#27;";
      } else {
        title += *p;
      }
    }
    add_piece(cv, enum_title, title.c_str());
  } else {
    // The display card's text: in icon mode its pictographs may become icons.
    add_content_text(cv, enum_current, text);
  }
  return 0;
}

int convert_spc(conversion &cv, char *spc) {
  if (is_current_output(cv, enum_select)) {
    add_piece(cv, enum_select, spc);
    add_piece(cv, enum_footer, spc);
    if (cv.form.option.open) cv.form.option.text += spc;
  } else if (is_current_output(cv, enum_textarea)) {
    cv.form.textarea_text += spc;
  } else if (cv.layout.in_pre == 0) {
    add_piece(cv, enum_current, spc);
  } else {
    alignment(cv);
    std::string expansion;
    int spaces = 0;
    for (const char *p = spc; *p; p++) {
      if (*p == ' ') {
        expansion += "&nbsp;";
        spaces++;
      } else if (*p == '\t') {
        for (int i = 8 - spaces % 8; i > 0; i--) expansion += "&nbsp;";
      }
    }
    add_piece(cv, enum_current, expansion.c_str());
  }
  return 0;
}

int convert_ret(conversion &cv, const char *ret) {
  if (is_current_output(cv, enum_select)) {
    add_piece(cv, enum_footer, "\n");
    if (cv.form.option.open) cv.form.option.text += ' ';
  } else if (is_current_output(cv, enum_textarea)) {
    // A text area's value keeps its line ends, one LF for each CR LF, CR
    // or LF as a browser reads them.
    for (const char *p = ret; *p; p++) {
      if (*p == '\n' || (*p == '\r' && p[1] != '\n')) cv.form.textarea_text += '\n';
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
  return 0;
}

int convert_comment(conversion &, char *) { return 0; }

int convert_BR(conversion &cv, char *, char *, char **, char *) {
  add_piece(cv, enum_body, line_break(cv));
  cv.layout.beginning_of_line = 1;
  return 0;
}

int convert_HR(conversion &cv, char *, char *, char **, char *) {
  block_boundary(cv);
  add_piece(cv, enum_body, "--------------<br>");
  return 0;
}

int convert_P(conversion &cv, char *, char *, char **attr, char *) {
  block_boundary(cv);
  layout_state &l = cv.layout;
  std::optional<std::string> align = remove_quote(attr[enum_ALIGN]);
  l.last_align = l.align;
  if (!align) return 0;
  if (same_text_nocase(align->c_str(), "center")) {
    l.align = 1;
  } else if (same_text_nocase(align->c_str(), "right")) {
    l.align = 2;
  } else {
    l.align = 0;
  }
  return 0;
}

int convert_P_(conversion &cv, char *, char *, char **, char *) {
  block_boundary(cv);
  add_piece(cv, enum_current, "<br>\n");
  cv.layout.align = cv.layout.last_align;
  cv.layout.last_align = 0;
  return 0;
}

int convert_PRE(conversion &cv, char *, char *, char **, char *) {
  block_boundary(cv);
  cv.layout.in_pre = 1;
  return 0;
}

int convert_PRE_(conversion &cv, char *, char *, char **, char *) {
  block_boundary(cv);
  cv.layout.in_pre = 0;
  return 0;
}

int convert_CENTER(conversion &cv, char *, char *, char **, char *) {
  block_boundary(cv);
  cv.layout.last_align = cv.layout.align;
  cv.layout.align = 1;
  return 0;
}

int convert_CENTER_(conversion &cv, char *, char *, char **, char *) {
  block_boundary(cv);
  cv.layout.align = cv.layout.last_align;
  cv.layout.last_align = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Attribute value and URL escaping.

std::optional<std::string> remove_quote(const char *str) {
  if (!str) return std::nullopt;
  const char *p = str;
  char open = 0;
  if (*p == '"' || *p == '\'') open = *p++;
  std::string out;
  out.reserve(strlen(p));
  for (; *p; p++) {
    if (*p == '"' || *p == '\'') {
      if (*p == open && p[1] == '\0') break;
      out += *p == '"' ? "%22" : "%27";
    } else {
      out += *p;
    }
  }
  return out;
}

std::optional<std::string> bare_value(const char *str) {
  if (!str) return std::nullopt;
  const char *p = str;
  char open = 0;
  if (*p == '"' || *p == '\'') open = *p++;
  size_t len = strlen(p);
  if (open && len > 0 && p[len - 1] == open) len--;
  return decode_references(std::string(p, len));
}

// A URL attribute: its bare value (inner quotes escaped), references
// decoded, the white space a browser ignores dropped.
static std::optional<std::string> url_value(const char *str) {
  std::optional<std::string> url = remove_quote(str);
  if (url) url = trim_url(decode_references(*url));
  return url;
}

std::string url_encode(const char *str) { return url_escape(str, "%"); }

std::string url_double_encode(const char *str) { return url_escape(str, "%25"); }

// ---------------------------------------------------------------------------
// Links, images and base URL.

std::string with_base(conversion &cv, const std::string &reference) {
  return cv.link.base ? resolve_reference(*cv.link.base, reference) : reference;
}

int convert_BASE(conversion &cv, char *, char *, char **attr, char *) {
  std::optional<std::string> href = url_value(attr[enum_HREF]);
  if (!href) return 0;
  // Only a base with a scheme and "://" (or ":/") counts.
  const size_t colon = href->find(":/");
  const size_t slash = href->find('/');
  if (colon == std::string::npos || slash < colon) return 0;
  cv.link.base = std::move(*href);
  return 0;
}

// The opening of a mail link, built from the escaped target "mailto:...";
// its query is split at '&'.
static std::string mail_link(const char *escaped) {
  std::string mail(escaped + 7);
  std::string address = mail, subject, body;
  bool has_subject = false, has_body = false;
  size_t q = mail.find('?');
  if (q != std::string::npos) {
    address = mail.substr(0, q);
    std::string query = mail.substr(q + 1);
    size_t start = 0;
    for (;;) {
      size_t amp = query.find('&', start);
      std::string param = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      if (starts_nocase(param.c_str(), "subject=")) {
        subject = param.substr(8);
        has_subject = true;
      } else if (starts_nocase(param.c_str(), "body=")) {
        body = param.substr(5);
        has_body = true;
      }
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  }
  std::string frag = "<a task='gosub' dest='mailto:" + address;
  if (has_subject) frag += "?subject=" + subject;
  if (has_body) frag += std::string(has_subject ? "&amp;" : "?") + "Body=" + body;
  return frag + "'>";
}

int convert_A(conversion &cv, char *stago, char *elemname, char **attr, char *tagc) {
  alignment(cv);
  char key = 0;
  {
    std::optional<std::string> accesskey = remove_quote(attr[enum_ACCESSKEY]);
    if (accesskey && (*accesskey)[0] >= '0' && (*accesskey)[0] <= '9') key = (*accesskey)[0];
  }
  std::optional<std::string> target = url_value(attr[enum_HREF]);
  if (!target || (*target)[0] == '#') return 0;
  std::string &t = *target;
  size_t hash = t.find('#');
  if (hash != std::string::npos) t.resize(hash);
  if (cv.options.a_href_tarnwick == 1) {
    if (t.size() > 4 && ends_with(t, ".html")) {
      t[t.size() - 3] = 'd';
    } else if (t.size() > 3 && ends_with(t, ".htm")) {
      t.replace(t.size() - 4, 4, ".hdm");
    }
  }
  std::string frag;
  if (starts_nocase(t.c_str(), "mailto:")) {
    frag = mail_link(link_escape_bytes(t).c_str());
  } else if (starts_nocase(t.c_str(), "tel:")) {
    frag = "<a task='call' number='" + t.substr(4) + "'>";
  } else {
    frag = std::string(stago) + elemname + " task=gosub ";
    if (key) frag += std::string("accesskey='") + key + "' ";
    frag += "dest='" + link_escape(with_base(cv, t)) + "'" + tagc;
  }
  cv.link.printed_last_a = 1;
  add_piece(cv, enum_body, frag.c_str());
  return 0;
}

int convert_A_(conversion &cv, char *stago, char *elemname, char **, char *tagc) {
  alignment(cv);
  if (cv.link.printed_last_a == 1) add_piece(cv, enum_body, (std::string(stago) + elemname + tagc).c_str());
  cv.link.printed_last_a = 0;
  return 0;
}

int convert_IMG(conversion &cv, char *stago, char *elemname, char **attr, char *tagc) {
  alignment(cv);
  std::optional<std::string> src = url_value(attr[enum_SRC]);
  std::optional<std::string> alt = remove_quote(attr[enum_ALT]);
  if (!src) return 0;
  if (cv.options.img_src_gif2bmp == 1 && src->size() > 4 && ends_with(*src, ".gif")) {
    src->replace(src->size() - 4, 4, ".bmp");
  }
  std::string frag;
  if (cv.options.img_alt == 1) {
    if (alt) frag = "[" + *alt + "]";
  } else {
    frag = std::string(stago) + elemname + " src='" + link_escape(with_base(cv, *src)) + "'";
    if (alt) frag += " alt='" + *alt + "'";
    frag += tagc;
  }
  if (cv.options.img == 1 && !frag.empty()) add_piece(cv, enum_body, frag.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// Forms and helper cards.

int convert_FORM(conversion &cv, char *, char *, char **attr, char *) {
  form_state &f = cv.form;
  f.formnum++;
  reset_varlist(cv, enum_reset);
  reset_varlist(cv, enum_submit);
  std::optional<std::string> method = remove_quote(attr[enum_METHOD]);
  f.method = method ? *method : "get";
  std::optional<std::string> action = url_value(attr[enum_ACTION]);
  f.dest.reset();
  if (action) {
    // A GET form's data replaces the query of its action.
    const bool get = same_text_nocase(f.method.c_str(), "get");
    if (get) action->resize(action->find_first_of("?#") == std::string::npos ? action->size()
                                                                             : action->find_first_of("?#"));
    // An empty action sends the form to the page itself, whatever BASE says.
    if (!action->empty()) {
      *action = with_base(cv, *action);
      if (get) action->resize(std::min(action->size(), action->find_first_of("?#")));
    }
    f.dest = link_escape(*action);
  }
  return 0;
}

int convert_FORM_(conversion &cv, char *, char *, char **, char *) {
  form_state &f = cv.form;
  f.dest.reset();
  f.method.clear();
  reset_varlist(cv, enum_reset);
  reset_varlist(cv, enum_submit);
  return 0;
}

// Writes a helper card into the footer unless its flag says it is there;
// its variable references keep their '$'.
static int add_card_once(conversion &cv, int &written, const char *card) {
  if (written == 0) {
    written = 1;
    add_piece_with_sp_char(cv, enum_footer, card);
  }
  return 0;
}

int add_text_card(conversion &cv) {
  return add_card_once(cv, cv.form.text_card,
                       "<ENTRY NAME=\"t\" KEY=\"t\">\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" "
                       "RETVALS=\"$t\">\n</ENTRY>\n");
}

int add_cb_card(conversion &cv) {
  return add_card_once(cv, cv.form.cb_card,
                       "<NODISPLAY NAME='cb'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' "
                       "RETVALS=$e;x>\n</NODISPLAY>\n<NODISPLAY NAME='cbx'>\n<ACTION "
                       "TYPE='ACCEPT' TASK='RETURN' RETVALS=';'>\n</NODISPLAY>\n");
}

int add_rb_card(conversion &cv) {
  return add_card_once(cv, cv.form.rb_card,
                       "<NODISPLAY NAME='rb'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='t$x=' "
                       "RETVALS='$e;$y;o'>\n</NODISPLAY>\n<NODISPLAY NAME='rbo'>\n<ACTION "
                       "TYPE='ACCEPT' TASK='RETURN' RETVALS='$e;$y;o'>\n</NODISPLAY>\n");
}

int add_password_card(conversion &cv) {
  return add_card_once(cv, cv.form.password_card,
                       "<ENTRY NAME=\"p\" KEY=\"t\" NOECHO=\"TRUE\">\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" "
                       "RETVALS=\"$t\">\n</ENTRY>\n");
}

int add_reset_card(conversion &cv, int formnum) {
  if (formnum == cv.form.reset_card) return 0;
  cv.form.reset_card = formnum;
  add_piece(cv, enum_footer,
            ("<NODISPLAY NAME='r" + num(formnum) + "'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='").c_str());
  append_varlist(cv, enum_footer, enum_reset, 1);
  add_piece(cv, enum_footer, "'>\n</NODISPLAY>\n");
  return 0;
}

// ---------------------------------------------------------------------------
// INPUT controls.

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
};

// What each kind of control writes: the link in the display card, the
// helper card that link calls, the initial assignment (for the start-up card
// and the form's reset card) and what the control sends with the form.
struct control_kind {
  const char *default_value;  // the value when VALUE is missing, or null
  void (*link)(conversion &cv, const control &c);
  int (*helper_card)(conversion &cv, const control &c);
  std::string (*init)(const control &c);
  std::string (*entry)(const control &c);
};

void add_link(conversion &cv, const std::string &frag) { add_piece_with_sp_char(cv, enum_body, frag.c_str()); }

std::string none(const control &) { return std::string(); }
int no_card(conversion &, const control &) { return 0; }
void no_link(conversion &, const control &) {}

// Text and password fields: an entry card, opened with the field's value,
// fills the field's variable.
std::string text_field_link(const std::string &N) {
  return "<A TASK=GOSUB DEST='#t' RECEIVE='v" + N + "' VARS='t=$v" + N + "'>[$v" + N + "]</A>";
}
void text_link(conversion &cv, const control &c) { add_link(cv, text_field_link(c.N)); }
int text_card(conversion &cv, const control &) { return add_text_card(cv); }
std::string text_init(const control &c) { return c.named ? "v" + c.N + "=" + c.value + "&" : std::string(); }
std::string text_entry(const control &c) { return c.named ? c.name + "=$v" + c.N + "&" : std::string(); }

// Password fields show stars and are typed into a card that hides them.
void password_link(conversion &cv, const control &c) {
  add_link(cv, "<A TASK=GOSUB DEST='#p' RECEIVE='v" + c.N + "' VARS='t=$v" + c.N + "'>[****]</A>");
}
int password_card(conversion &cv, const control &) { return add_password_card(cv); }

// Check boxes: the link's label is the mark; the cb cards toggle it.
void checkbox_link(conversion &cv, const control &c) {
  if (c.named) {
    add_link(cv, "<A TASK=GOSUB DEST='#cb$t" + c.N + "' RECEIVE='e" + c.N + ";t" + c.N + "' VARS=e=" + c.pair + ">[$t" +
                     c.N + "]</A>");
  } else {
    add_link(cv, "<A TASK=GOSUB DEST='#cb$t" + c.N + "' RECEIVE=';t" + c.N + "'>[$t" + c.N + "]</A>");
  }
}
int checkbox_card(conversion &cv, const control &) { return add_cb_card(cv); }
std::string checkbox_init(const control &c) {
  std::string init = "t" + c.N + "=" + (c.checked ? "x" : "") + "&";
  if (c.named) init += "e" + c.N + "=" + (c.checked ? c.pair : std::string()) + "&";
  return init;
}
std::string checkbox_entry(const control &c) { return c.named ? "$(e" + c.N + ":noesc)" : std::string(); }

// Radio buttons: the group's variables hold the chosen button.
void radio_link(conversion &cv, const control &c) {
  if (c.named) {
    add_link(cv, "<A TASK=GOSUB DEST='#rb$t" + c.N + "' FRIEND='TRUE' RECEIVE='e" + c.R + ";x" + c.R + ";t" + c.N +
                     "' VARS=e=" + c.pair + "&x=$x" + c.R + "&y=" + c.N + ">($t" + c.N + ")</A>");
  } else {
    add_link(cv, "<A TASK=GOSUB DEST='#rbo' RECEIVE=';;t" + c.N + "'>($t" + c.N + ")</A>");
  }
}
int radio_card(conversion &cv, const control &) { return add_rb_card(cv); }
std::string radio_init(const control &c) {
  std::string init = "t" + c.N + "=" + (c.checked ? "o" : "") + "&";
  if (c.checked) {
    init += "x" + c.R + "=" + c.N + "&e" + c.R + "=";
    init += (c.named ? c.pair : std::string()) + "&";
  }
  return init;
}
std::string radio_entry(const control &c) {
  return c.named && c.first_of_group ? "$(e" + c.R + ":noesc)" : std::string();
}

// Hidden fields send their value as it stands.
std::string hidden_entry(const control &c) { return c.named ? c.name + "=" + c.value + "&" : std::string(); }

// The link of a submit button: the form's collected pairs go to its
// destination as a query (GET) or as POSTDATA.
void submit_link(conversion &cv, const control &c) {
  const form_state &f = cv.form;
  if (!f.dest) return;
  if (same_text_nocase(f.method.c_str(), "get")) {
    add_piece(cv, enum_body, ("<A TASK=GOSUB METHOD='" + f.method + "' DEST='" + *f.dest + "?").c_str());
  } else {
    add_piece(cv, enum_body, ("<A TASK=GOSUB DEST='" + *f.dest + "' METHOD='" + f.method + "' POSTDATA='").c_str());
  }
  append_varlist(cv, enum_body, enum_submit, c.named ? 0 : 1);
  std::string close = c.named ? c.name + "=" + c.value + "'>" : "'>";
  add_piece_with_sp_char(cv, enum_body, (close + c.label + "</A>").c_str());
}

// Reset buttons call the form's reset card.
void reset_link(conversion &cv, const control &c) {
  add_link(cv, "<A TASK='GOSUB' FRIEND='TRUE' DEST='#r" + num(c.formnum) + "'>" + c.label + "</A>");
}
int reset_card(conversion &cv, const control &c) { return add_reset_card(cv, c.formnum); }

const control_kind kControlKinds[] = {
    /* enum_TEXT */ {nullptr, text_link, text_card, text_init, text_entry},
    /* enum_PASSWORD */ {nullptr, password_link, password_card, text_init, text_entry},
    /* enum_CHECKBOX */ {"on", checkbox_link, checkbox_card, checkbox_init, checkbox_entry},
    /* enum_RADIO */ {"on", radio_link, radio_card, radio_init, radio_entry},
    /* enum_HIDDEN */ {nullptr, no_link, no_card, none, hidden_entry},
    /* enum_SUBMIT */ {"submit", submit_link, no_card, none, none},
    /* enum_RESET */ {"reset", reset_link, reset_card, none, none},
};

int input_type(const std::optional<std::string> &type) {
  if (!type) return enum_TEXT;
  const char *t = type->c_str();
  if (same_text_nocase(t, "text")) return enum_TEXT;
  if (same_text_nocase(t, "password")) return enum_PASSWORD;
  if (same_text_nocase(t, "checkbox")) return enum_CHECKBOX;
  if (same_text_nocase(t, "radio")) return enum_RADIO;
  if (same_text_nocase(t, "hidden")) return enum_HIDDEN;
  if (same_text_nocase(t, "submit") || same_text_nocase(t, "image")) return enum_SUBMIT;
  if (same_text_nocase(t, "reset")) return enum_RESET;
  return enum_TEXT;
}

}  // namespace

int convert_INPUT(conversion &cv, char *, char *, char **attr, char *) {
  alignment(cv);
  const int n = ++cv.form.cardnum;
  const control_kind &kind = kControlKinds[input_type(remove_quote(attr[enum_TYPE]))];
  control c;
  std::optional<std::string> value = bare_value(attr[enum_VALUE]);
  std::optional<std::string> name = bare_value(attr[enum_NAME]);
  c.N = num(n);
  c.named = bool(name);
  c.name = name ? form_escape(*name) : std::string();
  c.checked = attr[enum_CHECKED] != nullptr;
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
  const std::string v = value ? *value : kind.default_value ? kind.default_value : "";
  c.value = form_escape(v);
  if (name) c.pair = form_escape_twice(*name) + "%3d" + form_escape_twice(v) + "%26";
  // Buttons show their VALUE as the page wrote it.
  std::optional<std::string> label = remove_quote(attr[enum_VALUE]);
  c.label = label ? *label : kind.default_value ? kind.default_value : "";

  kind.link(cv, c);
  kind.helper_card(cv, c);
  const std::string init = kind.init(c);
  if (!init.empty()) {
    add_piece(cv, enum_init, init.c_str());
    add_piece(cv, enum_reset, init.c_str());
  }
  const std::string entry = kind.entry(c);
  if (!entry.empty()) add_piece_with_sp_char(cv, enum_submit, entry.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// SELECT, OPTION and TEXTAREA.

// The start of an option's assignment, up to its label: "vN=VALUE&tN=".
static std::string option_assignment(conversion &cv, const std::string &enc) {
  const std::string N = num(cv.form.cardnum);
  return "v" + N + "=" + enc + "&t" + N + "=";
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

int convert_SELECT(conversion &cv, char *, char *, char **attr, char *) {
  alignment(cv);
  end_option(cv);
  std::optional<std::string> name = bare_value(attr[enum_NAME]);
  const std::string N = num(++cv.form.cardnum);
  add_piece_with_sp_char(
      cv, enum_body, ("<A TASK='GOSUB' DEST='#" + N + "' RECEIVE='v" + N + ";t" + N + "'>[$t" + N + "]</A>").c_str());
  add_piece(cv, enum_footer, ("<CHOICE NAME='" + N + "'>\n").c_str());
  if (name) add_piece_with_sp_char(cv, enum_submit, (form_escape(*name) + "=$(v" + N + ":noesc)&").c_str());
  return 0;
}

int convert_OPTION(conversion &cv, char *, char *, char **attr, char *) {
  alignment(cv);
  end_option(cv);
  form_state &f = cv.form;
  std::optional<std::string> value = bare_value(attr[enum_VALUE]);
  const bool selected = attr[enum_SELECTED] != nullptr;
  const std::string enc = form_escape_twice(value ? *value : std::string());
  const std::string text = option_assignment(cv, enc);
  const bool in_list = is_current_output(cv, enum_select);
  // Without VALUE the option's text, read next, is its value.
  pending_option &o = f.option;
  o.open = !value && in_list;
  if (!f.select_1st_var) {
    f.select_1st_var = text;
    o.first = true;
    set_select_selected(cv);
  }
  if (f.already_selected == 0 && selected) {
    f.already_selected = 1;
    f.select_selected_var = text;
    o.selected = true;
    set_select_selected(cv);
  }
  if (in_list) {
    add_piece(cv, enum_footer, "<CE TASK='RETURN' RETVALS='");
    if (o.open) {
      o.value_piece = add_placeholder_piece(cv, enum_footer);
    } else {
      add_piece(cv, enum_footer, enc.c_str());
    }
    add_piece(cv, enum_footer, ";");
    append_varlist(cv, enum_footer, enum_select, 1);
    add_piece(cv, enum_footer, "'>");
  }
  if (!o.open) o = pending_option();
  return 0;
}

int convert_SELECT_(conversion &cv, char *, char *, char **, char *) {
  alignment(cv);
  end_option(cv);
  form_state &f = cv.form;
  add_piece(cv, enum_footer, "</CHOICE>\n");
  if (!f.select_1st_var) return 0;
  f.already_selected = 0;
  // The selected option's assignment, or the first one's.
  const std::string var = f.select_selected_var ? *f.select_selected_var : *f.select_1st_var;
  f.select_1st_var.reset();
  f.select_selected_var.reset();
  add_piece(cv, enum_init, var.c_str());
  add_piece(cv, enum_reset, var.c_str());
  catdup_varlist(cv, enum_init, enum_select_selected);
  catdup_varlist(cv, enum_reset, enum_select_selected);
  reset_varlist(cv, enum_select_selected);
  add_piece(cv, enum_init, "&");
  add_piece(cv, enum_reset, "&");
  return 0;
}

int convert_TEXTAREA(conversion &cv, char *, char *, char **attr, char *) {
  alignment(cv);
  std::optional<std::string> name = bare_value(attr[enum_NAME]);
  const std::string N = num(++cv.form.cardnum);
  add_piece_with_sp_char(cv, enum_body, text_field_link(N).c_str());
  add_text_card(cv);
  reset_varlist(cv, enum_textarea);
  // The content that follows is collected and becomes the value after this.
  add_piece(cv, enum_textarea, ("v" + N + "=").c_str());
  cv.form.textarea_text.clear();
  if (name) add_piece_with_sp_char(cv, enum_submit, (form_escape(*name) + "=$v" + N + "&").c_str());
  return 0;
}

int convert_TEXTAREA_(conversion &cv, char *, char *, char **, char *) {
  // As in a browser: a line end right after the start tag is not part of
  // the value, and every line end is sent as CR LF.
  std::string text = decode_references(cv.form.textarea_text);
  if (!text.empty() && text[0] == '\n') text.erase(0, 1);
  std::string value;
  for (char c : text) {
    if (c == '\n') value += '\r';
    value += c;
  }
  cv.form.textarea_text.clear();
  if (!value.empty()) add_piece(cv, enum_textarea, form_escape(value).c_str());
  catdup_varlist(cv, enum_init, enum_textarea);
  catdup_varlist(cv, enum_reset, enum_textarea);
  reset_varlist(cv, enum_textarea);
  add_piece(cv, enum_init, "&");
  add_piece(cv, enum_reset, "&");
  return 0;
}

}  // namespace tarnwick
