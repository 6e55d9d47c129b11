// SPDX-License-Identifier: Apache-2.0
// Chains of decks through the console program: each tests/pages-split/NAME.html,
// converted with the options its row gives, must give part N as exactly the
// bytes of NAME.N.hdml and say "tarnwick: part N of PARTS" on standard
// error (then what NAME.N.err holds); the part after the last is refused.
// A row of 0 parts is converted once, into NAME.hdml, with nothing said.
#include <gtest/gtest.h>

#include "pages_split.h"
#include "run_util.h"

namespace {

std::string quoted_options(const std::string &options) {
  std::string out;
  size_t i = 0;
  while (i < options.size()) {
    size_t sp = options.find(' ', i);
    if (sp == std::string::npos) sp = options.size();
    out += shell_quote(options.substr(i, sp - i)) + " ";
    i = sp + 1;
  }
  return out;
}

class SplitDeck : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitDeck, WritesEachPartsBytes) {
  const SplitCase &c = GetParam();
  const std::string base = std::string(SPLIT_PAGES_DIR) + "/" + c.name;
  ASSERT_TRUE(file_exists(base + ".html")) << base;
  const std::string options = quoted_options(c.options);
  if (c.parts == 0) {
    RunResult r = run_tarnwick(options + shell_quote(base + ".html"));
    EXPECT_EQ(escaped(read_file(base + ".hdml")), escaped(r.out));
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    return;
  }
  for (int n = 1; n <= c.parts; n++) {
    SCOPED_TRACE("part " + std::to_string(n));
    const std::string part = base + "." + std::to_string(n);
    ASSERT_TRUE(file_exists(part + ".hdml")) << part;
    RunResult r = run_tarnwick(options + "--part=" + std::to_string(n) + " " + shell_quote(base + ".html"));
    EXPECT_EQ(escaped(read_file(part + ".hdml")), escaped(r.out));
    std::string want_err = "tarnwick: part " + std::to_string(n) + " of " + std::to_string(c.parts) + "\n";
    if (file_exists(part + ".err")) want_err += read_file(part + ".err");
    EXPECT_EQ(want_err, r.err);
    EXPECT_EQ(0, r.status);
  }
  EXPECT_FALSE(file_exists(base + "." + std::to_string(c.parts + 1) + ".hdml"));
  const std::string after = std::to_string(c.parts + 1);
  RunResult r = run_tarnwick(options + "--part=" + after + " " + shell_quote(base + ".html"));
  EXPECT_EQ("", r.out);
  EXPECT_EQ("tarnwick: part " + after + " of " + std::to_string(c.parts) + ": no such part\n", r.err);
  EXPECT_EQ(1, r.status);
}

INSTANTIATE_TEST_SUITE_P(Pages, SplitDeck, ::testing::ValuesIn(kSplitPages),
                         [](const ::testing::TestParamInfo<SplitCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// The split options' values: what is refused (status 2, the value named),
// and the options that imply --split, which then says its part count.
TEST(SplitOptions, ValuesRefusedAndImplied) {
  const std::string page = shell_quote(std::string(SPLIT_PAGES_DIR) + "/text_cut_at_line_ends.html");
  const std::string more = "\nTry 'tarnwick --help' for more information.\n";
  struct Case {
    const char *args;
    int status;
    std::string err;  // standard error exactly
    bool deck;        // a deck on standard output
  };
  const Case kCases[] = {
      {"--part=0", 2, "tarnwick: bad value for --part: '0' (a part's number, 1 or more)" + more, false},
      {"--part=-1", 2, "tarnwick: bad value for --part: '-1' (a part's number, 1 or more)" + more, false},
      {"--part=2x", 2, "tarnwick: bad value for --part: '2x' (a part's number, 1 or more)" + more, false},
      {"--part-url=next.hdml", 2,
       "tarnwick: bad value for --part-url: 'next.hdml' (a URL with %d for the part's number)" + more, false},
      {"--part-url=p%%d", 2, "tarnwick: bad value for --part-url: 'p%%d' (a URL with %d for the part's number)" + more,
       false},
      {"--max-deck=0 --split", 2, "tarnwick: bad value for --max-deck: '0' (a number of bytes, 1 or more)" + more,
       false},
      // Each of these implies --split.
      {"--max-deck=200 --part=2", 0, "tarnwick: part 2 of 3\n", true},
      {"--max-deck=200 --part-url=p%d.hdml", 0, "tarnwick: part 1 of 3\n", true},
      {"--max-deck=200 --split-label=More", 0, "tarnwick: part 1 of 3\n", true},
      // --max-deck alone still only warns, and writes the whole deck.
      {"--max-deck=200", 0, "warning: deck is 236 bytes, over the limit of 200.\n", true},
      // Within the default limit the one part is the deck, compacted.
      {"--split", 0, "tarnwick: part 1 of 1\n", true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.args);
    RunResult r = run_tarnwick(std::string(c.args) + " " + page);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(c.deck, !r.out.empty());
  }
}

}  // namespace
