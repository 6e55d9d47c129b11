// SPDX-License-Identifier: Apache-2.0
// The sample pages of examples/: each NAME.html converts to exactly the bytes
// of NAME.hdml, and examples/emoji.txt in the working directory replaces the
// emoji texts it names.
#include <gtest/gtest.h>
#include <string.h>

#include "run_util.h"

namespace {

const char *const kExamples[] = {"sample", "news", "search", "questionnaire"};

class ExampleDeck : public ::testing::TestWithParam<const char *> {};

TEST_P(ExampleDeck, ConvertsToItsDeck) {
  const std::string base = std::string(EXAMPLES_DIR) + "/" + GetParam();
  ASSERT_TRUE(file_exists(base + ".hdml")) << base;
  RunResult r = run_tarnwick(shell_quote(base + ".html"));
  EXPECT_EQ(escaped(read_file(base + ".hdml")), escaped(r.out));
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleDeck, ::testing::ValuesIn(kExamples),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param);
                         });

// With examples/emoji.txt, news.html gives news.hdml with the built-in text of
// every entry that the file names replaced by the file's word, and nothing
// else changed.
TEST(ExampleEmoji, FileReplacesTheEntriesItNames) {
  struct Entry {
    const char *builtin;  // Shift_JIS bytes of the built-in text
    const char *word;     // the text that examples/emoji.txt gives
  };
  const Entry kEntries[] = {
      {"\x93\xdc", "cloudy"},                // entry 2, F8A0
      {"\x89\x4a", "rain"},                  // entry 3, F8A1
      {"phone to", "Tel:"},                  // entry 105, F972
      {"mail to", "Mail:"},                  // entry 106, F973
      {"\x82\x6d\x82\x64\x82\x76", "NEW!"},  // entry 120, F982
  };
  std::string want = read_file(EXAMPLES_DIR "/news.hdml");
  for (const Entry &e : kEntries) {
    size_t at = want.find(e.builtin);
    ASSERT_NE(std::string::npos, at) << "news.hdml lacks the emoji text for " << e.word;
    for (; at != std::string::npos; at = want.find(e.builtin, at + strlen(e.word))) {
      want.replace(at, strlen(e.builtin), e.word);
    }
  }
  ScratchDir dir;
  write_file(dir.path + "/emoji.txt", read_file(EXAMPLES_DIR "/emoji.txt"));
  RunResult r = run_tarnwick(shell_quote(EXAMPLES_DIR "/news.html"), "", &dir);
  EXPECT_EQ(escaped(want), escaped(r.out));
  EXPECT_EQ(0, r.status);
}

// In icon mode news.html gives news.icons.hdml; with examples/emoji.txt the
// one code there that keeps a text (mail to) takes the file's word.
TEST(ExampleIcons, NewsInIconMode) {
  const std::string want = read_file(EXAMPLES_DIR "/news.icons.hdml");
  RunResult r = run_tarnwick("--pictographs=icons " + shell_quote(EXAMPLES_DIR "/news.html"));
  EXPECT_EQ(escaped(want), escaped(r.out));
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.status);
  std::string with_file = want;
  const size_t at = with_file.find("mail to");
  ASSERT_NE(std::string::npos, at);
  with_file.replace(at, 7, "Mail:");
  ScratchDir dir;
  write_file(dir.path + "/emoji.txt", read_file(EXAMPLES_DIR "/emoji.txt"));
  r = run_tarnwick("--pictographs=icons " + shell_quote(EXAMPLES_DIR "/news.html"), "", &dir);
  EXPECT_EQ(escaped(with_file), escaped(r.out));
}

}  // namespace
