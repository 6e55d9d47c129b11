// SPDX-License-Identifier: Apache-2.0
// Chains of decks in the gateway: the part parameter in URLs, the next-part
// URL template, the deck limit a handset states, and the part a response's
// adaptation sends.
#include <gtest/gtest.h>

#include <string>

#include "adaptation.h"
#include "parts.h"
#include "response_heads.h"
#include "split.h"

namespace {

TEST(GatewayParts, ThePartParameterLeavesTheURL) {
  struct Case {
    const char *url;
    bool found;
    const char *stripped;
    long part;
  } cases[] = {
      {"http://m.example.jp/a.html", false, "http://m.example.jp/a.html", -1},
      {"http://m.example.jp/a.html?tarnwick-part=2", true, "http://m.example.jp/a.html", 2},
      {"http://m.example.jp/a.html?x=1&tarnwick-part=3", true, "http://m.example.jp/a.html?x=1", 3},
      {"http://m.example.jp/a.html?tarnwick-part=3&x=1", true, "http://m.example.jp/a.html?x=1", 3},
      {"/a.html?x=1&tarnwick-part=3&y=%41", true, "/a.html?x=1&y=%41", 3},
      // Every one goes; the last names the part.
      {"/a?tarnwick-part=2&x=1&tarnwick-part=5", true, "/a?x=1", 5},
      // Not a number, zero, too large: the parameter still goes.
      {"/a?tarnwick-part=two", true, "/a", 0},
      {"/a?tarnwick-part=0", true, "/a", 0},
      {"/a?tarnwick-part=-1", true, "/a", 0},
      {"/a?tarnwick-part=+2", true, "/a", 0},
      {"/a?tarnwick-part=99999999999999999999", true, "/a", 0},
      {"/a?tarnwick-part", true, "/a", 0},
      {"/a?tarnwick-part=", true, "/a", 0},
      // Other names that begin alike, or in the path, are the origin's.
      {"/a?tarnwick-parts=2", false, "/a?tarnwick-parts=2", -1},
      {"/a?xtarnwick-part=2", false, "/a?xtarnwick-part=2", -1},
      {"/a?TARNWICK-PART=2", false, "/a?TARNWICK-PART=2", -1},
      {"/tarnwick-part=2/a", false, "/tarnwick-part=2/a", -1},
      // Empty items are the origin's too.
      {"/a?x=1&&tarnwick-part=2", true, "/a?x=1&", 2},
      {"/a?&tarnwick-part=2", true, "/a?", 2},
      {"/a?x=1&tarnwick-part=2#top", true, "/a?x=1#top", 2},
  };
  for (const Case &c : cases) {
    std::string url = c.url;
    long part = -1;
    EXPECT_EQ(c.found, strip_part_parameter(&url, &part)) << c.url;
    EXPECT_EQ(c.stripped, url) << c.url;
    EXPECT_EQ(c.part, part) << c.url;
  }
}

TEST(GatewayParts, TheNextPartURLIsThePageURLWithTheParameter) {
  struct Case {
    const char *url, *expected;
  } cases[] = {
      {"http://m.example.jp/a.html", "http://m.example.jp/a.html?tarnwick-part=%d"},
      {"http://m.example.jp/a.php?x=1", "http://m.example.jp/a.php?x=1&tarnwick-part=%d"},
      {"http://m.example.jp/a.php?", "http://m.example.jp/a.php?tarnwick-part=%d"},
      {"http://m.example.jp/a.php?x=1&", "http://m.example.jp/a.php?x=1&tarnwick-part=%d"},
      // The parameter is replaced, not written twice.
      {"http://m.example.jp/a.html?tarnwick-part=2", "http://m.example.jp/a.html?tarnwick-part=%d"},
      {"/a.php?x=1&tarnwick-part=2&y=2", "/a.php?x=1&y=2&tarnwick-part=%d"},
      // A percent sign of the URL is the template's "%%".
      {"/%E3%81%82.html?q=%25d", "/%%E3%%81%%82.html?q=%%25d&tarnwick-part=%d"},
      {"/a.html#top", "/a.html?tarnwick-part=%d"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.expected, part_url_template(c.url)) << c.url;
}

TEST(GatewayParts, APartNumberIsDigitsOnly) {
  struct Case {
    const char *value;
    long expected;
  } cases[] = {{"1", 1},     {"2", 2},   {"0012", 12}, {"1000000", 1000000}, {"1000001", 0},
               {"0", 0},     {"", 0},    {" 2", 0},    {"2 ", 0},            {"2x", 0},
               {"-2", 0},    {"0x10", 0}, {"99999999999999999999999", 0}};
  for (const Case &c : cases) EXPECT_EQ(c.expected, parse_part_number(c.value)) << c.value;
}

TEST(GatewayParts, TheHandsetsDeckLimitInASaneRange) {
  struct Case {
    const char *max_pdu;
    long configured, expected;
  } cases[] = {
      {"1492", 0, 1492},
      {"2048", 1492, 2048},
      {" 1492 ", 0, 1492},
      {"01492", 0, 1492},
      {"1000", 0, 1000},
      {"65535", 0, 65535},
      // Too small to be a handset's: ignored, the directive's default applies.
      {"999", 0, 0},
      {"10", 0, 0},
      {"10", 2048, 2048},
      {"0", 1492, 1492},
      // Larger than any deck: the largest limit, not an absurd one.
      {"65536", 0, 65535},
      {"4294967296", 0, 65535},
      {"99999999999999999999999999", 0, 65535},
      // Not a number: ignored.
      {"", 0, 0},
      {"", 1492, 1492},
      {"-1492", 0, 0},
      {"1492 bytes", 0, 0},
      {"1,492", 2048, 2048},
      {"0x800", 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, handset_deck_limit(c.max_pdu, c.configured))
        << "'" << c.max_pdu << "' with " << c.configured;
}

TEST(GatewayParts, TheMaxDeckDirective) {
  struct Case {
    const char *value;
    bool ok;
    long limit;
  } cases[] = {{"off", true, 0},     {"OFF", true, 0},      {"0", true, 0},
               {"1492", true, 1492}, {"2048", true, 2048},  {"65535", true, 65535},
               {"999", false, -1},   {"65536", false, -1},  {"1k", false, -1},
               {"", false, -1},      {"on", false, -1},     {"-1492", false, -1}};
  for (const Case &c : cases) {
    long limit = -1;
    EXPECT_EQ(c.ok, parse_max_deck_directive(c.value, &limit)) << c.value;
    EXPECT_EQ(c.limit, limit) << c.value;
  }
  long limit = -1;
  EXPECT_FALSE(parse_max_deck_directive(nullptr, &limit));
}

// A page whose deck is several times 1,492 bytes: links and text.
std::string large_page() {
  std::string page = "<html><body>";
  for (int i = 0; i < 120; ++i)
    page += "<p><a href=\"/item" + std::to_string(i) + ".html\">item " + std::to_string(i) +
            "</a> some text about it</p>\n";
  return page + "</body></html>";
}

class GatewayPartsConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    tarnwick_options options;
    const char *emoji_file;
    adaptation_options(config_, &options, &emoji_file);
    // The page's size warnings are not this test's.
    options.message = [](void *, const char *) {};
    cv_ = tarnwick_converter_new(&options);
    ASSERT_NE(nullptr, cv_);
  }
  void TearDown() override { tarnwick_converter_free(cv_); }

  // The deck of the page, unsplit.
  std::string whole_deck(const std::string &page) {
    char *deck = nullptr;
    size_t len = 0;
    EXPECT_EQ(0, tarnwick_convert(cv_, page.data(), page.size(), &deck, &len));
    std::string d(deck, len);
    tarnwick_free_deck(deck);
    return d;
  }
  // Part N of the page's deck as the console's --split writes it.
  std::string console_part(const std::string &page, size_t limit, int n, const char *url,
                           int *parts) {
    std::string deck = whole_deck(page);
    tarnwick_split_options so;
    tarnwick_split_options_init(&so);
    so.max_deck = limit;
    so.part = n;
    so.part_url = url;
    so.compact = 1;
    char *part = nullptr;
    size_t len = 0;
    EXPECT_EQ(0, tarnwick_split(deck.data(), deck.size(), &so, &part, &len, parts));
    std::string p(part ? part : "", len);
    tarnwick_free_deck(part);
    return p;
  }
  // The deck the adaptation sends for the page with these headers.
  std::string adapted(const std::string &page, const char *url, const char *max_pdu,
                      const char *part_header, const char *page_url = "") {
    response_head head = make_head(200, "text/html", (long long)page.size(), url);
    head.max_pdu = max_pdu;
    head.part = part_header;
    head.page_url = page_url;
    page_adaptation a;
    EXPECT_EQ(verdict::convert, a.start(config_, head, 0));
    a.take(page.data(), page.size(), 0);
    a.finish(cv_);
    EXPECT_EQ(error_reason::none, a.reason());
    return a.deck();
  }

  adaptation_config config_;
  tarnwick_converter *cv_ = nullptr;
};

TEST_F(GatewayPartsConvert, AHandsetWithALimitGetsThePartItAsksFor) {
  const std::string page = large_page();
  const char *tmpl = "http://m.example.jp/list.php?c=1&tarnwick-part=%d";
  int parts = 0;
  std::string p1 = console_part(page, 1492, 1, tmpl, &parts);
  ASSERT_GE(parts, 3);
  std::string p2 = console_part(page, 1492, 2, tmpl, &parts);
  std::string last = console_part(page, 1492, parts, tmpl, &parts);
  EXPECT_LE(p1.size(), 1492u);
  EXPECT_NE(std::string::npos,
            p1.find("DEST='http://m.example.jp/list.php?c=1&amp;tarnwick-part=2'"));
  struct Case {
    const char *name, *url, *max_pdu, *part;
    const std::string &expected;
  } cases[] = {
      {"first", "http://m.example.jp/list.php?c=1", "1492", "", p1},
      {"the header's part", "http://m.example.jp/list.php?c=1", "1492", "2", p2},
      // No request adaptation: the URL's parameter names the part, and the
      // next part's URL has it replaced.
      {"the URL's part", "http://m.example.jp/list.php?c=1&tarnwick-part=2", "1492", "", p2},
      {"the header before the URL", "http://m.example.jp/list.php?tarnwick-part=5&c=1", "1492", "2",
       p2},
      {"a part that is no number", "http://m.example.jp/list.php?c=1", "1492", "x", p1},
      {"past the end: the last", "http://m.example.jp/list.php?c=1", "1492", "999", last},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, adapted(page, c.url, c.max_pdu, c.part)) << c.name;
  // A front end whose URL lacks the query gives it whole beside it.
  EXPECT_EQ(p2, adapted(page, "http://m.example.jp/list.php", "1492", "2",
                        "http://m.example.jp/list.php?c=1"));
}

TEST_F(GatewayPartsConvert, WithoutALimitTheDeckIsWhole) {
  const std::string page = large_page();
  const std::string whole = whole_deck(page);
  ASSERT_GT(whole.size(), 3 * 1492u);
  const char *url = "http://m.example.jp/list.php";
  // No header, no directive; a hostile figure; a part asked for alone.
  EXPECT_EQ(whole, adapted(page, url, "", ""));
  EXPECT_EQ(whole, adapted(page, url, "10", ""));
  EXPECT_EQ(whole, adapted(page, url, "", "2"));
  EXPECT_EQ(whole, adapted(page, "http://m.example.jp/list.php?tarnwick-part=2", "", ""));
  // The directive's limit for a handset that states none; the handset's own
  // before it.
  int parts = 0;
  config_.max_deck = 2048;
  EXPECT_EQ(console_part(page, 2048, 2, "http://m.example.jp/list.php?tarnwick-part=%d", &parts),
            adapted(page, url, "", "2"));
  EXPECT_EQ(console_part(page, 1492, 2, "http://m.example.jp/list.php?tarnwick-part=%d", &parts),
            adapted(page, url, "1492", "2"));
  // A figure past the largest limit is the largest: the page fits in one.
  config_.max_deck = 0;
  std::string one = adapted(page, url, "99999999999", "");
  EXPECT_EQ(console_part(page, 65535, 1, "http://m.example.jp/list.php?tarnwick-part=%d", &parts),
            one);
  EXPECT_EQ(1, parts);
}

// A page within the limit is its one part (written in fewer bytes, as the
// console's --split writes it); an error deck is never split.
TEST_F(GatewayPartsConvert, SmallPagesAndErrorDecks) {
  const std::string page = "<html><body><p>a</p>\n\n   <p>b</p></body></html>";
  int parts = 0;
  EXPECT_EQ(console_part(page, 1492, 1, "/s.html?tarnwick-part=%d", &parts),
            adapted(page, "/s.html", "1492", ""));
  EXPECT_EQ(1, parts);
  response_head head = make_head(200, "text/html", 0, "/e.html");
  head.max_pdu = "1492";
  page_adaptation a;
  a.start(config_, head, 0);
  a.finish(cv_);
  EXPECT_EQ(error_reason::empty, a.reason());
  EXPECT_NE(std::string::npos, a.deck().find("The page is empty"));
}

}  // namespace
