// SPDX-License-Identifier: Apache-2.0
// Links, images and the page's base URL.
#include <string>

#include "ascii.h"
#include "cat.h"
#include "conversion.h"
#include "convert.h"
#include "dispatch.h"
#include "escape.h"
#include "hdmlstruct.h"

namespace tarnwick {

// Turns links, images and the page's base URL into pieces of the body list. on_BASE stores the
// base in cv.link.base, and with_base and append_dest join references to it, so a BASE tag has no
// effect on output already written. on_A builds its opening in cv.link.frag and sets
// cv.link.printed_last_a, which on_A_end reads to decide whether a closing tag is due.
std::string with_base(conversion &cv, const std::string &reference) {
  return cv.link.base ? resolve_reference(*cv.link.base, reference) : reference;
}

// Appends the link's URL, joined to the base URL and escaped for an HDML
// attribute.
static void append_dest(conversion &cv, std::string &out, const std::string &reference) {
  if (cv.link.base) {
    append_link_escape(out, resolve_reference(*cv.link.base, reference));
  } else {
    append_link_escape(out, reference);
  }
}

void on_BASE(conversion &cv, const tag &tg) {
  // As in a browser, the first BASE with an HREF applies and later ones are
  // ignored.  A relative one is used as it stands: what it resolves is left
  // relative, for the handset to resolve against the deck's own URL as a
  // browser resolves the base against the page's.  Links written before it
  // stay as they were written.
  if (cv.link.base) return;
  std::optional<std::string> href = url_value(tg.attr[enum_HREF]);
  if (!href) return;
  cv.link.base = std::move(*href);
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
  // The address stands in an HDML attribute: its '&' is written &amp;.
  std::string frag = "<a task='gosub' dest='mailto:";
  for (char c : address) {
    if (c == '&') {
      frag += "&amp;";
    } else {
      frag += c;
    }
  }
  if (has_subject) append_cat(frag, {"?subject=", subject});
  if (has_body) append_cat(frag, {has_subject ? "&amp;" : "?", "Body=", body});
  frag += "'>";
  return frag;
}

void end_open_link(conversion &cv) {
  if (cv.link.printed_last_a == 1) {
    add_piece(cv, enum_body, "</a>");
    cv.link.printed_last_a = 0;
  }
}

void on_A(conversion &cv, const tag &tg) {
  // As in a browser, a link's start ends the link that is open: HDML has no
  // link inside a link.
  end_open_link(cv);
  alignment(cv);
  char key = 0;
  {
    std::optional<std::string> accesskey = remove_quote(tg.attr[enum_ACCESSKEY]);
    if (accesskey && (*accesskey)[0] >= '0' && (*accesskey)[0] <= '9') key = (*accesskey)[0];
  }
  std::string &t = cv.link.url;
  if (!url_value_into(tg.attr[enum_HREF], t) || t[0] == '#') return;
  size_t hash = t.find('#');
  if (hash != std::string::npos) t.resize(hash);
  if (cv.options.a_href_tarnwick == 1) {
    if (t.size() > 4 && ends_with(t, ".html")) {
      t[t.size() - 3] = 'd';
    } else if (t.size() > 3 && ends_with(t, ".htm")) {
      t.replace(t.size() - 4, 4, ".hdm");
    }
  }
  std::string &frag = cv.link.frag;
  frag.clear();
  if (starts_nocase(t.c_str(), "mailto:")) {
    frag = mail_link(link_escape_bytes(t).c_str());
  } else if (starts_nocase(t.c_str(), "tel:")) {
    frag = cat({"<a task='call' number='", std::string_view(t).substr(4), "'>"});
  } else {
    frag += token_text_of(cv, tg.stago);
    frag += token_text_of(cv, tg.name);
    frag += " task=gosub ";
    if (key) {
      frag += "accesskey='";
      frag += key;
      frag += "' ";
    }
    frag += "dest='";
    append_dest(cv, frag, t);
    frag += '\'';
    frag += token_text_of(cv, tg.tagc);
  }
  cv.link.printed_last_a = 1;
  add_piece(cv, enum_body, frag);
}

void on_A_end(conversion &cv, const tag &tg) {
  alignment(cv);
  if (cv.link.printed_last_a == 1) {
    add_piece(cv, enum_body, cat({token_text_of(cv, tg.stago), token_text_of(cv, tg.name), token_text_of(cv, tg.tagc)}));
  }
  cv.link.printed_last_a = 0;
}

void on_IMG(conversion &cv, const tag &tg) {
  alignment(cv);
  std::optional<std::string> src = url_value(tg.attr[enum_SRC]);
  std::optional<std::string> alt = remove_quote(tg.attr[enum_ALT]);
  if (!src) return;
  // ALT is shown: inside ALT='...', or as text of its own.
  if (alt) alt = shown_value(cv, std::move(*alt), cv.options.img_alt != 1);
  if (cv.options.img_src_gif2bmp == 1 && src->size() > 4 && ends_with(*src, ".gif")) {
    src->replace(src->size() - 4, 4, ".bmp");
  }
  std::string frag;
  if (cv.options.img_alt == 1) {
    if (alt) frag = cat({"[", *alt, "]"});
  } else {
    frag += token_text_of(cv, tg.stago);
    frag += token_text_of(cv, tg.name);
    frag += " src='";
    append_dest(cv, frag, *src);
    frag += '\'';
    if (alt) append_cat(frag, {" alt='", *alt, "'"});
    frag += token_text_of(cv, tg.tagc);
  }
  if (cv.options.img == 1 && !frag.empty()) add_piece(cv, enum_body, frag);
}

}  // namespace tarnwick
