// SPDX-License-Identifier: Apache-2.0
// The error deck.  Its Japanese texts are written here in UTF-8 and turned
// into Shift_JIS by the charset unit.
#include "error_deck.h"

#include "charset.h"

namespace {

struct texts {
  const char *japanese;  // UTF-8
  const char *english;
};

// Returns the two texts for a reason; "%s" stands for the detail.
texts reason_texts(error_reason why) {
  switch (why) {
    case error_reason::too_large:
      return {"ページが大きすぎます（%sバイトまで）。", "The page is too large (the limit is %s bytes)."};
    case error_reason::unknown_charset:
      return {"文字コード %s に対応していません。", "The page's character set %s is not supported."};
    case error_reason::empty: return {"ページが空です。", "The page is empty."};
    case error_reason::no_deck:
      return {"ページを変換できませんでした。", "The page could not be converted (it ends inside a tag)."};
    case error_reason::compressed:
      return {"圧縮されたページは変換できません。", "The page came compressed and cannot be converted."};
    case error_reason::no_memory:
      return {"メモリが足りません。", "The gateway ran out of memory."};
    case error_reason::no_converter:
      return {"変換の準備ができませんでした（%s）。", "The converter could not be set up (%s)."};
    case error_reason::too_slow:
      return {"ページの受信に時間がかかりすぎました（%s秒まで）。",
              "The page took too long (the limit is %s seconds)."};
    case error_reason::none: break;
  }
  return {"", ""};
}

// Returns text with "%s" replaced by detail.
std::string fill(const char *text, const std::string &detail) {
  std::string s(text);
  size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, detail);
  return s;
}

// Returns text (ASCII or Shift_JIS) with the characters HDML gives a meaning
// escaped.
std::string hdml_text(const std::string &text) {
  std::string o;
  for (unsigned char c : text) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '$': o += "&dol;"; break;
      default: o += (char)c;
    }
  }
  return o;
}

std::string sjis(const std::string &utf8) {
  std::string out;
  if (charset_to_cp932("UTF-8", utf8.data(), utf8.size(), &out) != charset_ok) return "";
  return out;
}

}  // namespace

std::string hdml_url(const std::string &url) {
  static const char hex[] = "0123456789ABCDEF";
  std::string o;
  for (unsigned char c : url) {
    if (c == '&') {
      o += "&amp;";
    } else if (c == '$') {
      o += "&dol;";
    } else if (c <= ' ' || c >= 0x7f || c == '\'' || c == '"' || c == '<' || c == '>') {
      o += '%';
      o += hex[c >> 4];
      o += hex[c & 15];
    } else {
      o += (char)c;
    }
  }
  return o;
}

std::string error_log_text(error_reason why, const std::string &detail) {
  return fill(reason_texts(why).english, detail);
}

std::string error_deck(error_reason why, const std::string &detail, const std::string &url) {
  texts t = reason_texts(why);
  std::string d = hdml_text(detail);
  std::string deck = "<HDML version=3.0 markable=TRUE TTL=0>\r\n<DISPLAY>\r\n";
  deck += sjis("このページは表示できません。") + "<br>\r\n";
  // '%' is never the second byte of a Shift_JIS character, so the "%s"
  // found in the converted text is the one written here.
  deck += fill(hdml_text(sjis(t.japanese)).c_str(), d) + "<br>\r\n";
  deck += "This page cannot be shown.<br>\r\n";
  deck += fill(hdml_text(t.english).c_str(), d) + "<br>\r\n";
  if (!url.empty())
    deck += "<a task=go dest='" + hdml_url(url) + "'>" + sjis("再読み込み") + " / Retry</a>\r\n";
  deck += "</DISPLAY>\r\n</HDML>\r\n";
  return deck;
}
