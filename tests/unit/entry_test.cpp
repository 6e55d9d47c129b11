// SPDX-License-Identifier: Apache-2.0
// The callable entries: options passed by the host, and results.
#include <gtest/gtest.h>

#include <string>

#include "strinput.h"

namespace {

// Converts whole pages with func_deck and checks the deck that comes back, its result and its
// length. Most checks go through convert, which supplies a 10 by 10 screen, copies the deck out
// and releases it. Tests that look at the host's own records or at the out parameters afterwards
// call func_deck themselves and must release the deck with func_free_deck. A deck is kHead, the
// body and kTail in that order, so a case needs to state only its body.
const std::string kHead = "<HDML version=3.0 markable=TRUE TTL=0>\r\n<DISPLAY>\r\n";
const std::string kTail = "</DISPLAY>\r\n</HDML>\r\n";

// Converts page with the given switches through the in-memory entry.
std::string convert(const std::string &page, convertopt opt, int *result = nullptr) {
  clientinfo screen = {10, 10};
  char *deck = nullptr;
  size_t len = 0;
  int rc = func_deck(page.data(), (int)page.size(), &screen, &opt, &deck, &len);
  if (result) *result = rc;
  // A null deck becomes a marker text, so that "no deck" cannot be mistaken for an empty one. The
  // copy has to be made before func_free_deck releases the bytes.
  std::string out = deck ? std::string(deck, len) : "<no deck>";
  func_free_deck(deck);
  return out;
}

TEST(Entry, ImageSwitches) {
  const std::string page = "<img src=p.gif alt=Pic><img src=q.gif>";
  struct Case {
    convertopt opt;
    std::string body;
  };
  // The four numbers are a_href_tarnwick, img, img_src_gif2bmp and img_alt. With img off nothing
  // comes out, whatever the last two say. With img_alt on, the bracketed text replaces the tag,
  // and the second image, which has no alt, leaves nothing: {1, 1, 1, 1} gives just [Pic].
  const Case cases[] = {
      {{1, 1, 1, 0}, "<img src='p.bmp' alt='Pic'><img src='q.bmp'>"},
      {{1, 1, 0, 0}, "<img src='p.gif' alt='Pic'><img src='q.gif'>"},
      {{1, 1, 1, 1}, "[Pic]"},
      {{1, 0, 1, 1}, ""},
      {{1, 0, 1, 0}, ""},
      {{1, 2, 2, 2}, ""},  // a switch is on only when it is exactly 1
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kHead + c.body + kTail, convert(page, c.opt))
        << c.opt.img << c.opt.img_src_gif2bmp << c.opt.img_alt;
  }
}

TEST(Entry, LinkEndingSwitch) {
  // Only the first switch differs between the two calls: with 1 the ending .html becomes .hdml,
  // with 0 it stays.
  EXPECT_EQ(kHead + "<a task=gosub dest='x.hdml'>x</a>" + kTail,
            convert("<a href=x.html>x</a>", {1, 1, 1, 0}));
  EXPECT_EQ(kHead + "<a task=gosub dest='x.html'>x</a>" + kTail,
            convert("<a href=x.html>x</a>", {0, 1, 1, 0}));
}

TEST(Entry, HostRecordsAreCopiedNotKept) {
  clientinfo screen = {24, 80};
  convertopt opt = {0, 1, 1, 1};
  char *deck = nullptr;
  size_t len = 0;
  const std::string page = "<img src=a.gif alt=A>";
  ASSERT_EQ(0, func_deck(page.data(), (int)page.size(), &screen, &opt, &deck, &len));
  func_free_deck(deck);
  // Read after both the conversion and the release, so a write to the host's records by either
  // call would show.
  EXPECT_EQ(24, screen.row);
  EXPECT_EQ(80, screen.column);
  EXPECT_EQ(0, opt.a_href_tarnwick);
  EXPECT_EQ(1, opt.img_alt);
}

TEST(Entry, ResultTellsWhetherADeckWasMade) {
  // Neither call returns -1, so a result that was never stored would fail the check.
  int rc = -1;
  EXPECT_EQ(kHead + "x" + kTail, convert("x", {1, 1, 1, 0}, &rc));
  EXPECT_EQ(0, rc);
  // The page ends inside a tag. The x before it is not delivered as a partial deck.
  EXPECT_EQ("<no deck>", convert("x<a", {1, 1, 1, 0}, &rc));
  EXPECT_EQ(1, rc);
  clientinfo screen = {10, 10};
  convertopt opt = {1, 1, 1, 0};
  // Both out parameters start with values other than the expected ones, which proves that the
  // failing call itself sets them to null and 0.
  char *deck = (char *)"unchanged";
  size_t len = 7;
  // A negative length is an empty page: no deck.
  EXPECT_EQ(1, func_deck("abc", -5, &screen, &opt, &deck, &len));
  EXPECT_EQ(nullptr, deck);
  EXPECT_EQ(0u, len);
}

// The page need not end in NUL: conversion stops at the given length.
TEST(Entry, PageEndsAtItsLength) {
  const char page[] = {'a', 'b', 'c', 'd'};
  clientinfo screen = {10, 10};
  convertopt opt = {1, 1, 1, 0};
  char *deck = nullptr;
  size_t len = 0;
  ASSERT_EQ(0, func_deck(page, 2, &screen, &opt, &deck, &len));
  EXPECT_EQ(kHead + "ab" + kTail, std::string(deck, len));
  func_free_deck(deck);
}

}  // namespace

namespace {

// Values far longer than any fixed work area come out whole.
TEST(Entry, LongValuesComeOutWhole) {
  const std::string href(100000, 'h'), alt(100000, 'a'), name(100000, 'n'), value(100000, ' ');
  // A space is escaped to + and that again to %2B, so the 100000 spaces of value become 300000
  // characters here.
  std::string plus;
  for (int i = 0; i < 100000; i++) plus += "%2B";
  std::string deck = convert("<a href=\"" + href + ".html\">x</a><img src=i.png alt=\"" + alt + "\">",
                             {1, 1, 1, 0});
  EXPECT_NE(std::string::npos, deck.find("dest='" + href + ".hdml'>x</a>"));
  EXPECT_NE(std::string::npos, deck.find("alt='" + alt + "'>"));
  deck = convert("<input type=checkbox name=" + name + " value=\"" + value + "\" checked>", {1, 1, 1, 0});
  // Name and value must arrive whole in two places: in the VARS of the link and after e1=. The =
  // and & around them appear as %3d and %26.
  EXPECT_NE(std::string::npos, deck.find("VARS=e=" + name + "%3d" + plus + "%26>[$t1]</A>"));
  EXPECT_NE(std::string::npos, deck.find("e1=" + name + "%3d" + plus + "%26'>"));
}

}  // namespace
