// SPDX-License-Identifier: Apache-2.0
// tarnwick-site's rules: the name each file gets in DST, and which links of
// a page or deck name files of the site.
#include <gtest/gtest.h>

#include "site.h"

using namespace tarnwick_site;

TEST(SiteNames, EachFileGetsTheNameTheDecksLinkItBy) {
  tarnwick_options on, keep_gif;
  tarnwick_options_init(&on);
  tarnwick_options_init(&keep_gif);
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
    fs::path out;
    EXPECT_EQ(kind_of(c.rel, *c.o, &out), c.kind) << c.rel;
    EXPECT_EQ(out.generic_string(), c.out) << c.rel;
  }
}

TEST(SiteLinks, WhereALinkLeads) {
  link_rules top, hosts, sub;
  hosts.hosts = {"www.ex.jp", "m.ex.jp:8080"};
  sub.sub_path = "/m/";
  struct {
    const char *value;
    const char *dir;
    const link_rules *rules;
    link_place place;
    const char *path;
    bool folder;
  } cases[] = {
      {"top.hdml", "", &top, place_site, "top.hdml", false},
      {"../up.hdml", "d/e", &top, place_site, "d/up.hdml", false},
      {"/abs/p.hdm#frag", "d", &top, place_site, "abs/p.hdm", false},
      {"p.hdml?x=1&amp;y=2", "", &top, place_site, "p.hdml", false},
      {"my%20page.hdml", "", &top, place_site, "my page.hdml", false},
      {" spaced.hdml ", "", &top, place_site, "spaced.hdml", false},
      // The page itself, and links out of the site.
      {"#top", "", &top, place_self, "", false},
      {"?m=1", "d", &top, place_self, "", false},
      {"", "", &top, place_self, "", false},
      {"http://ex.jp/a.hdml", "", &top, place_external, "", false},
      {"//ex.jp/b", "", &top, place_external, "", false},
      {"mailto:a@b", "", &top, place_external, "", false},
      {"tel:012", "", &top, place_external, "", false},
      // Folders, by their form.
      {"sub/", "", &top, place_site, "sub", true},
      {"./?m=ktai", "d", &top, place_site, "d", true},
      {"/", "d", &top, place_site, "", true},
      {"..", "d/e", &top, place_site, "d", true},
      {"../../out.hdml", "d", &top, place_above_top, "out.hdml", false},
      // The site's own hosts are the site: any port for a host given without one.
      {"http://www.ex.jp/n/a.hdml", "d", &hosts, place_site, "n/a.hdml", false},
      {"HTTPS://WWW.EX.JP:443", "d", &hosts, place_site, "", true},
      {"//www.ex.jp/x.hdml", "", &hosts, place_site, "x.hdml", false},
      {"http://user@www.ex.jp/x.hdml", "", &hosts, place_site, "x.hdml", false},
      {"http://m.ex.jp:8080/y.hdml", "", &hosts, place_site, "y.hdml", false},
      {"http://m.ex.jp/y.hdml", "", &hosts, place_external, "", false},
      {"http://www.ex.jp.evil.example/x.hdml", "", &hosts, place_external, "", false},
      {"ftp://www.ex.jp/x", "", &hosts, place_external, "", false},
      // Under a sub-path, absolute links must name it; relative ones are as ever.
      {"/m/news/a.hdml", "", &sub, place_site, "news/a.hdml", false},
      {"/m", "x", &sub, place_site, "", true},
      {"/img/a.bmp", "", &sub, place_off_sub_path, "img/a.bmp", false},
      {"/mm/a.hdml", "", &sub, place_off_sub_path, "mm/a.hdml", false},
      {"b.hdml", "n", &sub, place_site, "n/b.hdml", false},
  };
  for (const auto &c : cases) {
    std::string path;
    bool folder;
    EXPECT_EQ(resolve_link(c.value, c.dir, *c.rules, &path, &folder), c.place) << c.value;
    EXPECT_EQ(path, c.path) << c.value;
    EXPECT_EQ(folder, c.folder) << c.value;
  }
}

TEST(SiteLinks, EveryLinkOfADeck) {
  struct {
    const char *deck;
    std::vector<std::pair<std::string, bool>> links;  // value, an image
  } cases[] = {
      {"<a task=gosub dest='top.hdml'>x</a><img src='ad.bmp' alt='A'><ACTION TYPE=ACCEPT "
       "TASK=GO DEST=\"n/next.hdm\" NEXT='#c2'><a href='x.html'>",
       {{"top.hdml", false}, {"ad.bmp", true}, {"n/next.hdm", false}, {"#c2", false}}},
      {"<A TASK=GOSUB DEST='s.cgi' METHOD='post' POSTDATA='q=$v1'>go</A>", {{"s.cgi", false}}},
      {"<!-- <a dest='hidden.hdml'> --><CE TASK=GO DEST=shown.hdml>", {{"shown.hdml", false}}},
      {"<IMG ICON=\"12\"><img alt=x src=\"/p.jpg\">", {{"/p.jpg", true}}},
  };
  for (const auto &c : cases) {
    std::vector<std::pair<std::string, bool>> got;
    for (const deck_link &l : deck_links(c.deck)) got.emplace_back(l.value, l.image);
    EXPECT_EQ(got, c.links) << c.deck;
  }
}

TEST(SiteLinks, ProgramsAndFileTypes) {
  struct {
    const char *path;
    bool dynamic;
    const char *type;
  } cases[] = {
      {"x.php", true, "a .php file"},
      {"bbs/read.CGI", true, "a .cgi file"},
      {"cgi-bin/count", true, "a file without a type"},
      {"a/cgi-bin/x.txt", true, "a text file"},
      {"cgi-binder/x.txt", false, "a text file"},
      {"doc/guide.pdf", false, "a PDF document"},
      {"style.css", false, "a style sheet"},
      {"photo.JPG", false, "an image"},
      {".profile", false, "a file without a type"},
      {"tune.mld", false, "a melody (MLD)"},
      {"dir.v2/file", false, "a file without a type"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(is_dynamic(c.path), c.dynamic) << c.path;
    EXPECT_EQ(file_type_name(c.path), c.type) << c.path;
  }
}

TEST(SiteReport, TextIsUtf8WhateverItCameFrom) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain.hdml", "plain.hdml"},
      {"\xE4\xBB\x8A\xE6\x97\xA5.hdml", "\xE4\xBB\x8A\xE6\x97\xA5.hdml"},  // UTF-8 as it is
      {"\x8D\xA1\x93\xFA.hdml", "\xE4\xBB\x8A\xE6\x97\xA5.hdml"},          // CP932 read as such
      {"\xFF\xFEx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},                          // neither
      {"\xC0\xAF", "\xEF\xBE\x80\xEF\xBD\xAF"},  // not UTF-8 (an overlong '/'), but CP932 kana
      {"a\x81", "a\xEF\xBF\xBD"},                    // a CP932 character cut short
  };
  for (const auto &c : cases) EXPECT_EQ(readable(c.in), c.out) << c.in;
}

// Verify why a deck is big in the report: a deck over the limit gets its
// five largest items named, in UTF-8, in a section of the report and in the
// JSON; a deck within it gets none.
TEST(SiteReport, TheLargestItemsOfADeckOverTheLimit) {
  std::string deck = "<HDML version=3.0>\r\n<DISPLAY NAME=0>\r\n";
  for (int i = 1; i <= 6; i++)
    deck += "<A TASK=GOSUB DEST='p" + std::string((size_t)i * 10, 'x') + ".hdml'>\x83\x8a\x83\x93\x83N" +
            std::to_string(i) + "</A><br>\r\n";
  deck += "</DISPLAY>\r\n</HDML>\r\n";
  EXPECT_TRUE(deck_largest(deck, deck.size()).empty());
  std::vector<std::string> largest = deck_largest(deck, deck.size() - 1);
  // The links by their tags' bytes, the longest first; the label (リンク)
  // in Shift_JIS as the deck has it.
  ASSERT_EQ(5u, largest.size());
  for (int i = 6; i >= 2; i--)
    EXPECT_EQ("link " + std::to_string(i) + " (\x83\x8a\x83\x93\x83N" + std::to_string(i) + ") " +
                  std::to_string(std::string("<A TASK=GOSUB DEST='p.hdml'>").size() + (size_t)i * 10) + " bytes",
              largest[(size_t)(6 - i)]);

  site_options o;
  o.max_deck = 100;
  site_result r;
  file_job big{}, small{};
  big.rel = "big.html";
  big.out_rel = "big.hdml";
  big.kind = kind_page;
  big.out_bytes = deck.size();
  big.largest = deck_largest(deck, o.max_deck);
  small.rel = "small.html";
  small.out_rel = "small.hdml";
  small.kind = kind_page;
  small.out_bytes = 80;
  r.files = {big, small};
  std::string h = report_html(o, r);
  size_t at = h.find("<h2>Why decks are big</h2>");
  ASSERT_NE(std::string::npos, at);
  // The report in UTF-8.
  const std::string first = "link 6 (\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xAF" "6) " +
                            std::to_string(std::string("<A TASK=GOSUB DEST='p.hdml'>").size() + 60) + " bytes";
  EXPECT_NE(std::string::npos, h.find("<tr><td>big.hdml</td><td>" + std::to_string(deck.size()) + "</td><td><ol><li>" +
                                      first + "</li>", at));
  EXPECT_EQ(std::string::npos, h.find("<td>small.hdml</td><td>80", at));
  std::string j = report_json(o, r);
  EXPECT_NE(std::string::npos, j.find("\"largest\": [\"" + first + "\", "));
  EXPECT_NE(std::string::npos, j.find("\"largest\": []"));
  r.files = {small};
  EXPECT_EQ(std::string::npos, report_html(o, r).find("Why decks are big"));
}
