// The converters: the deck frame and form counters, text flow and layout,
// the escaping helpers, links, images, forms and their controls, and the
// glue between the parse actions and the converters.
#include "convert.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "hdmlstruct.h"
#include "icons.h"
#include "list.h"
#include "radionum.h"

// Turns the tags and text of a page into HDML by appending pieces to named lists: begin, header,
// body and footer hold the deck, while init, reset, submit, select, textarea and title collect
// values that are copied into it. Tags arrive in page order, and text goes to the list chosen by
// set_current_output(). Controls are numbered by gl_cardnum, and the number ties a control's link
// to its variables. State stays in globals between calls, so reset_convert_state() has to run
// between documents, and end_of_document() after the last tag.
int gl_cardnum, gl_formnum, gl_text_card, gl_cb_card, gl_rb_card, gl_reset_card;
// gl_beginning_of_line is 1 while the current body line has no content. gl_align is 0 for none, 1
// for centred and 2 for right; gl_last_align holds the value to return to at the closing tag.
int gl_beginning_of_line = 1, gl_in_pre, gl_align, gl_last_align;
char *gl_base_abs, *gl_base_rel;
// Set when convert_A() wrote an opening tag; convert_A_() writes the closing one only then.
int gl_printed_last_a;
char *gl_form_dest, *gl_form_method;
// The assignments for a SELECT's first option and for its first SELECTED one; convert_SELECT_()
// uses the second if there is one, else the first.
char *gl_select_1st_var, *gl_select_selected_var;
int gl_already_selected;

// A static array, so gl_novalue must not be passed to free() as the malloc'd strings here are.
static char novalue_text[1] = "";
char *gl_novalue = novalue_text;
int gl_deck_written;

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
    // If s is the shorter, its zero byte differs from the prefix's byte and the loop stops before
    // reading past the end.
    if (x != y) return false;
  }
  return true;
}

// Releases a string owned by a converter's state and clears the pointer.
void release(char *&s) {
  free(s);
  s = nullptr;
}

char *dup_string(const std::string &s) { return strdup(s.c_str()); }

std::string num(int n) { return std::to_string(n); }

// A string that releases the malloc'd result of an escaping helper.
struct Owned {
  char *p;
  explicit Owned(char *s) : p(s) {}
  ~Owned() { free(p); }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  explicit operator bool() const { return p != nullptr; }
  const char *c_str() const { return p ? p : ""; }
};

// Bytes that the URL escapers copy as they are.
bool url_plain(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return false;
  // Each of these has a meaning where the result lands: ' ends an attribute, $ starts a variable,
  // & and ; separate values, % starts an escape and + is a space.
  return c != '\'' && c != '+' && c != '$' && c != '%' && c != '&' && c != ';';
}

// Escapes str for a URL; escaped bytes get the prefix before their two hex
// digits ("%" once, "%25" when the escape itself must survive escaping).
// The result is sized for the case where every byte is escaped.
char *url_escape(const char *str, const char *prefix) {
  static const char hex[] = "0123456789ABCDEF";
  const size_t prefix_len = strlen(prefix);
  // With the prefix "%25" an escaped byte takes 3 + 2 = 5 bytes: & becomes %2526, which one round
  // of unescaping turns into %26.
  char *out = static_cast<char *>(malloc(strlen(str) * (prefix_len + 2) + 1));
  char *o = out;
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
  *o = '\0';
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parse glue.

// Tags never nest (the scanner is inside one tag at a time) and converters
// keep no pointer into the array, so one array serves every tag in turn.
char **attr_alloc(void) {
  static char *attr[sizeof_attrname];
  for (int i = 0; i < sizeof_attrname; i++) attr[i] = nullptr;
  return attr;
}

char **attr_set(char **attr, int slot, char *value) {
  attr[slot] = value;
  return attr;
}

void end_of_item(int no_lookahead) {
  if (no_lookahead) release_tokens();
}

// The frame depends on what the whole page held (controls, title, initial values), so it is added
// last although it opens the deck. The lists are freed after they are printed.
void end_of_document(void) {
  add_header_and_footer();
  print_all(enum_begin);
  free_HDMLblock_list(enum_begin);
  // A deck that did not reach its stream counts as not written.
  if (sink_flush() == 0) gl_deck_written = 1;
}

int start_SELECT(char *stago, char *elemname, char **attr, char *tagc) {
  // The link must be written while the output is still the body, because alignment() opens a
  // marker only there. The end handlers of SELECT and TEXTAREA likewise switch back last.
  convert_SELECT(stago, elemname, attr, tagc);
  return set_current_output(enum_select);
}

int end_SELECT(char *stago, char *elemname, char **attr, char *tagc) {
  convert_SELECT_(stago, elemname, attr, tagc);
  return set_current_output(enum_body);
}

int start_TEXTAREA(char *stago, char *elemname, char **attr, char *tagc) {
  convert_TEXTAREA(stago, elemname, attr, tagc);
  return set_current_output(enum_textarea);
}

int end_TEXTAREA(char *stago, char *elemname, char **attr, char *tagc) {
  convert_TEXTAREA_(stago, elemname, attr, tagc);
  return set_current_output(enum_body);
}

int start_TITLE(char *, char *, char **, char *) { return set_current_output(enum_title); }

int end_TITLE(char *, char *, char **, char *) { return set_current_output(enum_body); }

int start_OPTION(char *stago, char *elemname, char **attr, char *tagc) {
  reset_varlist(enum_select);
  return convert_OPTION(stago, elemname, attr, tagc);
}

int start_DT(char *, char *, char **, char *) {
  add_piece(enum_body, "<br>\n");
  return 0;
}

int start_DD(char *, char *, char **, char *) {
  add_piece(enum_body, "<tab>");
  return 0;
}

// Puts the converters' globals back to their starting values and frees the strings they own, so
// that nothing of one page, such as a BASE or an open form, carries over to the next.
void reset_convert_state(void) {
  init_cardnum();
  gl_beginning_of_line = 1;
  gl_in_pre = 0;
  gl_align = 0;
  gl_last_align = 0;
  clear_list_stack();
  release(gl_base_abs);
  release(gl_base_rel);
  gl_printed_last_a = 0;
  release(gl_form_dest);
  release(gl_form_method);
  clear_radionum();
  release(gl_select_1st_var);
  release(gl_select_selected_var);
  gl_already_selected = 0;
}

// ---------------------------------------------------------------------------
// Deck frame and form counters.

int init_cardnum(void) {
  gl_cardnum = 0;
  gl_formnum = 0;
  gl_text_card = 0;
  gl_reset_card = 0;
  gl_cb_card = 0;
  gl_rb_card = 0;
  return 0;
}

int add_header_and_footer(void) {
  add_piece(enum_begin, "<HDML version=3.0 markable=TRUE TTL=0>\n");
  // A page with controls starts with a card that shows nothing: it calls a card that sets the
  // variables and then goes on to #0, the display card. Without controls there is nothing to set,
  // and the display card gets no name.
  if (gl_cardnum != 0) {
    if (gl_reset_card == 1 && gl_formnum == 1) {
      // The one form's reset card sets the initial values.
      add_piece(enum_begin,
                "<NODISPLAY>\n<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='#r1' "
                "NEXT='#0'>\n</NODISPLAY>\n");
    } else {
      add_piece(enum_begin,
                "<NODISPLAY>\n<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='#i' "
                "NEXT='#0'>\n</NODISPLAY>\n");
      // Card i takes its values from the init list, which gathers the controls of all forms; a
      // reset card covers its own form.
      add_piece(enum_header, "<NODISPLAY NAME='i'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='");
      append_varlist(enum_header, enum_init, 1);
      add_piece(enum_header, "'>\n</NODISPLAY>\n");
    }
    add_piece(enum_header, "<DISPLAY NAME=0");
  } else {
    add_piece(enum_header, "<DISPLAY");
  }
  if (is_varlist_empty(enum_title)) {
    add_piece(enum_header, ">\n");
  } else {
    add_piece(enum_header, " TITLE='");
    append_varlist(enum_header, enum_title, 0);
    add_piece(enum_header, "'>\n");
  }
  add_piece(enum_body, "</DISPLAY>\n");
  add_piece(enum_footer, "</HDML>\n");
  return 0;
}

// ---------------------------------------------------------------------------
// Text flow, breaks and alignment.

// The break that ends a body line: aligned lines also end the deck's line.
static const char *line_break(void) { return gl_align != 0 ? "<br>\n" : "<br>"; }

// Ends the line if it holds something, so adjoining blocks give one break. Call it before changing
// gl_align, since line_break() goes by the alignment of the line that ends.
int block_boundary(void) {
  if (gl_beginning_of_line == 0) {
    add_piece(enum_body, line_break());
    gl_beginning_of_line = 1;
  }
  return 0;
}

// To be called before content is added: the first content of an aligned line gets the marker, and
// what follows on that line does not, as the flag is then 0. The flag is cleared even where no
// marker is written.
int alignment(void) {
  if (gl_beginning_of_line == 1 && is_current_output(enum_body)) {
    if (gl_align == 1) {
      add_piece(enum_body, "<center>");
    } else if (gl_align == 2) {
      add_piece(enum_body, "<right>");
    }
  }
  gl_beginning_of_line = 0;
  return 0;
}

// Appends the URL escape of text to list (the select and text-area lists
// collect values, not markup).
static void add_escaped(hdmloutput list, const char *text) {
  Owned enc(url_encode(text));
  add_piece(list, enc.c_str());
}

int convert_text(char *text) {
  alignment();
  // An option's text is needed twice: escaped in the select list, for use as a variable's value,
  // and plain in the footer, as the label after the CE tag.
  if (is_current_output(enum_select)) {
    add_escaped(enum_select, text);
    add_piece(enum_footer, text);
  } else if (is_current_output(enum_textarea)) {
    add_escaped(enum_textarea, text);
  } else if (is_current_output(enum_title)) {
    // The title stands inside TITLE='...': an apostrophe would end it.
    std::string title;
    for (const char *p = text; *p; p++) {
      if (*p == '\'') {
        title += "&#27;";
      } else {
        title += *p;
      }
    }
    add_piece(enum_title, title.c_str());
  } else {
    // The display card's text: in icon mode its pictographs may become icons.
    add_content_text(enum_current, text);
  }
  return 0;
}

int convert_spc(char *spc) {
  if (is_current_output(enum_select)) {
    add_piece(enum_select, spc);
    add_piece(enum_footer, spc);
  } else if (is_current_output(enum_textarea)) {
    add_escaped(enum_textarea, spc);
  } else if (gl_in_pre == 0) {
    add_piece(enum_current, spc);
  } else {
    alignment();
    std::string expansion;
    int spaces = 0;
    for (const char *p = spc; *p; p++) {
      if (*p == ' ') {
        expansion += "&nbsp;";
        spaces++;
      } else if (*p == '\t') {
        // Fills up to a multiple of 8, counted from the spaces of this run: two spaces and a tab
        // give 2 + 6 = 8.
        for (int i = 8 - spaces % 8; i > 0; i--) expansion += "&nbsp;";
      }
    }
    add_piece(enum_current, expansion.c_str());
  }
  return 0;
}

int convert_ret(void) {
  if (is_current_output(enum_select)) {
    add_piece(enum_footer, "\n");
  } else if (is_current_output(enum_title) || is_current_output(enum_textarea)) {
    // Line ends never reach the title or a text area's value.
  } else if (gl_align != 0) {
    // In aligned text the deck's newline goes with the break from line_break(), so a line end in
    // the page becomes a space.
    add_piece(enum_current, " ");
  } else if (gl_in_pre == 1 && is_current_output(enum_body)) {
    alignment();
    add_piece(enum_current, "<br>\n");
    gl_beginning_of_line = 1;
  } else {
    add_piece(enum_current, "\n");
  }
  return 0;
}

int convert_comment(char *) { return 0; }

int convert_BR(char *, char *, char **, char *) {
  add_piece(enum_body, line_break());
  gl_beginning_of_line = 1;
  return 0;
}

int convert_HR(char *, char *, char **, char *) {
  block_boundary();
  add_piece(enum_body, "--------------<br>");
  return 0;
}

int convert_P(char *, char *, char **attr, char *) {
  block_boundary();
  Owned align(remove_quote(attr[enum_ALIGN]));
  // Saved even when the tag has no ALIGN, because convert_P_() restores it in either case.
  gl_last_align = gl_align;
  if (!align) return 0;
  if (same_text_nocase(align.p, "center")) {
    gl_align = 1;
  } else if (same_text_nocase(align.p, "right")) {
    gl_align = 2;
  } else {
    gl_align = 0;
  }
  return 0;
}

int convert_P_(char *, char *, char **, char *) {
  block_boundary();
  // A break on top of the block's own gives the blank line between paragraphs. The flag stays at
  // 1, so the next block adds no further one.
  add_piece(enum_current, "<br>\n");
  gl_align = gl_last_align;
  gl_last_align = 0;
  return 0;
}

int convert_PRE(char *, char *, char **, char *) {
  block_boundary();
  gl_in_pre = 1;
  return 0;
}

int convert_PRE_(char *, char *, char **, char *) {
  block_boundary();
  gl_in_pre = 0;
  return 0;
}

int convert_CENTER(char *, char *, char **, char *) {
  block_boundary();
  gl_last_align = gl_align;
  gl_align = 1;
  return 0;
}

int convert_CENTER_(char *, char *, char **, char *) {
  block_boundary();
  gl_align = gl_last_align;
  gl_last_align = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Attribute value and URL escaping.

char *remove_quote(const char *str) {
  // Null means a missing attribute, while an empty value gives an empty string, so callers can
  // tell the two apart. The result is malloc'd and the caller's to free.
  if (!str) return nullptr;
  const char *p = str;
  char open = 0;
  if (*p == '"' || *p == '\'') open = *p++;
  // Each quote inside may become three bytes.
  char *out = static_cast<char *>(malloc(strlen(p) * 3 + 1));
  char *o = out;
  for (; *p; p++) {
    if (*p == '"' || *p == '\'') {
      // The opening quote's partner ends the value if it is the last byte. In "it's" the
      // apostrophe is not last and becomes %27, so the result can stand inside either kind of
      // quotes.
      if (*p == open && p[1] == '\0') break;
      memcpy(o, *p == '"' ? "%22" : "%27", 3);
      o += 3;
    } else {
      *o++ = *p;
    }
  }
  *o = '\0';
  return out;
}

char *url_encode(const char *str) { return url_escape(str, "%"); }

char *url_double_encode(const char *str) { return url_escape(str, "%25"); }

// ---------------------------------------------------------------------------
// Links, images and base URL.

const char *base_url(const char *href) {
  if (!href) return nullptr;
  if (strstr(href, "://")) return nullptr;
  return href[0] == '/' ? gl_base_abs : gl_base_rel;
}

int convert_BASE(char *, char *, char **attr, char *) {
  Owned href(remove_quote(attr[enum_HREF]));
  if (!href) return 0;
  const char *v = href.p;
  const char *colon = strstr(v, ":/");
  const char *slash = strchr(v, '/');
  if (!colon || slash < colon) return 0;
  const char *p = colon + 1;
  while (*p == '/') p++;
  const char *host_end = strchr(p, '/');
  if (!host_end) host_end = v + strlen(v);
  // For a base whose path is /a/b.html, abs is scheme and host without a slash at the end, as
  // links joined to it bring their own, and rel runs on through /a/. Without a path rel is the
  // host and a slash.
  std::string abs(v, host_end);
  std::string rel;
  if (*host_end == '/') {
    rel.assign(v, strrchr(v, '/') + 1);
  } else {
    rel = abs + "/";
  }
  free(gl_base_abs);
  free(gl_base_rel);
  gl_base_abs = dup_string(abs);
  gl_base_rel = dup_string(rel);
  return 0;
}

// The opening of a mail link, built from the escaped target "mailto:...".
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
      // url_encode() has turned & into %26, which is why the parts are split there and start moves
      // on by 3.
      size_t amp = query.find("%26", start);
      std::string param = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      if (starts_nocase(param.c_str(), "subject=")) {
        subject = param.substr(8);
        has_subject = true;
      } else if (starts_nocase(param.c_str(), "body=")) {
        body = param.substr(5);
        has_body = true;
      }
      if (amp == std::string::npos) break;
      start = amp + 3;
    }
  }
  // With subject=Hi and body=Yo the query is ?subject=Hi, an escaped ampersand and Body=Yo; with a
  // body alone it is ?Body=Yo. Other parameters are dropped.
  std::string frag = "<a task='gosub' dest='mailto:" + address;
  if (has_subject) frag += "?subject=" + subject;
  if (has_body) frag += std::string(has_subject ? "&amp;" : "?") + "Body=" + body;
  return frag + "'>";
}

int convert_A(char *stago, char *elemname, char **attr, char *tagc) {
  alignment();
  char key = 0;
  {
    Owned accesskey(remove_quote(attr[enum_ACCESSKEY]));
    if (accesskey && accesskey.p[0] >= '0' && accesskey.p[0] <= '9') key = accesskey.p[0];
  }
  Owned target(remove_quote(attr[enum_HREF]));
  // An anchor without HREF, or one that points into its own page, writes no link, and its text
  // stays plain.
  if (!target || target.p[0] == '#') return 0;
  char *t = target.p;
  // Cut before the ending is tested, so that p.html#x becomes p.hdml as well.
  if (char *hash = strchr(t, '#')) *hash = '\0';
  if (gl_convertopt.a_href_tarnwick == 1) {
    size_t n = strlen(t);
    if (n > 4 && memcmp(t + n - 5, ".html", 5) == 0) {
      // One changed byte turns .html into .hdml in place. The site tool's kind_of() names its
      // output files by the same endings, so the two must change together.
      t[n - 3] = 'd';
    } else if (n > 3 && memcmp(t + n - 4, ".htm", 4) == 0) {
      memcpy(t + n - 4, ".hdm", 4);
    }
  }
  Owned escaped(url_encode(t));
  std::string frag;
  if (starts_nocase(t, "mailto:")) {
    frag = mail_link(escaped.p);
  } else if (starts_nocase(t, "tel:")) {
    frag = std::string("<a task='call' number='") + (t + 4) + "'>";
  } else {
    // url_encode() copies : and / unchanged, so base_url() can still recognise a full address or a
    // leading slash in the escaped text.
    const char *base = base_url(escaped.p);
    frag = std::string(stago) + elemname + " task=gosub ";
    if (key) frag += std::string("accesskey='") + key + "' ";
    frag += std::string("dest='") + (base ? base : "") + escaped.p + "'" + tagc;
  }
  gl_printed_last_a = 1;
  add_piece(enum_body, frag.c_str());
  return 0;
}

int convert_A_(char *stago, char *elemname, char **, char *tagc) {
  alignment();
  if (gl_printed_last_a == 1) add_piece(enum_body, (std::string(stago) + elemname + tagc).c_str());
  gl_printed_last_a = 0;
  return 0;
}

int convert_IMG(char *stago, char *elemname, char **attr, char *tagc) {
  alignment();
  Owned src(remove_quote(attr[enum_SRC]));
  Owned alt(remove_quote(attr[enum_ALT]));
  if (!src) return 0;
  if (gl_convertopt.img_src_gif2bmp == 1) {
    size_t n = strlen(src.p);
    if (n > 4 && memcmp(src.p + n - 4, ".gif", 4) == 0) memcpy(src.p + n - 4, ".bmp", 4);
  }
  const char *base = base_url(src.p);
  std::string frag;
  // Text takes the picture's place: the ALT in brackets, or nothing at all when ALT is missing.
  if (gl_convertopt.img_alt == 1) {
    if (alt) frag = std::string("[") + alt.p + "]";
  } else {
    frag = std::string(stago) + elemname + " src='" + (base ? base : "") + src.p + "'";
    if (alt) frag += std::string(" alt='") + alt.p + "'";
    frag += tagc;
  }
  if (gl_convertopt.img == 1 && !frag.empty()) add_piece(enum_body, frag.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// Forms and helper cards.

int convert_FORM(char *, char *, char **attr, char *) {
  gl_formnum++;
  // What an earlier form collected must not be sent or reset by this one.
  reset_varlist(enum_reset);
  reset_varlist(enum_submit);
  release(gl_form_dest);
  release(gl_form_method);
  char *action = remove_quote(attr[enum_ACTION]);
  if (action) {
    const char *base = base_url(action);
    if (base) {
      gl_form_dest = dup_string(std::string(base) + action);
      free(action);
    } else {
      // gl_form_dest takes over action here; in the branch above it gets a joined copy instead and
      // action is freed.
      gl_form_dest = action;
    }
  }
  gl_form_method = remove_quote(attr[enum_METHOD]);
  if (!gl_form_method) gl_form_method = strdup("get");
  return 0;
}

int convert_FORM_(char *, char *, char **, char *) {
  // With no destination left, a submit button that follows outside a form writes no link.
  release(gl_form_dest);
  release(gl_form_method);
  reset_varlist(enum_reset);
  reset_varlist(enum_submit);
  return 0;
}

// Writes a helper card into the footer unless its flag says it is there;
// its variable references keep their '$'.
static int add_card_once(int &written, const char *card) {
  if (written == 0) {
    written = 1;
    add_piece_with_sp_char(enum_footer, card);
  }
  return 0;
}

int add_text_card(void) {
  // One entry card serves all text controls: it returns what was typed as $t, and the RECEIVE of
  // the calling link puts that into the control's own variable, such as v3.
  return add_card_once(gl_text_card,
                       "<ENTRY NAME=\"t\" KEY=\"t\">\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" "
                       "RETVALS=\"$t\">\n</ENTRY>\n");
}

int add_cb_card(void) {
  // A link goes to cb plus the value of its own t. With t empty that is cb, which returns the pair
  // and x, so the box is ticked; with t at x it is cbx, which returns two empty values and clears
  // both.
  return add_card_once(gl_cb_card,
                       "<NODISPLAY NAME='cb'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' "
                       "RETVALS=$e;x>\n</NODISPLAY>\n<NODISPLAY NAME='cbx'>\n<ACTION "
                       "TYPE='ACCEPT' TASK='RETURN' RETVALS=';'>\n</NODISPLAY>\n");
}

int add_rb_card(void) {
  // Radio 4 of group 2, with radio 3 chosen, calls rb with x=3 and y=4: VARS clears t3, and the
  // returned values set e2 to the pair, x2 to 4 and t4 to o. If 4 is chosen already, the link goes
  // to rbo, which clears nothing.
  return add_card_once(gl_rb_card,
                       "<NODISPLAY NAME='rb'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='t$x=' "
                       "RETVALS='$e;$y;o'>\n</NODISPLAY>\n<NODISPLAY NAME='rbo'>\n<ACTION "
                       "TYPE='ACCEPT' TASK='RETURN' RETVALS='$e;$y;o'>\n</NODISPLAY>\n");
}

int add_reset_card(int formnum) {
  // One card per form: a second reset button in the same form uses the card already written.
  if (formnum == gl_reset_card) return 0;
  gl_reset_card = formnum;
  add_piece(enum_footer,
            ("<NODISPLAY NAME='r" + num(formnum) + "'>\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='")
                .c_str());
  append_varlist(enum_footer, enum_reset, 1);
  add_piece(enum_footer, "'>\n</NODISPLAY>\n");
  return 0;
}

// ---------------------------------------------------------------------------
// INPUT controls.

static int input_type(const char *type) {
  if (!type || same_text_nocase(type, "text")) return enum_TEXT;
  if (same_text_nocase(type, "password")) return enum_PASSWORD;
  if (same_text_nocase(type, "checkbox")) return enum_CHECKBOX;
  if (same_text_nocase(type, "radio")) return enum_RADIO;
  if (same_text_nocase(type, "hidden")) return enum_HIDDEN;
  if (same_text_nocase(type, "submit") || same_text_nocase(type, "image")) return enum_SUBMIT;
  if (same_text_nocase(type, "reset")) return enum_RESET;
  return enum_TEXT;
}

// The link of a submit button: the form's collected pairs go to its
// destination as a query (GET) or as POSTDATA.
static void add_submit_link(const char *name, const char *enc, const char *value) {
  if (!gl_form_dest) return;
  if (same_text_nocase(gl_form_method, "get")) {
    add_piece(enum_body, (std::string("<A TASK=GOSUB METHOD='") + gl_form_method + "' DEST='" +
                          gl_form_dest + "?")
                             .c_str());
  } else {
    add_piece(enum_body, (std::string("<A TASK=GOSUB DEST='") + gl_form_dest + "' METHOD='" +
                          gl_form_method + "' POSTDATA='")
                             .c_str());
  }
  append_varlist(enum_body, enum_submit, name ? 0 : 1);
  std::string close;
  if (name) close = std::string(name) + "=" + enc + "'>";
  else close = "'>";
  add_piece_with_sp_char(enum_body, (close + value + "</A>").c_str());
}

int convert_INPUT(char *, char *, char **attr, char *) {
  alignment();
  // Hidden fields and buttons take a number too, and SELECT and TEXTAREA use the same counter, so
  // a number is unique in the deck.
  const int n = ++gl_cardnum;
  int type;
  {
    Owned t(remove_quote(attr[enum_TYPE]));
    type = input_type(t.p);
  }
  char *value = remove_quote(attr[enum_VALUE]);
  Owned name_owned(remove_quote(attr[enum_NAME]));
  const char *name = name_owned.p;
  const bool checked = attr[enum_CHECKED] != nullptr;
  int group = 0;
  if (type == enum_RADIO) {
    // Radios of one name share the number of the first: buttons 2, 3 and 4 all use e2 and x2,
    // while each keeps its own t.
    group = find_radionum(name);
    if (group == -1) {
      group = n;
      if (name) add_radionum(name, n);
    }
  }
  // After this, value is set for checkboxes, radios, submit and reset, so the code below may use
  // it untested; for text and hidden fields it may stay null.
  if (!value) {
    if (type == enum_CHECKBOX || type == enum_RADIO) value = strdup("on");
    else if (type == enum_SUBMIT) value = strdup("submit");
    else if (type == enum_RESET) value = strdup("reset");
  }
  Owned value_owned(value);
  Owned enc_owned(value ? url_encode(value) : nullptr);
  const std::string N = num(n), R = num(group);
  const std::string nm = name ? name : "", enc = enc_owned.c_str();

  // The link in the display card.
  std::string frag;
  switch (type) {
    case enum_TEXT:
    case enum_PASSWORD:
      frag = "<A TASK=GOSUB DEST='#t' RECEIVE='v" + N + "'>$v" + N + "</A>";
      break;
    case enum_CHECKBOX:
      if (name) {
        // The pair travels as the value of the one variable e, so its own = and & are written %3d
        // and %26; plain ones would split VARS.
        frag = "<A TASK=GOSUB DEST='#cb$t" + N + "' RECEIVE='e" + N + ";t" + N + "' VARS=e=" + nm +
               "%3d" + enc + "%26>$t" + N + "</A>";
      } else {
        frag = "<A TASK=GOSUB DEST='#cb$t" + N + "' RECEIVE=';t" + N + "'>$t" + N + "</A>";
      }
      break;
    case enum_RADIO:
      if (name) {
        frag = "<A TASK=GOSUB DEST='#rb$t" + N + "' FRIEND='TRUE' RECEIVE='e" + R + ";x" + R + ";t" +
               N + "' VARS=e=" + nm + "%3d" + enc + "%26&x=$x" + R + "&y=" + N + ">$t" + N + "</A>";
      } else {
        frag = "<A TASK=GOSUB DEST='#rbo' RECEIVE=';;t" + N + "'>$t" + N + "</A>";
      }
      break;
    case enum_SUBMIT:
      add_submit_link(name, enc.c_str(), value);
      break;
    case enum_RESET:
      frag = "<A TASK='GOSUB' FRIEND='TRUE' DEST='#r" + num(gl_formnum) + "'>" + value + "</A>";
      break;
    default:
      break;
  }
  if (!frag.empty()) add_piece_with_sp_char(enum_body, frag.c_str());

  // The helper card the link calls.
  switch (type) {
    case enum_TEXT:
    case enum_PASSWORD:
      add_text_card();
      break;
    case enum_CHECKBOX:
      add_cb_card();
      break;
    case enum_RADIO:
      add_rb_card();
      break;
    case enum_RESET:
      add_reset_card(gl_formnum);
      break;
    default:
      break;
  }

  // The initial assignment, for the start-up card and the form's reset card.
  std::string init;
  switch (type) {
    case enum_TEXT:
    case enum_PASSWORD:
      if (name) init = "v" + N + "=" + enc + "&";
      break;
    case enum_CHECKBOX:
      // A ticked box 5 named c with value on gives t5=x&e5=c%3don%26&, an unticked one t5=&e5=&.
      // The closing & lets the next control's assignment follow.
      init = "t" + N + "=" + (checked ? "x" : "") + "&";
      if (name) init += checked ? "e" + N + "=" + nm + "%3d" + enc + "%26&" : "e" + N + "=&";
      break;
    case enum_RADIO:
      init = "t" + N + "=" + (checked ? "o" : "") + "&";
      // The group's x and e are set by its checked button; an unchecked one must not write them,
      // or it would undo the choice of an earlier button.
      if (checked) {
        init += "x" + R + "=" + N + "&e" + R + "=";
        init += name ? nm + "%3d" + enc + "%26&" : "&";
      }
      break;
    default:
      break;
  }
  if (!init.empty()) {
    // init gathers the whole deck for the start-up card, while reset is emptied at each FORM and
    // so covers one form.
    add_piece(enum_init, init.c_str());
    add_piece(enum_reset, init.c_str());
  }

  // What the control sends with the form.
  std::string entry;
  if (name) {
    switch (type) {
      case enum_TEXT:
      case enum_PASSWORD:
        entry = nm + "=$v" + N + "&";
        break;
      case enum_CHECKBOX:
        // e holds the whole name=value& or is empty, so neither a name nor a separator is added
        // here, and an unticked box sends nothing.
        entry = "$(e" + N + ":noesc)";
        break;
      case enum_RADIO:
        // The group's variable is sent once, by the first button, whose number is the group's; the
        // others would repeat the pair.
        if (group == n) entry = "$(e" + R + ":noesc)";
        break;
      case enum_HIDDEN:
        entry = nm + "=" + enc + "&";
        break;
      default:
        break;
    }
  }
  if (!entry.empty()) add_piece_with_sp_char(enum_submit, entry.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// SELECT, OPTION and TEXTAREA.

int convert_SELECT(char *, char *, char **attr, char *) {
  alignment();
  Owned name(remove_quote(attr[enum_NAME]));
  // Names the CHOICE card, the link to it and the variables v and t; convert_OPTION() reads the
  // same number back from gl_cardnum.
  const std::string N = num(++gl_cardnum);
  add_piece_with_sp_char(
      enum_body, ("<A TASK='GOSUB' DEST='#" + N + "' RECEIVE='v" + N + ";t" + N + "'>$t" + N + "</A>").c_str());
  add_piece(enum_footer, ("<CHOICE NAME='" + N + "'>\n").c_str());
  if (name) add_piece_with_sp_char(enum_submit, (std::string(name.p) + "=$(v" + N + ":noesc)&").c_str());
  return 0;
}

int convert_OPTION(char *, char *, char **attr, char *) {
  alignment();
  Owned value(remove_quote(attr[enum_VALUE]));
  const bool selected = attr[enum_SELECTED] != nullptr;
  // Escaped twice, because one level is undone when the value passes through RETVALS or VARS and
  // the other must still be there when the form is sent.
  Owned enc(url_double_encode(value.c_str()));
  const std::string N = num(gl_cardnum);
  const std::string text = "v" + N + "=" + enc.p + "&t" + N + "=";
  if (!gl_select_1st_var) {
    gl_select_1st_var = dup_string(text);
    set_select_selected();
  }
  // The first SELECTED option wins; the flag makes later ones count for nothing.
  if (gl_already_selected == 0 && selected) {
    gl_already_selected = 1;
    free(gl_select_selected_var);
    gl_select_selected_var = dup_string(text);
    set_select_selected();
  }
  if (is_current_output(enum_select)) {
    add_piece(enum_footer, (std::string("<CE TASK='RETURN' RETVALS='") + enc.p + ";").c_str());
    append_varlist(enum_footer, enum_select, 1);
    add_piece(enum_footer, "'>");
  }
  return 0;
}

int convert_SELECT_(char *, char *, char **, char *) {
  alignment();
  add_piece(enum_footer, "</CHOICE>\n");
  if (!gl_select_1st_var) return 0;
  gl_already_selected = 0;
  if (gl_select_selected_var) {
    release(gl_select_1st_var);
  } else {
    // The string is moved, not copied; setting the first pointer to null keeps it from being freed
    // twice and readies it for the next SELECT.
    gl_select_selected_var = gl_select_1st_var;
    gl_select_1st_var = nullptr;
  }
  add_piece(enum_init, gl_select_selected_var);
  add_piece(enum_reset, gl_select_selected_var);
  release(gl_select_selected_var);
  // The stored text ends in t3= or the like, so the chosen label must follow at once, and the &
  // after it.
  catdup_varlist(enum_init, enum_select_selected);
  catdup_varlist(enum_reset, enum_select_selected);
  reset_varlist(enum_select_selected);
  add_piece(enum_init, "&");
  add_piece(enum_reset, "&");
  return 0;
}

int convert_TEXTAREA(char *, char *, char **attr, char *) {
  alignment();
  Owned name(remove_quote(attr[enum_NAME]));
  const std::string N = num(++gl_cardnum);
  add_piece_with_sp_char(enum_body, ("<A TASK=GOSUB DEST='#t' RECEIVE='v" + N + "'>$v" + N + "</A>").c_str());
  add_text_card();
  reset_varlist(enum_textarea);
  // The content that follows is collected URL-escaped after this.
  add_piece(enum_textarea, ("v" + N + "=").c_str());
  if (name) add_piece_with_sp_char(enum_submit, (std::string(name.p) + "=$v" + N + "&").c_str());
  return 0;
}

int convert_TEXTAREA_(char *, char *, char **, char *) {
  // The list now holds a whole assignment such as v3=a+b. It goes to the start-up and reset values
  // alike, as those of INPUT do, and is then emptied for the next text area.
  catdup_varlist(enum_init, enum_textarea);
  catdup_varlist(enum_reset, enum_textarea);
  reset_varlist(enum_textarea);
  add_piece(enum_init, "&");
  add_piece(enum_reset, "&");
  return 0;
}
