// SPDX-License-Identifier: Apache-2.0
// The preview page writer: base64 of the deck, the page's frame (script and
// style whole, nothing of the deck able to end the script), the au icon map,
// the screen option and the console program's --preview options.
#include "preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "conversion.h"
#include "run_util.h"
#include "writer.h"

#include <glob.h>

extern const char preview_player_js[];
extern const char preview_player_css[];

namespace {

// The bytes that base64 text stands for (the test's own decoder).
std::string unbase64(const std::string &text) {
  std::string out;
  unsigned bits = 0, count = 0;
  for (char c : text) {
    const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char *at = c ? strchr(digits, c) : nullptr;
    if (!at) break;
    bits = bits << 6 | unsigned(at - digits);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += char(bits >> count & 0xFF);
    }
  }
  return out;
}

// The base64 text between deck: " and the closing quote.
std::string embedded_deck(const std::string &page) {
  size_t at = page.find("deck: \"");
  if (at == std::string::npos) return "(no deck)";
  at += 7;
  return page.substr(at, page.find('"', at) - at);
}

size_t count(const std::string &haystack, const std::string &needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) n++;
  return n;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)tolower(c); });
  return s;
}

// Verify base64 against RFC 4648's vectors and for bytes with the high bit.
TEST(Preview, Base64OfDeckBytes) {
  const struct {
    std::string in, out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}, {std::string("\x93\xC1\x00\xFF", 4), "k8EA/w=="}};
  for (const auto &c : cases) {
    EXPECT_EQ(c.out, preview_base64(c.in.data(), c.in.size())) << "input of " << c.in.size();
  }
}

// Verify that the page holds the player's script and style whole, and that a
// deck which contains markup that would end the script element (or open a
// comment in it) is carried inert and comes back byte for byte.
TEST(Preview, DeckCannotEndTheScript) {
  const std::string deck =
      "<HDML version=3.0>\r\n<DISPLAY>\r\n</script><script>alert(1)</script><!-- </SCRIPT "
      "\x93\xC1\x82\xC9\r\n</DISPLAY>\r\n</HDML>\r\n";
  const std::string page = preview_page(deck.data(), deck.size(), 12, 6);
  EXPECT_EQ(0u, page.find("<!DOCTYPE html>\n"));
  EXPECT_NE(std::string::npos, page.find("<meta charset=\"utf-8\">"));
  EXPECT_NE(std::string::npos, page.find(preview_player_js));
  EXPECT_NE(std::string::npos, page.find(preview_player_css));
  EXPECT_EQ(2u, count(lower(page), "</script"));
  EXPECT_EQ(1u, count(lower(page), "</style"));
  EXPECT_EQ(0u, count(page, "alert(1)"));
  EXPECT_EQ(0u, count(page, "<!--"));
  EXPECT_EQ(deck, unbase64(embedded_deck(page)));
  EXPECT_NE(std::string::npos, page.find("columns: 12, rows: 6,"));
  // Nothing to fetch: no source or link to anything outside the page.
  EXPECT_EQ(0u, count(lower(page), " src="));
  EXPECT_EQ(0u, count(lower(page), "<link"));
}

// Verify that the built-in assets themselves can sit in <script>/<style>.
TEST(Preview, AssetsHoldNothingThatEndsTheirElement) {
  EXPECT_GT(strlen(preview_player_js), 1000u);
  EXPECT_EQ(0u, count(lower(preview_player_js), "</script"));
  EXPECT_EQ(0u, count(lower(preview_player_js), "<!--"));
  EXPECT_EQ(0u, count(lower(preview_player_css), "</style"));
  // The program carries the script as the build joined it...
  EXPECT_EQ(read_file(PLAYER_JS), std::string(preview_player_js));
  // ... joined from every module as it is in the source tree.
  for (const char *module : {"sjis.js", "deck.js", "layout.js", "machine.js", "survey.js", "view.js"})
    EXPECT_NE(std::string::npos, std::string(preview_player_js).find(read_file(std::string(PLAYER_DIR) + "/" + module))) << module;
}

// Verify the icon map: an icon gets the characters of the pictograph it
// stands for, an exact match wins over a best fit whichever comes first,
// keycaps keep both code points, and icons no pictograph uses are absent.
TEST(Preview, IconMapFromPictographTable) {
  const std::string map = preview_icon_map();
  ASSERT_EQ('{', map.front());
  ASSERT_EQ('}', map.back());
  const struct {
    const char *entry;
    bool present;
  } cases[] = {
      {"44:[9728]", true},       // 晴れ: U+2600
      {"107:[9729]", true},      // 曇り: U+2601
      {"441:[128532]", true},    // exact U+1F614 after a best fit U+1F61E
      {"441:[128542]", false},
      {"203:[9811]", true},      // exact U+2653 before a best fit U+1F41F
      {"818:[35,8419]", true},   // # with the keycap mark
      {"0:[", false},
  };
  for (const auto &c : cases) {
    bool found = map.find(std::string(c.entry)) != std::string::npos &&
                 (map.find(std::string("{") + c.entry) != std::string::npos ||
                  map.find(std::string(",") + c.entry) != std::string::npos);
    EXPECT_EQ(c.present, found) << c.entry;
  }
  // Every key is followed by a list of code points only.
  for (char c : map) EXPECT_TRUE(strchr("0123456789{}[]:,", c)) << c;
}

// Verify --screen values: two numbers 1..999 joined by x, nothing else.
TEST(Preview, ScreenSizes) {
  const struct {
    const char *text;
    bool ok;
    int columns, rows;
  } cases[] = {{"10x10", true, 10, 10}, {"24x8", true, 24, 8},  {"1x999", true, 1, 999},
               {"0x5", false, 0, 0},    {"5x0", false, 0, 0},   {"1000x5", false, 0, 0},
               {"12", false, 0, 0},     {"12x", false, 0, 0},   {"x12", false, 0, 0},
               {"12x8x", false, 0, 0},  {"12X8", false, 0, 0},  {"-3x4", false, 0, 0},
               {"", false, 0, 0}};
  for (const auto &c : cases) {
    int columns = -1, rows = -1;
    EXPECT_EQ(c.ok, preview_parse_screen(c.text, &columns, &rows)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.columns, columns) << c.text;
      EXPECT_EQ(c.rows, rows) << c.text;
    } else {
      EXPECT_EQ(-1, columns) << c.text;
    }
  }
}

// Verify that --preview carries exactly the deck the plain run writes, on
// the default screen or the one --screen gives, and that --preview-deck
// takes the file's bytes as the deck.
TEST(PreviewCli, PageCarriesTheConvertedDeck) {
  const std::string page_path = std::string(EXAMPLES_DIR) + "/questionnaire.html";
  RunResult plain = run_tarnwick(shell_quote(page_path));
  ASSERT_EQ(0, plain.status);
  const struct {
    std::string args, screen;
  } cases[] = {{"--preview", "columns: 10, rows: 10,"},
               {"--screen=16x6 --preview", "columns: 16, rows: 6,"},
               {"--preview --pictographs=icons --screen=8x4", "columns: 8, rows: 4,"}};
  for (const auto &c : cases) {
    RunResult r = run_tarnwick(c.args + " " + shell_quote(page_path));
    EXPECT_EQ(0, r.status) << c.args;
    EXPECT_EQ("", r.err) << c.args;
    EXPECT_EQ(0u, r.out.find("<!DOCTYPE html>")) << c.args;
    EXPECT_NE(std::string::npos, r.out.find(c.screen)) << c.args;
    EXPECT_EQ(plain.out, unbase64(embedded_deck(r.out))) << c.args;
  }
  ScratchDir dir;
  const std::string deck = "<HDML VERSION=3.0><DISPLAY>&dol;\x93\xC1</DISPLAY></HDML>";
  write_file(dir.path + "/d.hdml", deck);
  RunResult direct = run_tarnwick("--preview-deck d.hdml", "", &dir);
  EXPECT_EQ(0, direct.status);
  EXPECT_EQ(deck, unbase64(embedded_deck(direct.out)));
  RunResult piped = run_tarnwick("--preview-deck", deck);
  EXPECT_EQ(deck, unbase64(embedded_deck(piped.out)));
}

// Verify the failures: a bad option value is named (status 2, nothing on
// standard output); a page that gives no deck still gets a preview that
// says why, with the same messages and status as without --preview; the
// size warning stays.
TEST(PreviewCli, FailuresAndMessages) {
  const struct {
    const char *args, *err;
  } bad[] = {
      {"--screen=10", "tarnwick: bad value for --screen: '10' (COLUMNSxROWS, each 1 to 999)\n"},
      {"--screen=0x8", "tarnwick: bad value for --screen: '0x8' (COLUMNSxROWS, each 1 to 999)\n"},
      {"--screen=axb", "tarnwick: bad value for --screen: 'axb' (COLUMNSxROWS, each 1 to 999)\n"},
      {"--pictographs=icon", "tarnwick: bad value for --pictographs: 'icon' (text or icons)\n"},
      {"--max-deck=0", "tarnwick: bad value for --max-deck: '0' (a number of bytes, 1 or more)\n"},
      {"--max-deck=12k", "tarnwick: bad value for --max-deck: '12k' (a number of bytes, 1 or more)\n"},
      {"--max-deck=-5", "tarnwick: bad value for --max-deck: '-5' (a number of bytes, 1 or more)\n"},
  };
  for (const auto &c : bad) {
    RunResult r = run_tarnwick(std::string(c.args) + " --preview", "x");
    EXPECT_EQ(2, r.status) << c.args;
    EXPECT_EQ("", r.out) << c.args;
    EXPECT_EQ(std::string(c.err) + "Try 'tarnwick --help' for more information.\n", r.err) << c.args;
  }
  for (const char *page : {"", "<a href=\"x"}) {
    RunResult plain = run_tarnwick("", page);
    RunResult preview = run_tarnwick("--preview", page);
    EXPECT_NE(0, plain.status) << page;
    EXPECT_EQ(plain.status, preview.status) << page;
    EXPECT_EQ(plain.err, preview.err) << page;
    EXPECT_EQ(0u, preview.out.find("<!DOCTYPE html>")) << page;
    EXPECT_NE(std::string::npos, preview.out.find("deck: null,")) << page;
    // Each message of the console is in the page.
    for (size_t at = 0, end; (end = plain.err.find('\n', at)) != std::string::npos; at = end + 1)
      EXPECT_NE(std::string::npos, preview.out.find("\"" + plain.err.substr(at, end - at) + "\"")) << page;
  }
  const std::string big(2000, 'a');
  RunResult large = run_tarnwick("--preview", big);
  EXPECT_EQ(0, large.status);
  EXPECT_EQ("warning: input HTML is over 1500bytes.\n", large.err);
  EXPECT_NE(std::string::npos, large.out.find("messages: [\"warning: input HTML is over 1500bytes.\"]"));
  RunResult missing = run_tarnwick("--preview no-such.html");
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("tarnwick: cannot open no-such.html: No such file or directory\n", missing.err);
}

// Verify --max-deck: the console program warns of a deck over the limit
// only when asked, its deck unchanged; the preview carries the limit, the
// page's source and --base-url.
TEST(PreviewCli, DeckLimitAndBaseUrl) {
  const std::string page_path = shell_quote(std::string(EXAMPLES_DIR) + "/questionnaire.html");
  RunResult plain = run_tarnwick(page_path);
  ASSERT_EQ(0, plain.status);
  const std::string n = std::to_string(plain.out.size());
  ASSERT_GT(plain.out.size(), 1492u);
  const struct {
    std::string args, err;
  } cases[] = {{"", ""},
               {"--max-deck=1000 ", "warning: deck is " + n + " bytes, over the limit of 1000.\n"},
               {"--max-deck=" + std::to_string(plain.out.size() - 1) + " ",
                "warning: deck is " + n + " bytes, over the limit of " + std::to_string(plain.out.size() - 1) + ".\n"},
               {"--max-deck=" + n + " ", ""},
               {"--max-deck=1492 --keep-links ", "warning: deck is " + n + " bytes, over the limit of 1492.\n"}};
  for (const auto &c : cases) {
    RunResult r = run_tarnwick(c.args + page_path);
    EXPECT_EQ(0, r.status) << c.args;
    EXPECT_EQ(c.err, r.err) << c.args;
    EXPECT_EQ(plain.out, r.out) << c.args;
  }
  RunResult preview = run_tarnwick("--preview --max-deck=1000 --base-url=http://enq.example.jp/q/ " + page_path);
  EXPECT_EQ(0, preview.status);
  EXPECT_EQ("", preview.err);
  EXPECT_NE(std::string::npos, preview.out.find("maxDeck: 1000,"));
  EXPECT_NE(std::string::npos, preview.out.find("baseUrl: \"http://enq.example.jp/q/\","));
  EXPECT_NE(std::string::npos, preview.out.find("source: \"" + preview_base64(read_file(std::string(EXAMPLES_DIR) + "/questionnaire.html").data(),
                                                                           read_file(std::string(EXAMPLES_DIR) + "/questionnaire.html").size()) + "\""));
  RunResult defaults = run_tarnwick("--preview " + page_path);
  EXPECT_NE(std::string::npos, defaults.out.find("maxDeck: 1492,"));
  EXPECT_NE(std::string::npos, defaults.out.find("baseUrl: \"\","));
}

// Verify --images: each SRC of the deck once, resolved against the page's
// folder as tarnwick-site resolves it (a leading '/' from the top, the
// --base-url's host as the site's own, another host not), then looked up by
// its last part in the page's folder and at the top (said so); a .bmp also
// as what it was converted from; a BMP as it is, an image that needs the
// transcoder named when the build has none, a missing one named.
TEST(PreviewImages, ResolvedAgainstThePagesFolder) {
  ScratchDir dir;
  ASSERT_EQ(0, system(("mkdir -p " + shell_quote(dir.path + "/img") + " " + shell_quote(dir.path + "/shop/new")).c_str()));
  write_file(dir.path + "/img/a.bmp", "BM-bitmap");
  write_file(dir.path + "/b.png", "\x89PNG-data");
  write_file(dir.path + "/img/c.gif", "GIF89a-data");
  write_file(dir.path + "/shop/d.bmp", "BM-shop");
  const std::string none = "this build has no image transcoder";
  preview_link_rules own;
  own.hosts.push_back("m.ex.jp");
  const struct {
    const char *page_dir;
    const preview_link_rules *rules;
    const char *src, *bmp;
    std::string note;
  } cases[] = {
      {"", nullptr, "img/a.bmp", "BM-bitmap", "img/a.bmp, a BMP as it is"},
      {"shop", nullptr, "../img/a.bmp", "BM-bitmap", "img/a.bmp, a BMP as it is"},
      {"shop/new", nullptr, "../../img/c.bmp?v=1", "", "img/c.gif: " + none},
      {"shop/new", nullptr, "/img/a.bmp", "BM-bitmap", "img/a.bmp, a BMP as it is"},
      {"shop", nullptr, "d.bmp", "BM-shop", "shop/d.bmp, a BMP as it is"},
      {"", nullptr, "shop/d.bmp", "BM-shop", "shop/d.bmp, a BMP as it is"},
      {"shop", &own, "http://m.ex.jp/img/a.bmp", "BM-bitmap", "img/a.bmp, a BMP as it is"},
      {"shop", &own, "HTTP://M.EX.JP:8080/shop/d.bmp", "BM-shop", "shop/d.bmp, a BMP as it is"},
      // Not where the link leads: by its last part, in the page's folder
      // first, and said so.
      {"shop", nullptr, "../nothere/d.bmp", "BM-shop", "shop/d.bmp (by its name: nothere/d.bmp is not there), a BMP as it is"},
      {"", nullptr, "/x/b.png", "", "b.png (by its name: x/b.png is not there): " + none},
      {"shop", nullptr, "http://h.jp/shop/d.bmp", "BM-shop", "shop/d.bmp (by its name), a BMP as it is"},
      {"shop", &own, "http://h.jp/img/a.bmp", "", "not in " + dir.path},
      {"", nullptr, "none.bmp", "", "none.bmp is not in " + dir.path},
      {"", nullptr, "../img/a.bmp", "", "not in " + dir.path + ": it climbs above its top (the page's file in " +
                                           dir.path + ", or --base-url, gives the page's folder)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.page_dir) + " " + c.src);
    const std::string deck = std::string("<DISPLAY><img src='") + c.src + "' alt='A'><img icon=\"44\"></DISPLAY>";
    std::vector<preview_image> found =
        preview_find_images(deck, dir.path.c_str(), nullptr, c.page_dir, c.rules ? *c.rules : preview_link_rules());
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(c.src, found[0].src);
    EXPECT_EQ(c.bmp, found[0].bmp);
    EXPECT_EQ(c.note, found[0].note);
  }
  // Each SRC once, in the deck's order.
  std::vector<preview_image> twice =
      preview_find_images("<img src='img/a.bmp'><IMG SRC=\"/b.png\"><img src='img/a.bmp'>", dir.path.c_str(), nullptr);
  ASSERT_EQ(2u, twice.size());
  EXPECT_EQ("img/a.bmp", twice[0].src);
  EXPECT_EQ("/b.png", twice[1].src);
}

// Verify the page's folder: where its file lies in the folder, and the
// folder and host --base-url gives.
TEST(PreviewImages, ThePagesPlace) {
  ScratchDir dir;
  const struct {
    std::string top, page;
    bool inside;
    const char *folder;
  } files[] = {{dir.path, dir.path + "/shop/item.html", true, "shop"},
               {dir.path + "/", dir.path + "/./a/b/../c/p.html", true, "a/c"},
               {dir.path, dir.path + "/index.html", true, ""},
               {dir.path + "/shop", dir.path + "/shopping/p.html", false, ""},
               {dir.path, "/elsewhere/p.html", false, ""}};
  for (const auto &f : files) {
    std::string folder = "(unset)";
    EXPECT_EQ(f.inside, preview_page_folder(f.top, f.page, &folder)) << f.page;
    if (f.inside) {
      EXPECT_EQ(f.folder, folder) << f.page;
    }
  }
  const struct {
    const char *url, *folder, *host;
  } urls[] = {{"http://m.ex.jp/shop/item.html?id=1", "shop", "m.ex.jp"},
              {"http://M.EX.JP:8080/", "", "m.ex.jp:8080"},
              {"http://user@m.ex.jp/a/b/", "a/b", "m.ex.jp"},
              {"http://m.ex.jp", "", "m.ex.jp"},
              {"", "", nullptr}};
  for (const auto &u : urls) {
    std::string folder = "(unset)";
    preview_link_rules rules;
    preview_base_place(u.url, &folder, &rules);
    EXPECT_EQ(u.folder, folder) << u.url;
    if (u.host) EXPECT_EQ(std::vector<std::string>{u.host}, rules.hosts) << u.url;
    else EXPECT_TRUE(rules.hosts.empty()) << u.url;
  }
}

// A twin as tarnwick-site leaves it: its manifest and files.
void make_twin(const std::string &dst) {
  ASSERT_EQ(0, system(("mkdir -p " + shell_quote(dst + "/.tarnwick") + " " + shell_quote(dst + "/shop") + " " +
                       shell_quote(dst + "/img") + " " + shell_quote(dst + "/docs")).c_str()));
  write_file(dst + "/.tarnwick/tarnwick-manifest",
             "tarnwick-site manifest 1\noptions\tlinks=1\n"
             "file\tpage\tindex.html\tindex.hdml\t10\t\n"
             "file\tpage\tshop/index.html\tshop/index.hdml\t10\t\n"
             "file\tpage\tshop/item.html\tshop/item.hdml\t10\t\n"
             "file\timage\timg/a.gif\timg/a.bmp\t9\t\n");
  for (const char *deck : {"/index.hdml", "/shop/index.hdml", "/shop/item.hdml"}) write_file(dst + deck, "<HDML>");
  write_file(dst + "/img/a.bmp", "BM-bitmap");
  write_file(dst + "/img/p.png", "\x89PNG-data");
  write_file(dst + "/img/photo.jpg", "BM-photo");  // tarnwick-site's JPEG keeps its name
  write_file(dst + "/docs/a.pdf", "%PDF");
  write_file(dst + "/shop/copied.HTML", "<html>");
}

// Verify --twin: the page's place from the twin's manifest, and each link
// and image of the deck as the twin serves it, in the classes and words of
// tarnwick-site's report.
TEST(PreviewTwin, LinksAndImagesAsTheTwinServesThem) {
  ScratchDir dir;
  const std::string dst = dir.path + "/dst";
  make_twin(dst);
  const struct {
    std::string page;
    bool found;
    const char *rel;
  } pages[] = {{"/x/src/shop/item.html", true, "shop/item.html"},
               {"/x/src/shop/index.html", true, "shop/index.html"},
               {"/x/src/./index.html", true, "index.html"},
               {"/x/src/shop/other.html", false, ""},
               {"/x/src/myshop/item.html", false, ""}};
  for (const auto &p : pages) {
    std::string rel;
    EXPECT_EQ(p.found, preview_twin_page(dst, p.page, &rel)) << p.page;
    EXPECT_EQ(p.rel, rel) << p.page;
  }
  std::string rel;
  EXPECT_FALSE(preview_twin_page(dir.path, "/x/src/index.html", &rel)) << "no manifest";

  preview_link_rules rules;
  rules.hosts.push_back("m.ex.jp");
  const struct {
    const char *link, *what, *why;
  } links[] = {
      {"../index.hdml", "deck", ""},
      {"./", "deck", ""},
      {"http://m.ex.jp/shop/item.hdml?id=2", "deck", ""},
      {"../docs/", "folder-without-index",
       "docs is a folder without an index deck (index.hdml or index.hdm): the server answers 403 Forbidden"},
      {"../docs/a.pdf", "file-a-handset-cannot-show", "docs/a.pdf is a PDF document: a handset cannot show it"},
      {"../img/photo.jpg", "file-a-handset-cannot-show",
       "img/photo.jpg is an image: a handset shows images only inside a deck, not as a link's target"},
      {"copied.HTML", "file-a-handset-cannot-show",
       "shop/copied.HTML is an HTML page that was copied, not converted (only names ending in .html or .htm in "
       "small letters are): a handset cannot show it"},
      {"gone.hdml", "missing",
       "the twin has no shop/gone.hdml: the server answers 404 (tarnwick-site makes it when SRC has its page, "
       "image or file)"},
      {"cart.php?x=1", "dynamic",
       "shop/cart.php is a program of the origin: it answers with its i-mode HTML, which a handset cannot show, "
       "unless it answers HDML handsets with decks"},
      {"../../up.hdml", "above-the-top", "../../up.hdml climbs above the site's top folder"},
      {"http://other.ex.jp/", "external", ""},
      {"mailto:a@ex.jp", "external", ""},
  };
  std::string deck = "<HDML><DISPLAY><A TASK=GO DEST='#top'>t</A><A TASK=GO DEST='../index.hdml'>t</A>";
  for (const auto &l : links) deck += std::string("<A TASK=GO DEST=\"") + l.link + "\">x</A>";
  deck += "<IMG SRC='../img/a.bmp'><IMG SRC=\"/img/photo.jpg\"><IMG SRC='../img/p.png'><IMG SRC='../img/'>"
          "<IMG SRC='../img/none.bmp'><IMG SRC='http://other.ex.jp/i.bmp'></DISPLAY></HDML>";
  std::vector<preview_twin_link> got = preview_twin_links(deck, dst, "shop", rules);
  const size_t n = sizeof links / sizeof links[0];
  ASSERT_EQ(n + 6, got.size()) << "each link once, none for #top";
  for (size_t i = 0; i < n; i++) {
    EXPECT_EQ(links[i].link, got[i].link);
    EXPECT_EQ(links[i].what, got[i].what) << links[i].link;
    EXPECT_EQ(links[i].why, got[i].why) << links[i].link;
    EXPECT_FALSE(got[i].image) << links[i].link;
  }
  const struct {
    const char *src, *what, *bmp, *note;
  } images[] = {
      {"../img/a.bmp", "image", "BM-bitmap", "img/a.bmp in the twin"},
      {"/img/photo.jpg", "image", "BM-photo", "img/photo.jpg in the twin"},
      {"../img/p.png", "not-an-image", "", "img/p.png is not a BMP: a handset cannot show it"},
      {"../img/", "not-an-image", "", "img is a folder, not an image"},
      {"../img/none.bmp", "missing", "", "the twin has no img/none.bmp: the server answers 404 (tarnwick-site makes "
                                         "it when SRC has its page, image or file)"},
      {"http://other.ex.jp/i.bmp", "external", "", "on another host: not in the twin"},
  };
  for (size_t i = 0; i < 6; i++) {
    EXPECT_EQ(images[i].src, got[n + i].link);
    EXPECT_EQ(images[i].what, got[n + i].what) << images[i].src;
    EXPECT_TRUE(got[n + i].image) << images[i].src;
  }
  std::vector<preview_image> pictures = preview_twin_images(deck, dst, "shop", rules);
  ASSERT_EQ(6u, pictures.size());
  for (size_t i = 0; i < 6; i++) {
    EXPECT_EQ(images[i].src, pictures[i].src);
    EXPECT_EQ(images[i].bmp, pictures[i].bmp) << images[i].src;
    EXPECT_EQ(images[i].note, pictures[i].note) << images[i].src;
  }
}

// Verify the page's place for --images and --twin: from its file, else
// from --base-url, with the base URL's host and, when its folder ends with
// the page's, the path the site is served under.
TEST(PreviewTwin, ThePagesPlaceAndTheSitesPath) {
  ScratchDir dir;
  const std::string dst = dir.path + "/dst";
  make_twin(dst);
  const std::string in_src = dir.path + "/src/shop/item.html", top_page = dir.path + "/src/index.html";
  const struct {
    std::string top;
    bool twin;
    const char *file, *base;
    const char *dir, *rel, *sub, *host;
  } cases[] = {
      {dst, true, in_src.c_str(), "", "shop", "shop/item.html", "/", nullptr},
      {dst, true, in_src.c_str(), "http://m.ex.jp/shop/item.html", "shop", "shop/item.html", "/", "m.ex.jp"},
      {dst, true, in_src.c_str(), "http://m.ex.jp/m/shop/item.hdml", "shop", "shop/item.html", "/m/", "m.ex.jp"},
      {dst, true, top_page.c_str(), "http://m.ex.jp/a/b/", "", "index.html", "/a/b/", "m.ex.jp"},
      {dst, true, in_src.c_str(), "http://m.ex.jp/other/item.html", "shop", "shop/item.html", "/", "m.ex.jp"},
      {dst, true, in_src.c_str(), "http://m.ex.jp/myshop/item.html", "shop", "shop/item.html", "/", "m.ex.jp"},
      {dst, true, "/elsewhere/p.html", "http://m.ex.jp/m/shop/p.html", "m/shop", "", "/", "m.ex.jp"},
      {dst, true, "-", "http://m.ex.jp/shop/p.html", "shop", "", "/", "m.ex.jp"},
      {dst, true, nullptr, "", "", "", "/", nullptr},
      {dir.path + "/src", false, in_src.c_str(), "http://m.ex.jp/m/shop/item.html", "shop", "", "/m/", "m.ex.jp"},
      {dir.path + "/src", false, "/elsewhere/p.html", "", "", "", "/", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file ? c.file : "(stdin)") + " " + c.base);
    std::string page_dir = "(unset)", page_rel = "(unset)";
    preview_link_rules rules;
    preview_place(c.top, c.twin, c.file, c.base, &page_dir, &page_rel, &rules);
    EXPECT_EQ(c.dir, page_dir);
    EXPECT_EQ(c.rel, page_rel);
    EXPECT_EQ(c.sub, rules.sub_path);
    EXPECT_EQ(c.host ? std::vector<std::string>{c.host} : std::vector<std::string>{}, rules.hosts);
  }
  // Under the sub-path, an absolute link must name it.
  preview_link_rules sub;
  sub.sub_path = "/m/";
  std::vector<preview_twin_link> got =
      preview_twin_links("<IMG SRC='/m/img/a.bmp'><A DEST='/shop/item.hdml'>x</A>", dst, "shop", sub);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("image", got[0].what);
  EXPECT_EQ("outside-the-sub-path", got[1].what);
  EXPECT_EQ("/shop/item.hdml is an absolute link outside /m/, the path the twin is served under: a handset leaves "
            "the twin",
            got[1].why);
}

// Verify tarnwick --preview --twin=DST: the page's place found from its
// file, the twin's answers in the page and its broken links with the
// messages; standard error and the deck without --preview as before.
TEST(PreviewTwin, ConsoleProgram) {
  ScratchDir dir;
  const std::string dst = dir.path + "/dst";
  make_twin(dst);
  ASSERT_EQ(0, system(("mkdir -p " + shell_quote(dir.path + "/src/shop")).c_str()));
  const std::string page = dir.path + "/src/shop/item.html";
  write_file(page, "<html><body><a href=\"../index.html\">top</a><a href=\"gone.html\">gone</a>"
                   "<img src=\"../img/a.gif\"></body></html>");
  RunResult plain = run_tarnwick(shell_quote(page));
  RunResult twin_plain = run_tarnwick("--twin=" + shell_quote(dst) + " " + shell_quote(page));
  EXPECT_EQ(plain.out, twin_plain.out);
  EXPECT_EQ(plain.err, twin_plain.err);
  RunResult preview = run_tarnwick("--preview --twin=" + shell_quote(dst) + " " + shell_quote(page));
  RunResult no_twin = run_tarnwick("--preview " + shell_quote(page));
  EXPECT_EQ(0, preview.status);
  EXPECT_EQ(no_twin.err, preview.err);
  EXPECT_NE(std::string::npos, preview.out.find("twin: {dst: " + preview_js_bytes(dst) + ", page: \"shop/item.html\", links: ["));
  EXPECT_NE(std::string::npos, preview.out.find("[\"../index.hdml\", \"deck\", \"\", 0]"));
  EXPECT_NE(std::string::npos, preview.out.find("[\"../img/a.bmp\", \"" + preview_base64("BM-bitmap", 9) + "\", \"img/a.bmp in the twin\"]"));
  EXPECT_NE(std::string::npos, preview.out.find(preview_js_bytes("broken link gone.hdml: the twin has no shop/gone.hdml: the server answers 404")
                                                    .substr(0, 60)));
  EXPECT_EQ(std::string::npos, no_twin.out.find("twin: {"));
  // Read from standard input, the page's place comes from --base-url.
  RunResult piped = run_tarnwick("--preview --twin=" + shell_quote(dst) + " --base-url=http://m.ex.jp/shop/item.html",
                                 read_file(page));
  EXPECT_NE(std::string::npos, piped.out.find("page: null, links: [[\"../index.hdml\", \"deck\", \"\", 0]"));
  EXPECT_NE(std::string::npos, piped.out.find("img/a.bmp in the twin"));
}

// Verify the JavaScript string of bytes: printable ASCII stays, the rest and
// what could end the script or the string become \xHH.
TEST(Preview, JsBytes) {
  const struct {
    std::string in, out;
  } cases[] = {{"", "\"\""}, {"line 3: syntax error", "\"line 3: syntax error\""},
               {"</script>", "\"\\x3c/script\\x3e\""}, {"a\"b'c\\&", "\"a\\x22b\\x27c\\x5c\\x26\""},
               {std::string("\x93\xC1\n", 3), "\"\\x93\\xc1\\x0a\""}};
  for (const auto &c : cases) EXPECT_EQ(c.out, preview_js_bytes(c.in)) << c.in;
}

// Verify that --help lists the preview options.
TEST(PreviewCli, HelpListsThePreviewOptions) {
  RunResult help = run_tarnwick("--help");
  for (const char *line : {"  --preview ", "  --preview-deck ", "  --screen=COLSxROWS ", "  --max-deck=BYTES ", "  --base-url=URL ", "  --images=DIR ", "  --twin=DST "})
    EXPECT_NE(std::string::npos, help.out.find(line)) << line;
}

// One conversion into memory: the deck, the messages, the status; with
// origins, where the pieces came from.
struct converted {
  std::string deck;
  std::vector<std::string> messages;
  int status;
};
converted convert(const std::string &page, tarnwick::piece_origins *origins) {
  converted out;
  tarnwick::conversion cv;
  cv.message = [](void *to, const char *text) { static_cast<std::vector<std::string> *>(to)->push_back(text); };
  cv.message_context = &out.messages;
  cv.origins = origins;
  tarnwick::sink_to_memory(cv, &out.deck);
  out.status = tarnwick::run_conversion(cv, page.data(), page.size());
  return out;
}

int lines_of(const std::string &s) { return 1 + (int)std::count(s.begin(), s.end(), '\n'); }

// Verify that recording where the pieces came from changes no byte of any
// test page's deck, messages or status, and that every pair it gives names
// a line of the deck and a line of the page.
TEST(PreviewOrigins, RecordingChangesNothing) {
  glob_t found;
  ASSERT_EQ(0, glob((std::string(PAGES_DIR) + "/*.html").c_str(), 0, nullptr, &found));
  size_t mapped = 0;
  for (size_t i = 0; i < found.gl_pathc; i++) {
    const std::string page = read_file(found.gl_pathv[i]);
    tarnwick::piece_origins origins;
    converted plain = convert(page, nullptr), recorded = convert(page, &origins);
    EXPECT_EQ(plain.deck, recorded.deck) << found.gl_pathv[i];
    EXPECT_EQ(plain.messages, recorded.messages) << found.gl_pathv[i];
    EXPECT_EQ(plain.status, recorded.status) << found.gl_pathv[i];
    for (const auto &pair : tarnwick::deck_line_origins(origins, recorded.deck)) {
      EXPECT_GE(pair.first, 1) << found.gl_pathv[i];
      EXPECT_LE(pair.first, lines_of(recorded.deck)) << found.gl_pathv[i];
      EXPECT_GE(pair.second, 1) << found.gl_pathv[i];
      EXPECT_LE(pair.second, lines_of(page)) << found.gl_pathv[i];
      mapped++;
    }
  }
  EXPECT_GT(found.gl_pathc, 20u);
  EXPECT_GT(mapped, found.gl_pathc);
  globfree(&found);
}

// Verify that a deck line made from one page line maps to that line: text,
// a link, a form's text field (its link, and its value in the init card).
TEST(PreviewOrigins, DeckLinesComeFromTheirPageLines) {
  const std::string page =
      "<html><body>\n"
      "first<br>\n"
      "<a href=\"x.html\">link</a><br>\n"
      "<form action=\"f.cgi\">\n"
      "<input type=\"text\" name=\"q\" value=\"abc\">\n"
      "</form></body></html>\n";
  tarnwick::piece_origins origins;
  converted c = convert(page, &origins);
  ASSERT_EQ(0, c.status);
  auto map = tarnwick::deck_line_origins(origins, c.deck);
  auto deck_line = [&](const std::string &needle) {
    size_t at = c.deck.find(needle);
    return at == std::string::npos ? -1 : (int)std::count(c.deck.begin(), c.deck.begin() + at, '\n') + 1;
  };
  auto pages_of = [&](int line) {
    std::vector<int> out;
    for (const auto &p : map)
      if (p.first == line) out.push_back(p.second);
    return out;
  };
  const struct {
    const char *needle;
    int page_line;
  } cases[] = {{"first", 2}, {"x.hdml", 3}, {"v1=abc", 5}, {"RECEIVE='v1'", 5}};
  for (const auto &k : cases) {
    std::vector<int> lines = pages_of(deck_line(k.needle));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), k.page_line)) << k.needle << "\n" << c.deck;
  }
}

}  // namespace

// Verify the warnings of what a deck lost of its page without a converter's
// message, and that the preview shows them while the console program's
// standard error keeps only the converter's messages.
TEST(PreviewLost, WarningsOfWhatTheDeckLost) {
  const struct {
    const char *page, *deck;
    std::vector<std::string> warnings;
  } cases[] = {
      {"<a href=\"a.html\" accesskey=\"1\">a</a>", "<a task=gosub accesskey='1' dest='a.hdml'>a</a>",
       {}},
      {"<a href=\"#top\">up</a><a href='#top'>up</a><a href=\"#m\">m</a><a href=\"#\">x</a>",
       "up up m x",
       {"in-page links dropped: 2 (#top, #m); HDML cannot jump within a card, so their text "
        "stays without a link"}},
      {"<a href=#a1 accesskey=1>1</a><a href=#a2>2</a><a href=#a3>3</a><a href=#a4>4</a>", "",
       {"in-page links dropped: 4 (#a1, #a2, #a3, ...); HDML cannot jump within a card, so "
        "their text stays without a link",
        "access key 1 dropped with its in-page link (#a1)"}},
      {"<A HREF=\"n.html\" ACCESSKEY=\"*\">n</A><a href=\"p.html\" accesskey=\"#\">p</a>",
       "<a task=gosub dest='n.hdml'>n</a><a task=gosub dest='p.hdml'>p</a>",
       {"access key * dropped: an HDML link takes only the keys 0 to 9",
        "access key # dropped: an HDML link takes only the keys 0 to 9"}},
      {"<a href=\"a.html\" accesskey=\"2\">a</a><a href=\"b.html\" accesskey=\"2\">b</a>",
       "<a task=gosub accesskey='2' dest='a.hdml'>a</a><a task=gosub accesskey='2' dest='b.hdml'>b</a>",
       {"access key 2 is on 2 links: the key follows only one of them"}},
      {"<form action=\"s.cgi\" utn><input name=q></form>",
       "<A TASK=GOSUB DEST='s.cgi?uid=NULLGWDOCOMO'>go</A>",
       {"utn dropped: a handset sends no terminal ID with the request",
        "a link carries docomo's NULLGWDOCOMO placeholder, which only docomo's gateway fills "
        "in: the server gets it as written (s.cgi?uid=NULLGWDOCOMO)"}},
      {"<!-- <a href=\"#hidden\" accesskey=\"*\"> -->", "", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(c.warnings, preview_lost_warnings(c.page, c.deck)) << c.page;

  const std::string page = "<html><body><a href=\"#top\">up</a> "
                           "<a href=\"n.html\" accesskey=\"*\">n</a></body></html>";
  RunResult plain = run_tarnwick("", page);
  RunResult preview = run_tarnwick("--preview", page);
  EXPECT_EQ(0, preview.status);
  EXPECT_EQ("", plain.err);
  EXPECT_EQ("", preview.err);
  for (const std::string &w : preview_lost_warnings(page, plain.out))
    EXPECT_NE(std::string::npos, preview.out.find(preview_js_bytes(w))) << w;
  EXPECT_EQ(2u, preview_lost_warnings(page, plain.out).size());
}

namespace {

// Each part the page embeds, in order: its base64 deck and its URL.
std::vector<std::pair<std::string, std::string>> embedded_parts(const std::string &page) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = page.find("parts: [");
  if (at == std::string::npos) return out;
  for (at = page.find("{deck: \"", at); at != std::string::npos; at = page.find("{deck: \"", at)) {
    at += 8;
    std::string deck = page.substr(at, page.find('"', at) - at);
    size_t u = page.find("url: \"", at) + 6;
    out.emplace_back(unbase64(deck), page.substr(u, page.find('"', u) - u));
  }
  return out;
}

// A page whose deck is some 2,500 bytes: links, a line each.
std::string long_page() {
  std::string page = "<html><body>";
  for (int i = 1; i <= 60; i++) page += "<a href=\"p" + std::to_string(i) + ".html\">link " + std::to_string(i) + "</a><br>\n";
  return page + "<img src=\"last.bmp\" alt=\"end\"></body></html>";
}

}  // namespace

// Verify why a deck is big as the page carries it: the bytes by kind and
// the largest items with their spans, measured on the deck the page plays.
TEST(Preview, SizesOfTheDeckGoIntoThePage) {
  const std::string deck = "<HDML VERSION=3.0><DISPLAY><A TASK=GO DEST='x'>x</A></DISPLAY></HDML>";
  EXPECT_EQ("{kinds: [[\"cards\", 1, 44], [\"choice lists\", 0, 0], [\"forms\", 0, 0], [\"links\", 1, 20]], "
            "cards: [[\"\", 44]], largest: [[\"link 1 (x) 20 bytes\", [[27,47]]]]}",
            preview_sizes_js(deck));
  std::string page = preview_page(deck.data(), deck.size(), 10, 10);
  EXPECT_NE(std::string::npos, page.find(",\n  sizes: " + preview_sizes_js(deck) + ",\n"));
  EXPECT_EQ(std::string::npos, page.find("parts: ["));
  // A label in Shift_JIS stays as its bytes, escaped for the script.
  const std::string sjis = "<HDML VERSION=3.0><DISPLAY><A TASK=GO DEST='x'>\x8e\x9f</A></DISPLAY></HDML>";
  EXPECT_NE(std::string::npos, preview_sizes_js(sjis).find("[\"link 1 (\\x8e\\x9f) 20 bytes\", [[27,47]]]"));
  // Every card by its name, a choice card too.
  const std::string two = "<HDML VERSION=3.0><DISPLAY NAME=a>x</DISPLAY>\r\n<CHOICE NAME='b'><CE TASK=RETURN>y</CHOICE></HDML>";
  EXPECT_NE(std::string::npos, preview_sizes_js(two).find("cards: [[\"a\", 27], [\"b\", 43]]"));
  EXPECT_EQ(std::string::npos, preview_page(nullptr, 0, 10, 10).find("\n  sizes: "));
}

// Verify the part URLs as the next-part links name them.
TEST(Preview, PartUrls) {
  const struct {
    const char *tmpl;
    int n;
    const char *url;
  } cases[] = {{"?tarnwick-part=%d", 2, "?tarnwick-part=2"},
               {"page-%d.hdml", 12, "page-12.hdml"},
               {"/p?x=%%41&n=%d", 3, "/p?x=%41&n=3"},
               {"a b'%d\x82\xa0", 1, "a%20b%271%82%A0"}};
  for (const auto &c : cases) EXPECT_EQ(c.url, preview_part_url(c.tmpl, c.n)) << c.tmpl;
}

// Verify --preview --split: the page holds every part the console program
// writes, each with the URL its next-part link asks for, and opens at
// --part; without --split it holds none.
TEST(PreviewCli, SplitPreviewHoldsEveryPart) {
  ScratchDir dir;
  write_file(dir.path + "/long.html", long_page());
  RunResult first = run_tarnwick("--split long.html", "", &dir);
  ASSERT_EQ(0, first.status);
  int parts = 0;
  ASSERT_EQ(1, sscanf(first.err.c_str() + first.err.find("tarnwick: part 1 of "), "tarnwick: part 1 of %d", &parts));
  ASSERT_GE(parts, 2);
  const struct {
    std::string args, url;
    int part;
  } cases[] = {{"--split", "?tarnwick-part=", 1},
               {"--part=2", "?tarnwick-part=", 2},
               {"--split --max-deck=1000 --part-url=long-%d.hdml", "long-", 1}};
  for (const auto &c : cases) {
    RunResult r = run_tarnwick("--preview " + c.args + " long.html", "", &dir);
    EXPECT_EQ(0, r.status) << c.args;
    std::vector<std::pair<std::string, std::string>> got = embedded_parts(r.out);
    RunResult count = run_tarnwick(c.args + " long.html", "", &dir);
    int n = 0;
    ASSERT_EQ(1, sscanf(count.err.c_str() + count.err.find("tarnwick: part "), "tarnwick: part %*d of %d", &n)) << c.args;
    ASSERT_EQ((size_t)n, got.size()) << c.args;
    for (int p = 1; p <= n; p++) {
      std::string args = c.args;
      RunResult one = run_tarnwick(args + " --part=" + std::to_string(p) + " long.html", "", &dir);
      EXPECT_EQ(one.out, got[p - 1].first) << c.args << " part " << p;
      EXPECT_EQ(c.url + std::to_string(p) + (c.url == "long-" ? ".hdml" : ""), got[p - 1].second) << c.args;
      // The next-part link of each part but the last asks for the next.
      if (p < n) {
        EXPECT_NE(std::string::npos, one.out.find("DEST='" + c.url + std::to_string(p + 1))) << c.args;
      }
    }
    EXPECT_NE(std::string::npos, r.out.find(",\n  part: " + std::to_string(c.part) + ",\n")) << c.args;
    EXPECT_EQ(got[c.part - 1].first, unbase64(embedded_deck(r.out))) << c.args;
    EXPECT_NE(std::string::npos, r.out.find("sizes: " + preview_sizes_js(got[0].first) + "}")) << c.args;
  }
  // --images: the images of every part, the last part's too.
  write_file(dir.path + "/last.bmp", "BM");
  RunResult images = run_tarnwick("--preview --split --images=. long.html", "", &dir);
  EXPECT_EQ(std::string::npos, embedded_parts(images.out)[0].first.find("last.bmp"));
  EXPECT_NE(std::string::npos, images.out.find("[\"last.bmp\", \"" + preview_base64("BM", 2) + "\""));
  RunResult whole = run_tarnwick("--preview long.html", "", &dir);
  EXPECT_EQ(std::string::npos, whole.out.find("parts: ["));
  EXPECT_EQ(std::string::npos, whole.out.find("\n  part: "));
  RunResult plain = run_tarnwick("long.html", "", &dir);
  EXPECT_EQ(plain.out, unbase64(embedded_deck(whole.out)));
  EXPECT_NE(std::string::npos, whole.out.find("sizes: " + preview_sizes_js(plain.out) + ",\n"));
}
