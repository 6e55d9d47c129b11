// SPDX-License-Identifier: Apache-2.0
// The gateway's error deck: every reason in Japanese and in English, the
// detail and the retry link escaped for HDML.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "charset.h"
#include "error_deck.h"
#include "run_util.h"

namespace {

// Turns the UTF-8 literals of this source into CP932, the bytes a deck carries, so that Japanese
// text can be searched for byte by byte.
std::string sjis(const char *utf8) {
  std::string out;
  charset_to_cp932("UTF-8", utf8, strlen(utf8), &out);
  return out;
}

TEST(ErrorDeck, EveryReasonInJapaneseAndEnglishWithARetryLink) {
  struct Case {
    error_reason why;
    const char *detail, *japanese, *english;
  } cases[] = {
      {error_reason::too_large, "49152", "ページが大きすぎます（49152バイトまで）。",
       "The page is too large (the limit is 49152 bytes)."},
      {error_reason::unknown_charset, "x-foo", "文字コード x-foo に対応していません。",
       "The page's character set x-foo is not supported."},
      {error_reason::empty, "", "ページが空です。", "The page is empty."},
      {error_reason::no_deck, "", "ページを変換できませんでした。",
       "The page could not be converted (it ends inside a tag)."},
      {error_reason::compressed, "", "圧縮されたページは変換できません。",
       "The page came compressed and cannot be converted."},
      {error_reason::no_memory, "", "メモリが足りません。", "The gateway ran out of memory."},
      {error_reason::no_converter, "No such file or directory",
       "変換の準備ができませんでした（No such file or directory）。",
       "The converter could not be set up (No such file or directory)."},
      {error_reason::too_slow, "20", "ページの受信に時間がかかりすぎました（20秒まで）。",
       "The page took too long (the limit is 20 seconds)."},
  };
  for (const Case &c : cases) {
    // The detail is spliced into both sentences, so "49152" has to turn up in the Japanese line
    // and again in the English one.
    std::string deck = error_deck(c.why, c.detail, "http://example.jp/a.html");
    // Position 0, not merely found: nothing may come before the HDML header.
    EXPECT_EQ(0u, deck.find("<HDML version=3.0 markable=TRUE TTL=0>\r\n<DISPLAY>\r\n")) << c.english;
    EXPECT_NE(std::string::npos, deck.find(sjis("このページは表示できません。") + "<br>\r\n"));
    EXPECT_NE(std::string::npos, deck.find(sjis(c.japanese) + "<br>\r\n")) << escaped(deck);
    EXPECT_NE(std::string::npos, deck.find("This page cannot be shown.<br>\r\n"));
    EXPECT_NE(std::string::npos, deck.find(std::string(c.english) + "<br>\r\n")) << escaped(deck);
    EXPECT_NE(std::string::npos, deck.find("<a task=go dest='http://example.jp/a.html'>" +
                                           sjis("再読み込み") + " / Retry</a>\r\n"));
    // The closing tags with their line ends are 21 bytes (12 for DISPLAY, 9 for HDML), so this
    // holds only when the deck ends right after them.
    EXPECT_EQ(deck.size() - 21, deck.rfind("</DISPLAY>\r\n</HDML>\r\n"));
    // The log gets the same English sentence as the handset, without the line break markup.
    EXPECT_EQ(c.english, error_log_text(c.why, c.detail));
  }
}

TEST(ErrorDeck, DetailAndUrlAreEscaped) {
  std::string deck = error_deck(error_reason::no_converter, "a<b>&$", "http://x/?a=1&b=$'");
  // Beyond the usual markup characters, $ has to be escaped too, because it starts a variable in
  // HDML.
  EXPECT_NE(std::string::npos, deck.find("(a&lt;b&gt;&amp;&dol;)")) << escaped(deck);
  // The link's address stands between single quotes, so a bare ' would end the attribute early; it
  // becomes %27, while & and $ become entities.
  EXPECT_NE(std::string::npos, deck.find("dest='http://x/?a=1&amp;b=&dol;%27'")) << escaped(deck);
}

TEST(ErrorDeck, UrlsAreMadeSafeForAQuotedAttribute) {
  struct Case {
    const char *url, *safe;
  } cases[] = {
      {"http://a.jp/x.html", "http://a.jp/x.html"},
      {"http://a.jp/?q=a&r=b", "http://a.jp/?q=a&amp;r=b"},
      {"http://a.jp/$5", "http://a.jp/&dol;5"},
      {"http://a.jp/it's \"<x>\"", "http://a.jp/it%27s%20%22%3Cx%3E%22"},
      {"http://a.jp/\xe3\x81\x82\x7f", "http://a.jp/%E3%81%82%7F"},
  };
  // Two kinds of escape meet here: & and $ turn into entities, which the browser undoes, while
  // quotes, spaces, angle brackets, control bytes and non-ASCII bytes are percent-encoded one byte
  // at a time, so a three-byte character gives three escapes.
  for (const Case &c : cases) EXPECT_EQ(c.safe, hdml_url(c.url)) << c.url;
}

// Without a URL (none could be read from the request) there is no link.
TEST(ErrorDeck, NoLinkWithoutUrl) {
  // Searches for the start of any anchor, so a link with an empty address would fail too.
  EXPECT_EQ(std::string::npos, error_deck(error_reason::empty, "", "").find("<a "));
}

}  // namespace
