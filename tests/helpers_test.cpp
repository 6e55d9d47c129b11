// The escaping helpers that turn attribute values into HDML and URL text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "escape.h"

using namespace tarnwick;

namespace {

// A helper's result as a string, "<absent>" for none.
std::string take(const std::string &s) { return s; }
std::string take(const std::optional<std::string> &s) { return s ? *s : "<absent>"; }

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
