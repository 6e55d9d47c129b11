// SPDX-License-Identifier: Apache-2.0
// tarnwick-site's rules: the name each file gets in DST, and which links of
// a page or deck name files of the site.
#include <gtest/gtest.h>

#include "site.h"

using namespace tarnwick_site;

// Table-driven checks of kind_of() and local_links(): each row gives an input and the exact result
// expected, and nothing touches the disk. The first test also uses a second option set with the
// .gif rule off, so that one file name shows both results. EXPECT_EQ lets the loop go on after a
// mismatch, and the streamed input tells which row failed.
TEST(SiteNames, EachFileGetsTheNameTheDecksLinkItBy) {
  tarnwick_options on, keep_gif;
  tarnwick_options_init(&on);
  tarnwick_options_init(&keep_gif);
  // The defaults must have the rule on, as the logo.gif row with on expects .bmp; this set turns
  // it off.
  keep_gif.img_src_gif2bmp = 0;
  struct {
    const char *rel;
    const tarnwick_options *o;
    file_kind kind;
    const char *out;
  } cases[] = {
      {"index.html", &on, kind_page, "index.hdml"},
      {"a/b/news.htm", &on, kind_page, "a/b/news.hdm"},
      {"UPPER.HTML", &on, kind_copy, "UPPER.HTML"},  // the converter keeps links to it as they are
      {".html", &on, kind_page, ".hdml"},            // as the converter rewrites a link to it
      {"img/logo.gif", &on, kind_image, "img/logo.bmp"},
      {"img/logo.gif", &keep_gif, kind_image, "img/logo.gif"},
      {"img/LOGO.GIF", &on, kind_image, "img/LOGO.GIF"},
      {"photo.jpg", &on, kind_image, "photo.jpg"},
      {"photo.JPEG", &on, kind_image, "photo.JPEG"},
      {"banner.png", &on, kind_image, "banner.png"},
      {"style.css", &on, kind_copy, "style.css"},
      {"logo.bmp", &on, kind_copy, "logo.bmp"},
  };
  for (const auto &c : cases) {
    // Fresh for each row, so a kind_of() that did not set it would show up as an empty name.
    fs::path out;
    EXPECT_EQ(kind_of(c.rel, *c.o, &out), c.kind) << c.rel;
    EXPECT_EQ(out.generic_string(), c.out) << c.rel;
  }
}

// Links must match in number and order as well as in text. An empty list means that the row's
// links leave the site or name the page itself; "." is the site's top.
TEST(SiteLinks, LocalLinksOfPagesAndDecks) {
  struct {
    const char *markup;
    const char *dir;
    bool deck;
    std::vector<std::string> links;
  } cases[] = {
      {"<a href=\"top.html\">x</a><IMG SRC='i/a.gif'>", "", false, {"top.html", "i/a.gif"}},
      {"<a href=../up.html>x</a><a href='/abs/p.htm#frag'>", "d/e", false,
       {"d/up.html", "abs/p.htm"}},
      {"<a href=\"p.html?x=1&amp;y=2\">", "", false, {"p.html"}},
      {"<a href=\"my%20page.html\">", "", false, {"my page.html"}},
      {"<a href=\"http://ex.jp/a.html\"><a href=\"//ex.jp/b\"><a href=\"mailto:a@b\">"
       "<a href=\"tel:012\"><a href=\"#top\"><a href=\"\">",
       "", false, {}},
      {"<!-- <a href=\"hidden.html\"> --><a href='shown.html'>", "", false, {"shown.html"}},
      {"<a href=\"../../out.html\">", "d", false, {"../out.html"}},
      {"<a href=\"sub/\"><a href=\"./\"><a href=\"/\">", "", false, {"sub", ".", "."}},
      {"<form action=\"f.cgi\"><link href=\"s.css\"><img src=\"ok.png\">", "", false, {"ok.png"}},
      {"<a task=gosub dest='top.hdml'>x</a><img src='ad.bmp' alt='A'><ACTION TYPE=ACCEPT "
       "TASK=GO DEST=\"n/next.hdm\"><a href='x.html'>",
       "", true, {"top.hdml", "ad.bmp", "n/next.hdm"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(local_links(c.markup, c.dir, c.deck), c.links) << c.markup;
}
