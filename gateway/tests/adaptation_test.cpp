// SPDX-License-Identifier: Apache-2.0
// The adaptation shared by the gateway's front ends: which responses are
// converted, the size and time limits, and the deck or error deck made at
// the end.
#include <gtest/gtest.h>

#include <errno.h>

#include <string>

#include "adaptation.h"
#include "response_heads.h"

namespace {

response_head page_head(int status, const char *type, long long length = -1) {
  return make_head(status, type, length, "http://example.jp/a.html");
}

TEST(Adaptation, WhatHappensToAResponse) {
  adaptation_config config;
  config.max_body_size = 1000;
  struct Case {
    const char *name;
    response_head head;
    verdict expected;
    error_reason reason;  // of a deck ready at once
  } cases[] = {
      {"html page", page_head(200, "text/html; charset=Shift_JIS"), verdict::convert,
       error_reason::none},
      {"chtml", page_head(203, "text/x-chtml"), verdict::convert, error_reason::none},
      {"xhtml", page_head(200, " application/xhtml+xml"), verdict::convert, error_reason::none},
      {"error page", page_head(404, "text/html"), verdict::convert, error_reason::none},
      {"server error", page_head(503, "text/html"), verdict::convert, error_reason::none},
      {"partial", page_head(206, "text/html"), verdict::pass, error_reason::none},
      {"redirect", page_head(302, "text/html"), verdict::pass, error_reason::none},
      {"an image it does not convert", page_head(200, "image/bmp"), verdict::pass, error_reason::none},
      {"html-like type", page_head(200, "text/htmlx"), verdict::pass, error_reason::none},
      {"no status", page_head(0, "text/html"), verdict::pass, error_reason::none},
      {"at the limit", page_head(200, "text/html", 1000), verdict::convert, error_reason::none},
      {"over the limit", page_head(200, "text/html", 1001), verdict::reject,
       error_reason::too_large},
  };
  for (const Case &c : cases) {
    page_adaptation a;
    EXPECT_EQ(c.expected, a.start(config, c.head, 0)) << c.name;
    EXPECT_EQ(c.reason, a.reason()) << c.name;
    EXPECT_EQ(c.expected == verdict::reject, a.ready()) << c.name;
  }
  // HEAD of a page: a deck's headers; of anything else: untouched.
  response_head head = page_head(200, "text/html", 5000);
  head.head_request = true;
  page_adaptation a;
  EXPECT_EQ(verdict::head, a.start(config, head, 0));
  EXPECT_FALSE(a.ready());
  head.content_type = "image/bmp";
  page_adaptation b;
  EXPECT_EQ(verdict::pass, b.start(config, head, 0));
  // A compressed page cannot be read: the error deck at once.
  response_head gz = page_head(200, "text/html", 10);
  gz.content_encoding = "gzip";
  page_adaptation c;
  EXPECT_EQ(verdict::reject, c.start(config, gz, 0));
  EXPECT_EQ(error_reason::compressed, c.reason());
  gz.content_encoding = "identity";
  page_adaptation d;
  EXPECT_EQ(verdict::convert, d.start(config, gz, 0));
}

// A body of unknown length that passes the limit makes the error deck ready
// with the byte that passes it; later bytes are dropped.
TEST(Adaptation, TheStreamPassingTheLimitMakesTheErrorDeckReady) {
  adaptation_config config;
  config.max_body_size = 10;
  page_adaptation a;
  a.start(config, page_head(200, "text/html"), 0);
  EXPECT_FALSE(a.take("<p>12345", 8, 1));
  EXPECT_FALSE(a.take("67", 2, 2));
  EXPECT_TRUE(a.take("8", 1, 3));
  EXPECT_TRUE(a.ready());
  EXPECT_EQ(error_reason::too_large, a.reason());
  EXPECT_NE(std::string::npos, a.deck().find("The page is too large (the limit is 10 bytes)."));
  EXPECT_FALSE(a.take("more", 4, 4));  // already ready: nothing changes
  a.finish(nullptr);
  EXPECT_EQ(error_reason::too_large, a.reason());
  EXPECT_EQ(15u, a.received());
}

TEST(Adaptation, APageThatTakesTooLongGetsTheErrorDeck) {
  adaptation_config config;
  config.timeout_ms = 2000;
  page_adaptation a;
  a.start(config, page_head(200, "text/html"), 1000);
  EXPECT_EQ(2000, a.time_left(1000));
  EXPECT_FALSE(a.check_time(2999));
  EXPECT_FALSE(a.take("<p>a", 4, 2999));
  EXPECT_TRUE(a.take("b", 1, 3000));
  EXPECT_EQ(error_reason::too_slow, a.reason());
  EXPECT_EQ(0, a.time_left(3000));
  EXPECT_NE(std::string::npos, a.deck().find("The page took too long (the limit is 2 seconds)."));
  // Without bytes: check_time alone.
  page_adaptation b;
  b.start(config, page_head(200, "text/html"), 0);
  EXPECT_TRUE(b.check_time(2000));
  EXPECT_EQ(error_reason::too_slow, b.reason());
  // A pass-through response has no time limit.
  page_adaptation c;
  c.start(config, page_head(200, "image/bmp"), 0);
  EXPECT_FALSE(c.check_time(100000));
}

// The deck of a collected page is the converter's deck for its bytes in
// Shift_JIS; the reasons for having none are told apart.
TEST(Adaptation, TheEndOfTheBodyMakesTheDeckOrSaysWhyNot) {
  adaptation_config config;
  tarnwick_options options;
  const char *emoji_file;
  adaptation_options(config, &options, &emoji_file);
  tarnwick_converter *cv = tarnwick_converter_new(&options);
  ASSERT_NE(nullptr, cv);
  const std::string sjis_page = "<html><body><p>\x82\xa0</p></body></html>";
  const std::string utf8_page = "<html><body><p>\xe3\x81\x82</p></body></html>";
  char *expected = nullptr;
  size_t expected_len = 0;
  ASSERT_EQ(0, tarnwick_convert(cv, sjis_page.data(), sjis_page.size(), &expected, &expected_len));
  std::string expected_deck(expected, expected_len);
  tarnwick_free_deck(expected);
  struct Case {
    const char *name, *type;
    std::string body;
    error_reason reason;
  } cases[] = {
      {"Shift_JIS", "text/html", sjis_page, error_reason::none},
      {"UTF-8", "text/html; charset=utf-8", utf8_page, error_reason::none},
      {"empty", "text/html", "", error_reason::empty},
      {"cut in a tag", "text/html", "<html><body><p", error_reason::no_deck},
      {"unknown charset", "text/html; charset=x-nothing", sjis_page,
       error_reason::unknown_charset},
  };
  for (const Case &c : cases) {
    page_adaptation a;
    ASSERT_EQ(verdict::convert, a.start(config, page_head(200, c.type), 0)) << c.name;
    // In two pieces, as a body arrives.
    size_t half = c.body.size() / 2;
    a.take(c.body.data(), half, 1);
    a.take(c.body.data() + half, c.body.size() - half, 2);
    a.finish(cv);
    EXPECT_TRUE(a.ready()) << c.name;
    EXPECT_EQ(c.reason, a.reason()) << c.name;
    if (c.reason == error_reason::none)
      EXPECT_EQ(expected_deck, a.deck()) << c.name;
    else
      EXPECT_EQ(0u, a.deck().find("<HDML version=3.0")) << c.name;
  }
  // No converter could be made.
  page_adaptation a;
  a.start(config, page_head(200, "text/html"), 0);
  a.take(sjis_page.data(), sjis_page.size(), 0);
  errno = ENOENT;
  a.finish(nullptr);
  EXPECT_EQ(error_reason::no_converter, a.reason());
  EXPECT_NE(std::string::npos, a.log_text().find("No such file or directory"));
  // Out of memory outside the converter.
  page_adaptation b;
  b.start(config, page_head(200, "text/html"), 0);
  EXPECT_TRUE(b.fail_no_memory());
  EXPECT_EQ(error_reason::no_memory, b.reason());
  EXPECT_NE(std::string::npos, b.deck().find("The gateway ran out of memory."));
  tarnwick_converter_free(cv);
}

}  // namespace
