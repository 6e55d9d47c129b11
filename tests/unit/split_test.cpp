// SPDX-License-Identifier: Apache-2.0
// The C API of chains of decks (split.h): the parts it writes are the
// console program's, and what it refuses.
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pages_split.h"
#include "run_util.h"
#include "split.h"
#include "strinput.h"

namespace {

struct Messages {
  std::vector<std::string> lines;
  static void add(void *to, const char *line) { static_cast<Messages *>(to)->lines.push_back(line); }
};

using Converter = std::unique_ptr<tarnwick_converter, void (*)(tarnwick_converter *)>;

Converter make(Messages *messages) {
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  opt.message = Messages::add;
  opt.message_context = messages;
  return Converter(tarnwick_converter_new(&opt), tarnwick_converter_free);
}

std::string deck_of(tarnwick_converter *c, const std::string &page) {
  char *deck = nullptr;
  size_t len = 0;
  EXPECT_EQ(0, tarnwick_convert(c, page.data(), page.size(), &deck, &len));
  std::string out = deck ? std::string(deck, len) : std::string();
  tarnwick_free_deck(deck);
  return out;
}

// Part n of deck through tarnwick_split: its status, bytes and count.
int split(const std::string &deck, const tarnwick_split_options &o, std::string *part, int *parts) {
  char *out = reinterpret_cast<char *>(1);
  size_t len = 7;
  int rc = tarnwick_split(deck.data(), deck.size(), &o, &out, &len, parts);
  if (rc == 0 || rc == 3) {
    EXPECT_NE(nullptr, out);
    EXPECT_EQ('\0', out[len]);
    part->assign(out, len);
  } else {
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, len);
    part->clear();
  }
  tarnwick_free_deck(out);
  return rc;
}

// The rows split with the default URL and label: each part from the page's
// deck, by tarnwick_split and by tarnwick_convert_part, is the console
// program's; one over the limit has status 3 (and the message from
// tarnwick_convert_part).
TEST(SplitApi, GivesTheConsoleProgramsParts) {
  Messages messages;
  Converter c = make(&messages);
  ASSERT_TRUE(c);
  int checked = 0;
  for (const SplitCase &p : kSplitPages) {
    long max = 0;
    const std::string options = p.options;
    if (options != "--split" && sscanf(p.options, "--split --max-deck=%ld", &max) != 1) continue;
    if (options.find(' ', options.find("--max-deck")) != std::string::npos) continue;
    SCOPED_TRACE(p.name);
    const std::string base = std::string(SPLIT_PAGES_DIR) + "/" + p.name;
    const std::string page = read_file(base + ".html");
    const std::string deck = deck_of(c.get(), page);
    tarnwick_split_options o;
    tarnwick_split_options_init(&o);
    if (max > 0) o.max_deck = (size_t)max;
    o.compact = 1;
    for (int n = 1; n <= p.parts; n++) {
      SCOPED_TRACE(n);
      const std::string file = base + "." + std::to_string(n);
      o.part = n;
      std::string part;
      int parts = 0;
      const int rc = split(deck, o, &part, &parts);
      EXPECT_EQ(file_exists(file + ".err") ? 3 : 0, rc);
      EXPECT_EQ(p.parts, parts);
      EXPECT_EQ(escaped(read_file(file + ".hdml")), escaped(part));

      messages.lines.clear();
      char *out = nullptr;
      size_t len = 0;
      parts = 0;
      EXPECT_EQ(0, tarnwick_convert_part(c.get(), page.data(), page.size(), &o, &out, &len, &parts));
      EXPECT_EQ(p.parts, parts);
      EXPECT_EQ(escaped(part), escaped(out ? std::string(out, len) : std::string()));
      tarnwick_free_deck(out);
      std::string said;
      for (const std::string &l : messages.lines) said += l + "\n";
      EXPECT_EQ(file_exists(file + ".err") ? read_file(file + ".err") : "", said);
    }
    checked++;
  }
  EXPECT_GE(checked, 5);
}

// What tarnwick_split refuses, and what it still says then.
TEST(SplitApi, RefusesWhatItCannotWrite) {
  Messages messages;
  Converter c = make(&messages);
  ASSERT_TRUE(c);
  const std::string deck =
      deck_of(c.get(), read_file(std::string(SPLIT_PAGES_DIR) + "/text_cut_at_line_ends.html"));
  struct Refusal {
    const char *what;
    int part;
    const char *part_url;
    int parts;  // what *parts says
  };
  const Refusal kRefusals[] = {
      {"part 0", 0, nullptr, 3},
      {"a part after the last", 4, nullptr, 3},
      {"a negative part", -1, nullptr, 3},
      {"a URL without the number", 1, "?part=%%d", 0},
      {"a URL without any %", 1, "next.hdml", 0},
  };
  for (const Refusal &r : kRefusals) {
    SCOPED_TRACE(r.what);
    tarnwick_split_options o;
    tarnwick_split_options_init(&o);
    o.max_deck = 200;
    o.compact = 1;  // as the console program's three parts
    o.part = r.part;
    o.part_url = r.part_url;
    std::string part;
    int parts = -5;
    EXPECT_EQ(1, split(deck, o, &part, &parts));
    EXPECT_EQ(r.parts, parts);
  }
  char *out = reinterpret_cast<char *>(1);
  size_t len = 3;
  EXPECT_EQ(1, tarnwick_split(nullptr, 5, nullptr, &out, &len, nullptr));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0u, len);
  EXPECT_EQ(1, tarnwick_split(deck.data(), deck.size(), nullptr, nullptr, &len, nullptr));
  EXPECT_EQ(1, tarnwick_convert_part(nullptr, "x", 1, nullptr, &out, &len, nullptr));
  EXPECT_EQ(1, tarnwick_compact(nullptr, 0, &out, &len));
  // A page that gives no deck gives no part, as tarnwick_convert.
  int parts = -5;
  EXPECT_EQ(1, tarnwick_convert_part(c.get(), "<a", 2, nullptr, &out, &len, &parts));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0, parts);
}

// A deck within the limit is its own one part, and without compaction its
// bytes are the deck's; tarnwick_compact gives the console program's
// --compact deck.
TEST(SplitApi, DeckWithinTheLimitAndCompaction) {
  Messages messages;
  Converter c = make(&messages);
  ASSERT_TRUE(c);
  const std::string dir = std::string(SPLIT_PAGES_DIR) + "/";
  const std::string deck = deck_of(c.get(), read_file(dir + "deck_within_limit_is_one_part.html"));
  tarnwick_split_options o;
  tarnwick_split_options_init(&o);
  std::string part;
  int parts = 0;
  EXPECT_EQ(0, split(deck, o, &part, &parts));
  EXPECT_EQ(1, parts);
  EXPECT_EQ(escaped(deck), escaped(part));

  const std::string page = read_file(dir + "compact_white_space_and_choice_labels.html");
  const std::string whole = deck_of(c.get(), page);
  char *out = nullptr;
  size_t len = 0;
  ASSERT_EQ(0, tarnwick_compact(whole.data(), whole.size(), &out, &len));
  EXPECT_EQ(escaped(read_file(dir + "compact_white_space_and_choice_labels.hdml")), escaped(std::string(out, len)));
  EXPECT_LT(len, whole.size());
  tarnwick_free_deck(out);
}

}  // namespace
