// SPDX-License-Identifier: Apache-2.0
// Whole pages through the console program: each tests/pages/NAME.html must
// give exactly the bytes of NAME.hdml on standard output (none when the file
// is missing) and of NAME.err on standard error, with the exit status given.
// With --pictographs=icons it must give NAME.icons.hdml, or, for a page that
// has none, the same bytes as without; with --plain-forms NAME.plain.hdml,
// likewise.
#include <gtest/gtest.h>

#include "run_util.h"

namespace {

struct PageCase {
  const char *name;
  int exit_status;
};

const PageCase kPages[] = {
#include "pages.inc"
};

class Deck : public ::testing::TestWithParam<PageCase> {};

TEST_P(Deck, WritesExpectedBytes) {
  const std::string base = std::string(PAGES_DIR) + "/" + GetParam().name;
  ASSERT_TRUE(file_exists(base + ".html")) << base;
  RunResult r = run_tarnwick(shell_quote(base + ".html"));
  std::string want_out = file_exists(base + ".hdml") ? read_file(base + ".hdml") : "";
  std::string want_err = file_exists(base + ".err") ? read_file(base + ".err") : "";
  EXPECT_EQ(escaped(want_out), escaped(r.out));
  EXPECT_EQ(want_err, r.err);
  EXPECT_EQ(GetParam().exit_status, r.status);
}

TEST_P(Deck, WritesExpectedBytesInIconMode) {
  const std::string base = std::string(PAGES_DIR) + "/" + GetParam().name;
  ASSERT_TRUE(file_exists(base + ".html")) << base;
  RunResult r = run_tarnwick("--pictographs=icons " + shell_quote(base + ".html"));
  std::string want = base + (file_exists(base + ".icons.hdml") ? ".icons.hdml" : ".hdml");
  std::string want_out = file_exists(want) ? read_file(want) : "";
  std::string want_err = file_exists(base + ".err") ? read_file(base + ".err") : "";
  EXPECT_EQ(escaped(want_out), escaped(r.out));
  EXPECT_EQ(want_err, r.err);
  EXPECT_EQ(GetParam().exit_status, r.status);
}

// --plain-forms gives the forms as before prompts, formats and the rest:
// NAME.plain.hdml where the forms differ, else NAME.hdml.
TEST_P(Deck, WritesExpectedBytesWithPlainForms) {
  const std::string base = std::string(PAGES_DIR) + "/" + GetParam().name;
  ASSERT_TRUE(file_exists(base + ".html")) << base;
  RunResult r = run_tarnwick("--plain-forms " + shell_quote(base + ".html"));
  std::string want = base + (file_exists(base + ".plain.hdml") ? ".plain.hdml" : ".hdml");
  std::string want_out = file_exists(want) ? read_file(want) : "";
  std::string want_err = file_exists(base + ".err") ? read_file(base + ".err") : "";
  EXPECT_EQ(escaped(want_out), escaped(r.out));
  EXPECT_EQ(want_err, r.err);
  EXPECT_EQ(GetParam().exit_status, r.status);
}

INSTANTIATE_TEST_SUITE_P(Pages, Deck, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
