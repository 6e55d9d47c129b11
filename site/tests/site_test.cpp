// SPDX-License-Identifier: Apache-2.0
// tarnwick-site's rules: the name each file gets in DST, and which links of
// a page or deck name files of the site.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "site.h"
#include "splitter.h"

using namespace tarnwick_site;

// The two option sets differ in one switch, so the pair of img/logo.gif rows shows that switch
// alone turning .gif into .bmp. The extension tests are case-sensitive for pages and for the
// renaming: UPPER.HTML is copied, and img/LOGO.GIF is still an image but keeps its name.
TEST(SiteNames, EachFileGetsTheNameTheDecksLinkItBy) {
  tarnwick_options on, keep_gif;
  tarnwick_options_init(&on);
  tarnwick_options_init(&keep_gif);
  keep_gif.img_src_gif2bmp = 0;
  struct {
    const char *rel;
    const tarnwick_options *o;
    file_kind kind;
    // Compared through generic_string(), so it is written with '/' whatever separator the platform
    // uses.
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
    // kind_of answers twice in one call: the kind as its return value and the name in DST through
    // the pointer. Both are checked, since a .gif is an image in either option set and only its
    // name tells them apart.
    EXPECT_EQ(kind_of(c.rel, *c.o, &out), c.kind) << c.rel;
    EXPECT_EQ(out.generic_string(), c.out) << c.rel;
  }
}

// Each row runs one link through resolve_link with one of three rule sets: the defaults, two own
// hosts, or a sub-path. Relative links are joined to dir first, so "../up.hdml" in "d/e" gives
// "d/up.hdml", while "../../out.hdml" in "d" climbs past the top.
TEST(SiteLinks, WhereALinkLeads) {
  link_rules top, hosts, sub;
  hosts.hosts = {"www.ex.jp", "m.ex.jp:8080"};
  // The prefix is taken off as a whole path segment: "/m/news/a.hdml" becomes "news/a.hdml" and
  // "/m" the top folder, but "/mm/a.hdml" lies outside.
  sub.sub_path = "/m/";
  struct {
    const char *value;
    const char *dir;
    const link_rules *rules;
    link_place place;
    // Empty for a link to the page itself or to another host. For a link above the top or off the
    // sub-path it still holds what was left of the path, such as "out.hdml".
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
    // Declared without a value, so resolve_link has to set it for each kind of link, external ones
    // included, before it is compared below.
    bool folder;
    EXPECT_EQ(resolve_link(c.value, c.dir, *c.rules, &path, &folder), c.place) << c.value;
    EXPECT_EQ(path, c.path) << c.value;
    EXPECT_EQ(folder, c.folder) << c.value;
  }
}

// The rows fix what counts as a link: tag and attribute names in either case, values in single,
// double or no quotes. An HREF, an IMG with only an ICON, and whatever stands inside an HTML
// comment yield nothing. The order is the deck's, with an ACTION's DEST before its NEXT as written
// there.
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
    // Flattened to pairs so that one EXPECT_EQ compares number, order and values together.
    for (const deck_link &l : deck_links(c.deck)) got.emplace_back(l.value, l.image);
    EXPECT_EQ(got, c.links) << c.deck;
  }
}

// A path is dynamic by its extension, in either case, or by a folder named exactly cgi-bin, which
// wins even for a .txt file; cgi-binder does not count. For the type only a dot inside the last
// name matters: neither the leading dot of .profile nor the one in dir.v2/file makes an extension.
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

// The rows follow the order in which readable tries encodings: strict UTF-8 first, then CP932,
// then one U+FFFD for each byte that fits neither. Strictness matters for \xC0\xAF: a lenient
// decoder would make it '/', but here it falls through to two half-width kana.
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

// --- Split pages (--split) ----------------------------------------------------

TEST(SiteSplit, PartsAreNamedBesideTheirDeckAndLinkedByTheirFileName) {
  struct {
    const char *deck;
    int n;
    // The name is a path from DST's top, the template a bare file name: "news/today-12.hdm"
    // against "today-%d.hdm". The number goes before the last extension, so "v1.2.hdml" gives
    // "v1.2-2.hdml".
    const char *name, *url;  // part n's file; the template of the next-part links
  } cases[] = {
      {"page.hdml", 2, "page-2.hdml", "page-%d.hdml"},
      {"news/today.hdm", 12, "news/today-12.hdm", "today-%d.hdm"},
      {"a/index.hdml", 3, "a/index-3.hdml", "index-%d.hdml"},
      {"page-2.hdml", 2, "page-2-2.hdml", "page-2-%d.hdml"},
      {"v1.2.hdml", 2, "v1.2-2.hdml", "v1.2-%d.hdml"},
      {".hdml", 2, "-2.hdml", "-%d.hdml"},
      // Bytes a URL path may not hold as they are: %XX, the '%' doubled.
      {"my page.hdml", 2, "my page-2.hdml", "my%%20page-%d.hdml"},
      {"100%.hdml", 2, "100%-2.hdml", "100%%25-%d.hdml"},
      {"q?x#y.hdml", 2, "q?x#y-2.hdml", "q%%3Fx%%23y-%d.hdml"},
      {"c:d.hdml", 2, "c:d-2.hdml", "c%%3Ad-%d.hdml"},  // not read as a scheme
      {"\x8d\xa1\x93\xfa.hdml", 2, "\x8d\xa1\x93\xfa-2.hdml", "%%8D%%A1%%93%%FA-%d.hdml"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(part_name(c.deck, c.n).generic_string(), c.name) << c.deck;
    // The template takes no part number, so one string serves the whole chain.
    EXPECT_EQ(part_url_template(c.deck), c.url) << c.deck;
    // The URL names the file, as the link check resolves it.
    std::string url = c.url, path;
    // Expands the template by hand as a printf-style format would: first the number for %d, then
    // each %% to a single percent sign. "100%%25-%d.hdml" with 2 becomes "100%25-2.hdml", which
    // resolve_link decodes to the file name "100%-2.hdml".
    url.replace(url.find("-%d"), 3, "-" + std::to_string(c.n));
    // Erasing one sign of a pair leaves a '%' followed by two hex digits, so it cannot pair up
    // again and the loop ends.
    for (size_t i; (i = url.find("%%")) != std::string::npos;) url.erase(i, 1);
    bool folder;
    // The template is relative to the deck's own folder, so the link has to be resolved from
    // there; from the top, "today-12.hdm" would lose its "news/".
    fs::path dir = fs::path(c.deck).parent_path();
    EXPECT_EQ(resolve_link(url, dir, link_rules{}, &path, &folder), place_site) << url;
    EXPECT_EQ(path, c.name) << url;
  }
}

namespace {

// A folder of its own for each test, removed with its contents when the object goes out of scope,
// also when an ASSERT returns early.
struct temp_dir {
  fs::path path;
  temp_dir() {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char t[] = "/tmp/tarnwick-site-test.XXXXXX";
    path = mkdtemp(t);
  }
  ~temp_dir() {
    // The overload with an error code does not report file system errors by throwing; an exception
    // leaving a destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Creates missing parent folders and replaces an existing file. The stream is a temporary, closed
// at the end of its statement, so the bytes are written out before a following convert_site reads
// them.
void write_file(const fs::path &p, const std::string &data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// A file that cannot be opened reads as an empty string, with no failure reported here.
std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A page of `n` links, each on its own line: about 55 bytes of deck a link.
std::string page_of_links(int n) {
  std::string p = "<html><body>\n";
  // The count steers the number of parts. At about 55 bytes a link, 60 links make some 3300 bytes,
  // more than two decks of 1492 (2984) hold, hence three parts; 40 links make some 2200, hence
  // two.
  for (int i = 0; i < n; i++)
    p += "<a href=\"index.html\">item " + std::to_string(i) + " of the list</a><br>\n";
  return p + "</body></html>\n";
}

// Options for a run from top/src to top/dst. max_deck keeps its default of 1492, on which the part
// counts in the tests below depend.
site_options split_options(const fs::path &top, bool split) {
  site_options o;
  // site_options gives these two members no values of its own, so their init functions have to run
  // before a conversion uses them.
  tarnwick_options_init(&o.converter);
  tarnwick_image_options_init(&o.image);
  o.src = top / "src";
  o.dst = top / "dst";
  o.progress = false;
  o.jobs = 2;
  o.split = split;
  return o;
}

// Finds a job by its path in SRC, not in DST. The reference points into r.files, so it holds only
// as long as that result lives and its list is not changed.
const file_job &job(const site_result &r, const char *src) {
  for (const file_job &f : r.files)
    if (f.rel == src) return f;
  // Static, so that the reference returned after a miss stays valid. ADD_FAILURE marks the test
  // failed without stopping it, and the caller goes on with an empty job.
  static file_job none;
  ADD_FAILURE() << "no file " << src;
  return none;
}

// Empty for a page whose deck was not split, since parts is filled only for a chain.
std::vector<std::string> part_files(const file_job &f) {
  std::vector<std::string> v;
  for (const deck_part &p : f.parts) v.push_back(p.out_rel.generic_string());
  return v;
}

// The page's deck as the converter writes it alone.
std::string one_deck(const std::string &page) {
  tarnwick_options co;
  tarnwick_options_init(&co);
  // Drops the converter's messages, which would otherwise mix with the test's output or go
  // wherever the default sends them; only the deck matters here.
  co.message = [](void *, const char *) {};
  tarnwick_converter *c = tarnwick_converter_new(&co);
  char *deck = nullptr;
  size_t len = 0;
  EXPECT_EQ(tarnwick_convert(c, page.data(), page.size(), &deck, &len), 0);
  // Copied by length before the converter's buffer is given back on the next line.
  std::string d(deck, len);
  tarnwick_free_deck(deck);
  tarnwick_converter_free(c);
  return d;
}

}  // namespace

// Three pages cover the cases: a deck that fits, a chain at the top, and a chain in a subfolder,
// where a part's path in DST and the link to it differ. A second run over the same folders then
// has to take the chains from what the first one recorded.
TEST(SiteSplit, AChainOfPartsEachWithinTheLimitAndLinkedToTheNext) {
  temp_dir t;
  write_file(t.path / "src/index.html", "<html><body><a href=\"long.html\">x</a></body></html>");
  write_file(t.path / "src/long.html", page_of_links(60));
  write_file(t.path / "src/news/index.html", page_of_links(90));
  site_options o = split_options(t.path, true);
  site_result r;
  ASSERT_EQ(convert_site(o, &r), 0);
  const file_job &top = job(r, "index.html"), &lg = job(r, "long.html"),
                 &news = job(r, "news/index.html");
  EXPECT_TRUE(top.parts.empty()) << "a deck that fits is one file";
  EXPECT_FALSE(fs::exists(t.path / "dst/index-2.hdml"));
  EXPECT_EQ(part_files(lg), (std::vector<std::string>{"long.hdml", "long-2.hdml", "long-3.hdml"}));
  // ASSERT and not EXPECT, because the next line indexes parts[1].
  ASSERT_GE(news.parts.size(), 3u);
  EXPECT_EQ(news.parts[1].out_rel, "news/index-2.hdml");
  for (const file_job *f : {&lg, &news}) {
    // The size is that of the converter's deck before compacting, although --split writes its
    // parts compacted.
    EXPECT_EQ(f->whole_bytes, one_deck(read_file(o.src / f->rel)).size()) << "the deck unsplit";
    EXPECT_GT(f->whole_bytes, o.max_deck);
    EXPECT_EQ(largest_deck(*f) <= o.max_deck, true) << f->rel;
    for (size_t k = 0; k < f->parts.size(); k++) {
      std::string deck = read_file(o.dst / f->parts[k].out_rel);
      EXPECT_EQ(deck.size(), f->parts[k].bytes);
      // k counts from 0 and part numbers from 1, so the part after parts[k] is number k + 2:
      // parts[0] links to 'long-2.hdml'. Only the file name is used, because the links are
      // relative to the deck's folder.
      std::string next = "DEST='" + part_name(f->out_rel.filename(), (int)k + 2).string() + "'";
      // Comparing two truth values checks both directions: each part but the last holds the link
      // to its successor, and the last holds none. For a chain of three, 'long-4.hdml' must not
      // appear in the third.
      EXPECT_EQ(deck.find(next) != std::string::npos, k + 1 < f->parts.size())
          << f->parts[k].out_rel << " and " << next;
    }
    EXPECT_TRUE(f->broken.empty()) << f->rel << ": the next-part links name files of DST";
  }
  // The 60 links to index.hdml, spread over three decks, count once, so the number is one per
  // distinct target and not per link.
  EXPECT_EQ(lg.links_checked, 3u) << "index.hdml and the two next-part links";
  std::string manifest = read_file(t.path / "dst" / manifest_name);
  // The leading newline ties "part" to the start of a manifest line; the tabs mark the name as a
  // whole field.
  EXPECT_NE(manifest.find("\npart\tlong-3.hdml\t"), std::string::npos);
  EXPECT_NE(manifest.find("\npart\tnews/index-2.hdml\t"), std::string::npos);
  std::string report = report_html(o, r);
  EXPECT_NE(report.find("<td>long.hdml<br>long-2.hdml<br>long-3.hdml</td>"), std::string::npos);
  EXPECT_NE(report.find(std::to_string(lg.parts[0].bytes) + " + " +
                        std::to_string(lg.parts[1].bytes) + " + " +
                        std::to_string(lg.parts[2].bytes) + "<br>3 parts of a " +
                        std::to_string(lg.whole_bytes) + "-byte deck"),
            std::string::npos);

  // Again: up to date, the chains as they were, their links checked again.
  site_result again;
  // Nothing in SRC or the options has changed, so the page is skipped, yet its parts, sizes and
  // link counts have to be filled in as if it had been converted.
  ASSERT_EQ(convert_site(o, &again), 0);
  const file_job &lg2 = job(again, "long.html");
  EXPECT_TRUE(lg2.skipped);
  EXPECT_EQ(part_files(lg2), part_files(lg));
  EXPECT_EQ(lg2.whole_bytes, lg.whole_bytes);
  EXPECT_EQ(lg2.links_checked, lg.links_checked);
  std::string first = report_json(o, r), second = report_json(o, again);
  // The up-to-date flag is the one permitted difference between the reports, so it is set back
  // before comparing; 18 is the length of the text searched for. This also means the JSON may not
  // hold anything that varies between runs, such as the elapsed seconds.
  for (size_t i; (i = second.find("\"up_to_date\": true")) != std::string::npos;)
    second.replace(i, 18, "\"up_to_date\": false");
  EXPECT_EQ(second, first) << "the second run reports what the first did";
}

// One DST goes through a sequence of runs, each building on the files and manifest the last one
// left, so the steps cannot be reordered.
TEST(SiteSplit, PartsAPageNoLongerNeedsAreRemoved) {
  temp_dir t;
  write_file(t.path / "src/long.html", page_of_links(60));
  site_options o = split_options(t.path, true);
  site_result r1, r2, r3;
  ASSERT_EQ(convert_site(o, &r1), 0);
  ASSERT_EQ(job(r1, "long.html").parts.size(), 3u);
  // Fewer parts: the third goes, also without --delete.
  write_file(t.path / "src/long.html", page_of_links(40));
  // Sets the page two seconds past its deck. The runs follow each other so quickly that the
  // rewritten page could otherwise have the deck's own time and pass for up to date.
  fs::last_write_time(t.path / "src/long.html",
                      fs::last_write_time(t.path / "dst/long.hdml") + std::chrono::seconds(2));
  ASSERT_EQ(convert_site(o, &r2), 0);
  EXPECT_EQ(part_files(job(r2, "long.html")), (std::vector<std::string>{"long.hdml", "long-2.hdml"}));
  EXPECT_FALSE(fs::exists(t.path / "dst/long-3.hdml"));
  EXPECT_EQ(r2.deleted, std::vector<std::string>{"long-3.hdml"});
  EXPECT_EQ(read_file(t.path / "dst" / manifest_name).find("long-3"), std::string::npos);
  // Without --split: one deck, the converter's, as a run that never split.
  o.split = false;
  // The page itself is untouched since the last run; the changed switch alone has to make the deck
  // be written again.
  ASSERT_EQ(convert_site(o, &r3), 0);
  EXPECT_FALSE(fs::exists(t.path / "dst/long-2.hdml"));
  EXPECT_EQ(r3.deleted, std::vector<std::string>{"long-2.hdml"});
  // Byte for byte the converter's deck: with --split off, compacting is off too.
  EXPECT_EQ(read_file(t.path / "dst/long.hdml"), one_deck(page_of_links(40)));
  EXPECT_TRUE(job(r3, "long.html").parts.empty());
  EXPECT_EQ(read_file(t.path / "dst" / manifest_name).find("\npart\t"), std::string::npos);
  // A split page SRC no longer has: its parts are leftovers with its deck,
  // removed with --delete.
  o.split = true;
  site_result r4, r5, r6;
  // Splits the page again, so that there is a chain to be left behind once its source is removed.
  ASSERT_EQ(convert_site(o, &r6), 0);
  fs::remove(t.path / "src/long.html");
  write_file(t.path / "src/other.html", "<html><body>x</body></html>");
  ASSERT_EQ(convert_site(o, &r4), 0);
  // Still listed and left in place, unlike a part that a living page no longer needs, which goes
  // without --delete.
  EXPECT_EQ(r4.leftovers, (std::vector<std::string>{"long.hdml", "long-2.hdml"}));
  EXPECT_TRUE(fs::exists(t.path / "dst/long-2.hdml"));
  o.remove_leftovers = true;
  // The run before only reported these files. They have to stay on record after it, or this run
  // would not know them as its own to delete.
  ASSERT_EQ(convert_site(o, &r5), 0);
  std::vector<std::string> deleted = r5.deleted;
  // Sorted because the order of removal is not being tested; '-' sorts before '.', which puts
  // long-2.hdml first.
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"long-2.hdml", "long.hdml"}));
  EXPECT_FALSE(fs::exists(t.path / "dst/long-2.hdml"));
}

// long.html needs long-2.hdml and long-3.hdml, and each row has something else holding one of
// them. The outcome is the same each time: no chain at all, one whole deck, a message naming the
// taken file, and the holder unharmed.
TEST(SiteSplit, APartsNameThatIsAnothersIsReportedNeverOverwritten) {
  const std::string own = "<HDML version=3.0><DISPLAY>mine</DISPLAY></HDML>\n";
  struct {
    const char *what;
    const char *src_file;  // a file of SRC that takes a part's name
    const char *dst_file;  // a file of DST no run wrote
    const char *taken;     // the name, as the message gives it
    const char *holds;     // what DST's file of that name holds after (nullptr: a folder)
  } cases[] = {
      {"a page of SRC", "long-2.html", nullptr, "long-2.hdml", "other"},
      {"a file SRC has to copy", "long-3.hdml", nullptr, "long-3.hdml", "mine"},
      {"a folder of SRC", "long-2.hdml/x.txt", nullptr, "long-2.hdml", nullptr},
      {"a file of DST", nullptr, "long-2.hdml", "long-2.hdml", "mine"},
  };
  for (const auto &c : cases) {
    temp_dir t;
    write_file(t.path / "src/long.html", page_of_links(60));
    // Only a name ending in .html becomes a page, whose deck then contains "other"; the rest get
    // the fixed deck text, to be copied as it is. For "long-2.hdml/x.txt" write_file makes
    // long-2.hdml a folder.
    if (c.src_file)
      write_file(t.path / "src" / c.src_file,
                 fs::path(c.src_file).extension() == ".html" ? "<html><body>other</body></html>" : own);
    // Put there before the first run, so no manifest of an earlier run can claim it.
    if (c.dst_file) write_file(t.path / "dst" / c.dst_file, own);
    site_options o = split_options(t.path, true);
    site_result r;
    // A clash of names is a matter for the report, not an error that stops the run.
    ASSERT_EQ(convert_site(o, &r), 0) << c.what;
    const file_job &lg = job(r, "long.html");
    EXPECT_TRUE(lg.parts.empty()) << c.what << ": the deck is written whole";
    // Falling back to one deck gives up the split but not the compacting that comes with it.
    EXPECT_EQ(read_file(t.path / "dst/long.hdml"),
              tarnwick::compact_deck(one_deck(page_of_links(60))))
        << c.what;
    bool said = false;
    for (const page_message &m : lg.messages)
      said = said || m.text.find(std::string("not split: ") + c.taken) == 0;
    EXPECT_TRUE(said) << c.what;
    EXPECT_NE(report_html(o, r).find(std::string("not split: ") + c.taken), std::string::npos)
        << c.what;
    // What has the name keeps it.
    if (c.holds)
      EXPECT_NE(read_file(t.path / "dst" / c.taken).find(c.holds), std::string::npos) << c.what;
    else
      EXPECT_TRUE(fs::is_regular_file(t.path / "dst" / c.taken / "x.txt")) << c.what;
  }
}

// The chain written at once is the chain written part by part.
TEST(SiteSplit, EveryPartAtOnceIsEachPartAlone) {
  // Counts the combinations that really split, so that the comparison cannot pass on single decks
  // alone.
  int chains = 0;
  for (int links : {10, 60, 200})
    for (size_t limit : {300, 1492, 2048}) {
      // Qualified because the helper function above has the same name. Made anew for each
      // combination, so the part number set in the inner loop does not carry over.
      tarnwick::split_options so;
      so.max_deck = limit;
      so.part_url = "p-%d.hdml";
      so.compact = true;
      std::string deck = one_deck(page_of_links(links));
      std::vector<std::string> all;
      tarnwick::split_deck_parts(deck, so, &all);
      tarnwick::split_result r;
      ASSERT_TRUE(tarnwick::split_deck(deck, so, &r));
      // The loop below indexes all by part number, so the counts have to agree before it starts.
      ASSERT_EQ(all.size(), (size_t)r.parts) << links << " links, " << limit;
      for (int n = 1; n <= r.parts; n++) {
        so.part = n;
        // Overwrites r, including the r.parts the loop runs to, so each call has to report the
        // same number of parts.
        ASSERT_TRUE(tarnwick::split_deck(deck, so, &r));
        EXPECT_EQ(all[n - 1], r.deck) << links << " links, " << limit << ", part " << n;
      }
      chains += r.parts > 1;
    }
  // At about 55 bytes a link, 60 and 200 links exceed each of the three limits and 10 links exceed
  // 300, so some seven of the nine are expected to split; five leaves room.
  EXPECT_GE(chains, 5);
}

// --compact alone: each deck in fewer bytes, one file however large.
TEST(SiteSplit, CompactAloneWritesEachDeckInFewerBytes) {
  temp_dir t;
  write_file(t.path / "src/long.html", page_of_links(60));
  site_options o = split_options(t.path, false);
  o.compact = true;
  site_result r;
  ASSERT_EQ(convert_site(o, &r), 0);
  std::string deck = one_deck(page_of_links(60));
  std::string compacted = tarnwick::compact_deck(deck);
  // Without a real saving, the comparison with the written file could not tell a compacted deck
  // from a plain one.
  ASSERT_LT(compacted.size(), deck.size());
  EXPECT_EQ(read_file(t.path / "dst/long.hdml"), compacted);
  // Some 3300 bytes are well over the 1492 of max_deck, yet without --split the limit makes no
  // parts.
  EXPECT_TRUE(job(r, "long.html").parts.empty());
  EXPECT_FALSE(fs::exists(t.path / "dst/long-2.hdml"));
  EXPECT_EQ(job(r, "long.html").out_bytes, compacted.size());
}

// Verify why a deck is big in the report: a deck over the limit gets its
// five largest items named, in UTF-8, in a section of the report and in the
// JSON; a deck within it gets none.
TEST(SiteReport, TheLargestItemsOfADeckOverTheLimit) {
  std::string deck = "<HDML version=3.0>\r\n<DISPLAY NAME=0>\r\n";
  // Each DEST is ten bytes longer than the one before, so the sizes are distinct and the order of
  // the list is certain.
  for (int i = 1; i <= 6; i++)
    deck += "<A TASK=GOSUB DEST='p" + std::string((size_t)i * 10, 'x') + ".hdml'>\x83\x8a\x83\x93\x83N" +
            std::to_string(i) + "</A><br>\r\n";
  deck += "</DISPLAY>\r\n</HDML>\r\n";
  // A deck of exactly the limit is within it; the next call lowers the limit by one byte and gets
  // the list.
  EXPECT_TRUE(deck_largest(deck, deck.size()).empty());
  std::vector<std::string> largest = deck_largest(deck, deck.size() - 1);
  // The links by their tags' bytes, the longest first; the label (リンク)
  // in Shift_JIS as the deck has it.
  ASSERT_EQ(5u, largest.size());
  // The bare tag is 28 bytes, so link 6 counts 28 + 60 = 88 bytes and link 2 counts 48. Link 1,
  // with 38, is the sixth and drops out. Label and closing tag are not part of the figure.
  for (int i = 6; i >= 2; i--)
    EXPECT_EQ("link " + std::to_string(i) + " (\x83\x8a\x83\x93\x83N" + std::to_string(i) + ") " +
                  std::to_string(std::string("<A TASK=GOSUB DEST='p.hdml'>").size() + (size_t)i * 10) + " bytes",
              largest[(size_t)(6 - i)]);

  // No conversion from here on: the reports are made from jobs filled in by hand, which shows that
  // they need only the options and the result.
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
  // The searches below start at this position, because the same file names also occur in earlier
  // parts of the report. In the text built next, the literal is broken before the 6, which would
  // otherwise be read as another digit of the \xAF escape.
  ASSERT_NE(std::string::npos, at);
  // The report in UTF-8.
  const std::string first = "link 6 (\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xAF" "6) " +
                            std::to_string(std::string("<A TASK=GOSUB DEST='p.hdml'>").size() + 60) + " bytes";
  EXPECT_NE(std::string::npos, h.find("<tr><td>big.hdml</td><td>" + std::to_string(deck.size()) + "</td><td><ol><li>" +
                                      first + "</li>", at));
  EXPECT_EQ(std::string::npos, h.find("<td>small.hdml</td><td>80", at));
  std::string j = report_json(o, r);
  // The comma after the first item shows that more follow it in the same list.
  EXPECT_NE(std::string::npos, j.find("\"largest\": [\"" + first + "\", "));
  // The small page keeps the key with an empty list, so a reader of the JSON finds it for both
  // pages.
  EXPECT_NE(std::string::npos, j.find("\"largest\": []"));
  // With no deck over the limit the section goes altogether, heading included.
  r.files = {small};
  EXPECT_EQ(std::string::npos, report_html(o, r).find("Why decks are big"));
}
