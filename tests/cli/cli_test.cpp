// SPDX-License-Identifier: Apache-2.0
// The console program: arguments, reading the page, the size warning and the
// exit statuses.
#include <gtest/gtest.h>

#include "run_util.h"

namespace {

const std::string kHead = "<HDML version=3.0 markable=TRUE TTL=0>\r\n<DISPLAY>\r\n";
const std::string kTail = "</DISPLAY>\r\n</HDML>\r\n";
const std::string kWarning = "warning: input HTML is over 1500bytes.\n";

TEST(Cli, ReadsStandardInputWithoutArgumentOrWithDash) {
  for (const char *args : {"", "-"}) {
    RunResult r = run_tarnwick(args, "hello");
    EXPECT_EQ(kHead + "hello" + kTail, r.out) << "args: " << args;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
  }
}

TEST(Cli, ConvertsFirstArgumentAndIgnoresTheRest) {
  ScratchDir dir;
  write_file(dir.path + "/a.html", "first");
  RunResult r = run_tarnwick("a.html no-such-file --help", "", &dir);
  EXPECT_EQ(kHead + "first" + kTail, r.out);
  EXPECT_EQ(0, r.status);
}

TEST(Cli, UnopenableFileIsReportedWithStatus1) {
  RunResult r = run_tarnwick("no-such.html");
  EXPECT_EQ("", r.out);
  EXPECT_EQ("tarnwick: cannot open no-such.html: No such file or directory\n", r.err);
  EXPECT_EQ(1, r.status);
}

TEST(Cli, ReadErrorIsReportedWithStatus1) {
  ScratchDir dir;
  RunResult r = run_tarnwick(".", "", &dir);  // a folder opens but cannot be read
  EXPECT_EQ("", r.out);
  EXPECT_EQ("tarnwick: error reading .: Is a directory\n", r.err);
  EXPECT_EQ(1, r.status);
}

TEST(Cli, HelpAndVersionGoToStandardOutput) {
  RunResult help = run_tarnwick("--help");
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("Usage: tarnwick [OPTION]... [FILE]\n"));
  EXPECT_EQ("", help.err);
  // Every option the program takes has its line, --image too.
  for (const char *option : {"--keep-links", "--no-images", "--keep-gif", "--image-alt", "--pictographs=",
                             "--preview ", "--preview-deck", "--screen=", "--max-deck=", "--base-url=",
                             "--images=", "--charset=", "--image ", "--help", "--version"})
    EXPECT_NE(std::string::npos, help.out.find(std::string("\n  ") + option)) << option;
  RunResult version = run_tarnwick("--version");
  EXPECT_EQ(0, version.status);
  EXPECT_EQ(std::string("tarnwick ") + TARNWICK_VERSION + "\n", version.out);
}

TEST(Cli, UnknownOptionPrintsUsageToStandardErrorWithStatus2) {
  RunResult r = run_tarnwick("--frobnicate", "x");
  EXPECT_EQ("", r.out);
  EXPECT_EQ(0u, r.err.find("Usage: tarnwick [OPTION]... [FILE]\n"));
  EXPECT_EQ(2, r.status);
}

TEST(Cli, FileNamedLikeAnOptionIsReadThroughItsPath) {
  ScratchDir dir;
  write_file(dir.path + "/--help", "named");
  RunResult r = run_tarnwick("./--help", "", &dir);
  EXPECT_EQ(kHead + "named" + kTail, r.out);
}

// The warning depends only on the byte count; pages of 4095 and 4096 bytes
// straddle the size of the first read and must arrive whole.
TEST(Cli, PageSizesArriveWholeAndWarnAbove1500Bytes) {
  struct Case {
    size_t size;
    bool warns;
  };
  for (Case c : {Case{1500, false}, Case{1501, true}, Case{4095, true}, Case{4096, true},
                 Case{20000, true}}) {
    std::string page(c.size, 'a');
    page[c.size - 1] = 'z';
    for (const char *args : {"", "page.html"}) {
      ScratchDir dir;
      write_file(dir.path + "/page.html", page);
      RunResult r = run_tarnwick(args, page, &dir);
      EXPECT_EQ(kHead + page + kTail, r.out) << c.size << " " << args;
      EXPECT_EQ(c.warns ? kWarning : "", r.err) << c.size;
      EXPECT_EQ(0, r.status);
    }
  }
}

TEST(Cli, NulBytesDoNotEndThePage) {
  // A text run is cut at a NUL, but the rest of the page is still converted.
  RunResult r = run_tarnwick("", std::string("ab\0cd ef", 8));
  EXPECT_EQ(kHead + "ab ef" + kTail, r.out);
  EXPECT_EQ(0, r.status);
}

}  // namespace

namespace {

// A deck that cannot be written is a failure, not a success.
TEST(Cli, WriteErrorIsReportedWithStatus1) {
  ScratchDir dir;
  write_file(dir.path + "/a.html", "hello");
  const std::string err = dir.path + "/err";
  int rc = system(("cd " + shell_quote(dir.path) + " && " + shell_quote(TARNWICK_BIN) +
                   " a.html > /dev/full 2> " + shell_quote(err))
                      .c_str());
  EXPECT_EQ(1, WIFEXITED(rc) ? WEXITSTATUS(rc) : -1);
  EXPECT_EQ("tarnwick: error writing standard output: No space left on device\n", read_file(err));
}

}  // namespace

namespace {

// The four conversion switches, alone and together, on one page with a link
// and a GIF image.
TEST(Cli, ConversionSwitchesChangeLinksAndImages) {
  const std::string page = "<a href=\"a.html\">x</a><img src=\"b.gif\" alt=\"B\">";
  struct Case {
    const char *args;
    const char *body;
  } cases[] = {
      {"", "<a task=gosub dest='a.hdml'>x</a><img src='b.bmp' alt='B'>"},
      {"--keep-links", "<a task=gosub dest='a.html'>x</a><img src='b.bmp' alt='B'>"},
      {"--no-images", "<a task=gosub dest='a.hdml'>x</a>"},
      {"--keep-gif", "<a task=gosub dest='a.hdml'>x</a><img src='b.gif' alt='B'>"},
      {"--image-alt", "<a task=gosub dest='a.hdml'>x</a>[B]"},
      {"--keep-links --keep-gif", "<a task=gosub dest='a.html'>x</a><img src='b.gif' alt='B'>"},
      {"--keep-links --no-images", "<a task=gosub dest='a.html'>x</a>"},
  };
  for (const Case &c : cases) {
    RunResult r = run_tarnwick(c.args, page);
    EXPECT_EQ(kHead + c.body + kTail, r.out) << c.args;
    EXPECT_EQ("", r.err) << c.args;
    EXPECT_EQ(0, r.status) << c.args;
  }
}

// --charset converts the page to Shift_JIS first; the size warning counts
// the converted bytes.
TEST(Cli, CharsetOptionConvertsThePageFirst) {
  const std::string a_utf8 = "\xe3\x81\x82", a_sjis = "\x82\xa0";
  std::string long_utf8, long_sjis;  // 1,800 bytes in UTF-8, 1,200 in Shift_JIS
  for (int i = 0; i < 600; ++i) {
    long_utf8 += a_utf8;
    long_sjis += a_sjis;
  }
  struct Case {
    const char *args;
    std::string page, body;
    const char *err;
  } cases[] = {
      {"--charset=UTF-8", "x" + a_utf8 + "\xc3\xa9", "x" + a_sjis + "\x81\xac", ""},
      {"--charset=utf8 -", a_utf8, a_sjis, ""},
      {"--charset=EUC-JP", "\xa4\xa2", a_sjis, ""},
      {"--charset=ISO-2022-JP", "\x1b$B$\"\x1b(B", a_sjis, ""},
      {"--charset=Shift_JIS", "\x82\xa0\xff", "\x82\xa0\xff", ""},
      {"--charset=UTF-8", long_utf8, long_sjis, ""},
      {"--charset=Shift_JIS", long_sjis + long_sjis, long_sjis + long_sjis, kWarning.c_str()},
  };
  for (const Case &c : cases) {
    RunResult r = run_tarnwick(c.args, c.page);
    EXPECT_EQ(escaped(kHead + c.body + kTail), escaped(r.out)) << c.args;
    EXPECT_EQ(c.err, r.err) << c.args;
    EXPECT_EQ(0, r.status) << c.args;
  }
}

// --charset=auto finds the charset as the gateway does without a
// Content-Type: the page's <meta> within its first KB, else Shift_JIS.
TEST(Cli, CharsetAutoReadsTheMeta) {
  const std::string utf8_meta = "<meta charset=\"utf-8\">", euc_meta = "<META CHARSET=EUC-JP>";
  struct Case {
    std::string page, body;
  } cases[] = {
      {utf8_meta + "\xe3\x81\x82", "\x82\xa0"},
      {euc_meta + "\xa4\xa2", "\x82\xa0"},
      {"\x82\xa0\xff", "\x82\xa0\xff"},                       // no <meta>: Shift_JIS as it is
      {"<!--" + std::string(1100, '-') + "-->" + utf8_meta + "\x82\xa0",  // past the first KB
       "\x82\xa0"},
  };
  for (const Case &c : cases) {
    RunResult r = run_tarnwick("--charset=auto", c.page);
    RunResult named = run_tarnwick("--charset=AUTO", c.page);
    EXPECT_EQ(escaped(kHead + c.body + kTail), escaped(r.out)) << escaped(c.page);
    EXPECT_EQ(r.out, named.out);
    EXPECT_EQ("", r.err) << escaped(c.page);
    EXPECT_EQ(0, r.status);
  }
  RunResult r = run_tarnwick("--charset=auto", "<meta charset=x-no-such-charset>x");
  EXPECT_EQ("", r.out);
  EXPECT_EQ("tarnwick: unknown charset: x-no-such-charset\n", r.err);
  EXPECT_EQ(2, r.status);
}

TEST(Cli, UnknownCharsetIsReportedWithStatus2) {
  for (const char *name : {"x-no-such-charset", ""}) {
    RunResult r = run_tarnwick(std::string("--charset=") + name, "x");
    EXPECT_EQ("", r.out) << name;
    EXPECT_EQ(std::string("tarnwick: unknown charset: ") + name + "\n", r.err);
    EXPECT_EQ(2, r.status);
  }
}

}  // namespace
