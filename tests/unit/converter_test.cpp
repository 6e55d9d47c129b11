// SPDX-License-Identifier: Apache-2.0
// The converter object: the same decks as func_deck, its own options, its
// emoji file read once, messages through the host's callback, and the
// callable entries' refusals of bad arguments.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms.h"
#include "run_util.h"
#include "strinput.h"

namespace {

struct PageCase {
  const char *name;
  int exit_status;
};

const PageCase kPages[] = {
#include "pages.inc"
};

// Collects a converter's messages, one line each.
struct Messages {
  std::vector<std::string> lines;
  static void take(void *context, const char *line) {
    static_cast<Messages *>(context)->lines.push_back(line);
  }
  std::string text() const {
    std::string all;
    for (const std::string &line : lines) all += line + "\n";
    return all;
  }
};

struct ConverterDeleter {
  void operator()(tarnwick_converter *c) const { tarnwick_converter_free(c); }
};
using Converter = std::unique_ptr<tarnwick_converter, ConverterDeleter>;

Converter make(tarnwick_options *opt, Messages *messages) {
  if (messages) {
    opt->message = Messages::take;
    opt->message_context = messages;
  }
  return Converter(tarnwick_converter_new(opt));
}

// Converts page; returns the result and the deck in *deck.
int convert(tarnwick_converter *c, const std::string &page, std::string *deck) {
  char *out = (char *)"stale";
  size_t len = 7;
  int rc = tarnwick_convert(c, page.data(), page.size(), &out, &len);
  if (rc == 0) {
    EXPECT_NE(nullptr, out);
    if (out) deck->assign(out, len);
  } else {
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, len);
    deck->clear();
  }
  tarnwick_free_deck(out);
  return rc;
}

using ConverterPages = InScratchDir;

// Every golden page: the console program's deck, messages and status, one
// converter converting them all in turn.
TEST_F(ConverterPages, GiveTheConsoleProgramsDecksAndMessages) {
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  Messages messages;
  Converter c = make(&opt, &messages);
  ASSERT_TRUE(c);
  for (int round = 0; round < 2; round++) {
    for (const PageCase &p : kPages) {
      SCOPED_TRACE(p.name);
      const std::string base = std::string(PAGES_DIR) + "/" + p.name;
      messages.lines.clear();
      std::string deck;
      int rc = convert(c.get(), read_file(base + ".html"), &deck);
      EXPECT_EQ(p.exit_status, rc);
      EXPECT_EQ(escaped(file_exists(base + ".hdml") ? read_file(base + ".hdml") : ""), escaped(deck));
      EXPECT_EQ(file_exists(base + ".err") ? read_file(base + ".err") : "", messages.text());
    }
  }
}

// tarnwick_converter_set_plain_forms: the decks of --plain-forms
// (NAME.plain.hdml, else NAME.hdml), and back to the default ones when it is
// set to anything but 1; a NULL converter is refused.
TEST_F(ConverterPages, PlainFormsAreSwitchedPageByPage) {
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  Messages messages;
  Converter c = make(&opt, &messages);
  ASSERT_TRUE(c);
  EXPECT_EQ(1, tarnwick_converter_set_plain_forms(nullptr, 1));
  int plain_pages = 0;
  for (int plain : {1, 0, 2, 1}) {
    ASSERT_EQ(0, tarnwick_converter_set_plain_forms(c.get(), plain));
    for (const PageCase &p : kPages) {
      SCOPED_TRACE(std::string(p.name) + (plain == 1 ? " plain" : ""));
      const std::string base = std::string(PAGES_DIR) + "/" + p.name;
      const bool own = plain == 1 && file_exists(base + ".plain.hdml");
      plain_pages += own;
      const std::string want = own ? base + ".plain.hdml" : base + ".hdml";
      std::string deck;
      EXPECT_EQ(p.exit_status, convert(c.get(), read_file(base + ".html"), &deck));
      EXPECT_EQ(escaped(file_exists(want) ? read_file(want) : ""), escaped(deck));
    }
  }
  EXPECT_GT(plain_pages, 0);
}

// A label names a control of its own page only: what one page's labels
// left (a label for an ID no control had, one left open) names nothing in
// the next page the converter converts, whose deck is a fresh converter's.
TEST_F(ConverterPages, LabelsNameControlsOfTheirOwnPageOnly) {
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  Converter c = make(&opt, nullptr);
  Converter fresh = make(&opt, nullptr);
  ASSERT_TRUE(c && fresh);
  const std::string next = "<form action=/a><input id=x name=n><input id=y name=m></form>";
  std::string want;
  ASSERT_EQ(0, convert(fresh.get(), next, &want));
  EXPECT_NE(std::string::npos, want.find("&q=n'")) << want;
  EXPECT_NE(std::string::npos, want.find("&q=m'")) << want;
  const std::string kBefore[] = {
      "<form action=/a><label for=x>Foo</label></form>",
      "<form action=/a><label for=y>Foo</label><label>Bar",
      "<form action=/a><input id=y name=z><label>Bar <input name=w id=x>",
  };
  for (const std::string &page : kBefore) {
    SCOPED_TRACE(page);
    std::string deck;
    ASSERT_EQ(0, convert(c.get(), page, &deck));
    ASSERT_EQ(0, convert(c.get(), next, &deck));
    EXPECT_EQ(want, deck);
  }
  // A label left open at the page's end still names its control.
  std::string deck;
  ASSERT_EQ(0, convert(c.get(), "<form action=/a><label><input name=w> Bar", &deck));
  EXPECT_NE(std::string::npos, deck.find("&q=Bar'")) << deck;
}

// The options record carries the four switches and the screen; a record
// changed after the converter was made changes nothing.
TEST_F(ConverterPages, OptionsAreTakenWhenTheConverterIsMade) {
  const std::string page = "<a href=a.html>a</a><img src=i.gif alt=I>";
  const convertopt kSwitches[] = {{1, 1, 1, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}, {0, 1, 1, 0}, {2, 1, 2, 1}};
  for (const convertopt &sw : kSwitches) {
    convertopt want_opt = sw;
    char *want;
    size_t want_len;
    ASSERT_EQ(0, func_deck(page.data(), (int)page.size(), nullptr, &want_opt, &want, &want_len));
    tarnwick_options opt;
    tarnwick_options_init(&opt);
    opt.a_href_tarnwick = sw.a_href_tarnwick;
    opt.img = sw.img;
    opt.img_src_gif2bmp = sw.img_src_gif2bmp;
    opt.img_alt = sw.img_alt;
    opt.row = 4;
    opt.column = 20;
    Converter c = make(&opt, nullptr);
    opt.img = 0;
    opt.a_href_tarnwick = 0;
    std::string deck;
    EXPECT_EQ(0, convert(c.get(), page, &deck));
    EXPECT_EQ(std::string(want, want_len), deck);
    func_free_deck(want);
  }
}

// The emoji file is read once, when the converter is made: later changes to
// it, and any ./emoji.txt, do not reach its decks.
TEST_F(ConverterPages, EmojiFileIsReadOnceAndTheWorkingFolderIgnored) {
  write_file("texts", "1 Sunny\n2 Fog\n");
  write_file("emoji.txt", "1 Cwd\n3 Cwd\n");
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  std::string path = dir_.path + "/texts";
  opt.emoji_file = path.c_str();
  Converter c = make(&opt, nullptr);
  ASSERT_TRUE(c);
  Converter builtin = make([] {
    static tarnwick_options o;
    tarnwick_options_init(&o);
    return &o;
  }(), nullptr);
  write_file("texts", "1 Later\n");
  const std::string page = "&#63647;&#63648;&#63649;";
  std::string deck, plain;
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(0, convert(c.get(), page, &deck));
    EXPECT_NE(std::string::npos, deck.find("SunnyFog\x89\x4a")) << deck;  // 3 keeps its built-in text
    ASSERT_EQ(0, convert(builtin.get(), page, &plain));
    EXPECT_NE(std::string::npos, plain.find("\x90\xb0\x93\xdc\x89\x4a")) << plain;
  }
  // func_deck still reads ./emoji.txt for each deck.
  char *out;
  size_t len;
  ASSERT_EQ(0, func_deck(page.data(), (int)page.size(), nullptr, nullptr, &out, &len));
  EXPECT_NE(std::string::npos, std::string(out, len).find("Cwd\x93\xdc" "Cwd"));
  func_free_deck(out);

  opt.emoji_file = "no-such-file";
  errno = 0;
  EXPECT_EQ(nullptr, tarnwick_converter_new(&opt));
  EXPECT_EQ(ENOENT, errno);
}

// Messages go to the callback, also the size warning, in order; nothing to
// standard error.
TEST_F(ConverterPages, MessagesReachTheCallback) {
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  Messages messages;
  Converter c = make(&opt, &messages);
  std::string deck;
  const std::string page = std::string(1501, ' ') + "a\n\n</br>b\n</br>";
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, convert(c.get(), page, &deck));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ((std::vector<std::string>{"warning: input HTML is over 1500bytes.", "yyerror(): line 3: syntax error",
                                      "yyerror(): line 4: syntax error"}),
            messages.lines);
  messages.lines.clear();
  EXPECT_EQ(1, convert(c.get(), std::string(1498, ' ') + "<a", &deck));
  EXPECT_EQ((std::vector<std::string>{"yyerror(): line 1: syntax error"}), messages.lines);
}

// Arguments the entries refuse, and NULL records meaning the defaults.
TEST(EntryArguments, BadArgumentsAreRefusedNotCrashedOn) {
  char *deck = (char *)"stale";
  size_t len = 3;
  EXPECT_EQ(1, func_deck("<p>x", 4, nullptr, nullptr, nullptr, &len));
  EXPECT_EQ(1, func_deck("<p>x", 4, nullptr, nullptr, &deck, nullptr));
  EXPECT_EQ(1, func_deck(nullptr, 5, nullptr, nullptr, &deck, &len));
  EXPECT_EQ(nullptr, deck);
  EXPECT_EQ(0u, len);
  EXPECT_EQ(1, func(nullptr, 5, nullptr, nullptr));
  // A NULL page of length 0 is an empty page, which gives no deck.
  EXPECT_EQ(1, func_deck(nullptr, 0, nullptr, nullptr, &deck, &len));

  // NULL records: the console program's defaults.
  const std::string page = read_file(std::string(EXAMPLES_DIR) + "/news.html");
  ASSERT_EQ(0, func_deck(page.data(), (int)page.size(), nullptr, nullptr, &deck, &len));
  EXPECT_EQ(read_file(std::string(EXAMPLES_DIR) + "/news.hdml"), std::string(deck, len));
  func_free_deck(deck);

  tarnwick_converter *c = tarnwick_converter_new(nullptr);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(1, tarnwick_convert(nullptr, "x", 1, &deck, &len));
  EXPECT_EQ(1, tarnwick_convert(c, "x", 1, nullptr, &len));
  EXPECT_EQ(1, tarnwick_convert(c, "x", 1, &deck, nullptr));
  EXPECT_EQ(1, tarnwick_convert(c, nullptr, 1, &deck, &len));
  EXPECT_EQ(nullptr, deck);
  ASSERT_EQ(0, tarnwick_convert(c, page.data(), page.size(), &deck, &len));
  EXPECT_EQ(read_file(std::string(EXAMPLES_DIR) + "/news.hdml"), std::string(deck, len));
  tarnwick_free_deck(deck);
  tarnwick_converter_free(c);
  tarnwick_converter_free(nullptr);
  tarnwick_free_deck(nullptr);
  tarnwick_options_init(nullptr);
}

}  // namespace
