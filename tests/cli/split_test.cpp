// SPDX-License-Identifier: Apache-2.0
// Chains of decks through the console program: each tests/pages-split/NAME.html,
// converted with the options its row gives, must give part N as exactly the
// bytes of NAME.N.hdml and say "tarnwick: part N of PARTS" on standard
// error (then what NAME.N.err holds); the part after the last is refused.
// A row of 0 parts is converted once, into NAME.hdml, with nothing said.
#include <gtest/gtest.h>

#include "run_util.h"

namespace {

struct SplitCase {
  const char *name;
  const char *options;
  int parts;
};

const SplitCase kSplitPages[] = {
#include "pages-split.inc"
};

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
