// SPDX-License-Identifier: Apache-2.0
// The escaping helpers that turn attribute values into HDML and URL text,
// and the ASCII case folding of names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "ascii.h"
#include "escape.h"

using namespace tarnwick;

namespace {

// A helper's result as a string, "<absent>" for none.
std::string take(const std::string &s) { return s; }
std::string take(const std::optional<std::string> &s) { return s ? *s : "<absent>"; }

// Only A to Z fold: the bytes around them, and Shift_JIS bytes (a second
// byte may be a capital letter's code), compare as they are.
TEST(AsciiNoCase, FoldsCapitalLettersOnly) {
  struct Case {
    const char *a, *b;
    bool equal, starts;  // equal_nocase(a, b), starts_nocase(a, b)
  };
  const Case cases[] = {
      {"", "", true, true},
      {"CHARSET", "charset", true, true},
      {"Charset=x", "charset", false, true},
      {"char", "charset", false, false},
      {"@[`{", "`{@[", false, false},  // the bytes before A and after Z, before a and after z
      {"\x83" "A", "\x83" "a", true, true},  // an ASCII second byte folds like any ASCII byte
      {"\xC1", "\xE1", false, false},  // Latin-1 letters do not fold
      {"x", "", false, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(equal_nocase(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(starts_nocase(c.a, c.b), c.starts) << c.a << " " << c.b;
  }
  EXPECT_EQ(ascii_lower('A'), 'a');
  EXPECT_EQ(ascii_lower('Z'), 'z');
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_lower('['), '[');
  EXPECT_EQ(ascii_lower('\xC1'), '\xC1');
}

TEST(UrlEncode, EscapesReservedBytesAndKeepsThePlainSet) {
  struct Case {
    std::string in, single;
  };
  const Case cases[] = {
      {"", ""},
      {"a b", "a+b"},
      {"&;$%+'", "%26%3B%24%25%2B%27"},
      {"\"<>?=/:@#()*,-._~[]\\^`{}|", "\"<>?=/:@#()*,-._~[]\\^`{}|"},
      {"\t\x7f", "%09%7F"},
      // Shift_JIS: only the lead byte is escaped when the second is ASCII.
      {"\x95\x5c\x82\xa0", "%95\\%82%A0"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.single, take(url_encode(c.in.c_str()))) << c.in;
}

TEST(RemoveQuote, StripsTheOpeningQuoteAndEscapesOthers) {
  struct Case {
    const char *in, *out;
  };
  const Case cases[] = {
      {"\"abc\"", "abc"},  {"'abc'", "abc"},    {"abc", "abc"},
      {"\"a\"b\"", "a%22b"}, {"\"ab'", "ab%27"}, {"it's", "it%27s"},
      {"\"", ""},          {"\"abc", "abc"},    {"", ""},
      {"'a\"'", "a%22"},   {"a'", "a%27"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.out, take(remove_quote(c.in))) << c.in;
  EXPECT_FALSE(remove_quote(nullptr).has_value());
}

// Names and values keep their inner quotes and lose their references.
TEST(BareValue, StripsTheOuterQuotesAndDecodes) {
  struct Case {
    const char *in, *out;
  };
  const Case cases[] = {
      {"\"a'b\"", "a'b"}, {"'a\"b'", "a\"b"}, {"it's", "it's"}, {"\"ab'", "ab'"},
      {"\"", ""},         {"'", ""},          {"\"&amp;&#39;\"", "&'"}, {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(c.out, take(bare_value(c.in))) << c.in;
  EXPECT_FALSE(bare_value(nullptr).has_value());
}

TEST(RemoveQuote, LongValuesComeOutWhole) {
  std::string in = "'" + std::string(100000, '\'') + "'";
  std::string out = take(remove_quote(in.c_str()));
  EXPECT_EQ(300000u, out.size());
  EXPECT_EQ("%27%27", out.substr(out.size() - 6));
}

}  // namespace
