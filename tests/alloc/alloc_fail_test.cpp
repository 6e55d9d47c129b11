// SPDX-License-Identifier: Apache-2.0
// Running out of memory at every point of a conversion: this program puts
// its own malloc in front of the C library's, which fails allocations on
// demand, and converts a page that uses every element with allocation N
// failing, for every N, once alone and once with every allocation from N
// on failing.  Each call must return an error or the right deck, release all
// it took, and leave the library converting the next page right.
#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "run_util.h"
#include "strinput.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

// The plan while armed: allocations are counted from 1; allocation
// fail_at fails, and every later one too when fail_after.
thread_local bool armed = false;
thread_local long counted = 0;
thread_local long fail_at = 0;
thread_local bool fail_after = false;
thread_local long failed = 0;

bool should_fail() {
  if (!armed) return false;
  ++counted;
  if (counted == fail_at || (fail_after && counted > fail_at)) {
    ++failed;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {
void *malloc(size_t n) { return should_fail() ? nullptr : __libc_malloc(n); }
void *calloc(size_t n, size_t size) { return should_fail() ? nullptr : __libc_calloc(n, size); }
void *realloc(void *p, size_t n) { return should_fail() ? nullptr : __libc_realloc(p, n); }
void free(void *p) { __libc_free(p); }
}

namespace {

size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Messages land in a buffer that never allocates while armed.
struct Messages {
  char text[4096];
  size_t len = 0;
  static void take(void *context, const char *line) {
    Messages *m = static_cast<Messages *>(context);
    size_t n = strlen(line);
    if (m->len + n + 1 < sizeof m->text) {
      memcpy(m->text + m->len, line, n);
      m->len += n;
      m->text[m->len++] = '\n';
    }
  }
  std::string str() const { return std::string(text, len); }
};

struct Result {
  int rc;
  std::string deck;
  std::string messages;
};

// One armed conversion through a converter: made inside the window when
// cold, else the one given.
Result armed_convert(tarnwick_converter *warm, const std::string &page, long at, bool after, Messages *messages,
                     bool *made) {
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  opt.message = Messages::take;
  opt.message_context = messages;
  char *deck = nullptr;
  size_t len = 0;
  Result r;
  counted = 0;
  failed = 0;
  fail_at = at;
  fail_after = after;
  armed = true;
  tarnwick_converter *c = warm ? warm : tarnwick_converter_new(&opt);
  *made = c != nullptr;
  r.rc = c ? tarnwick_convert(c, page.data(), page.size(), &deck, &len) : -1;
  if (!warm) tarnwick_converter_free(c);
  armed = false;
  if (r.rc == 0 && deck != nullptr) r.deck.assign(deck, len);
  if (r.rc != 0) EXPECT_EQ(nullptr, deck);
  tarnwick_free_deck(deck);
  r.messages = messages->str();
  return r;
}

class AllocationFailure : public ::testing::TestWithParam<bool> {};

TEST_P(AllocationFailure, EveryPointOfAConversionRecovers) {
  const bool every_later = GetParam();
  const std::string page = read_file(std::string(PAGES_DIR) + "/every_element.html");
  const std::string want = read_file(std::string(PAGES_DIR) + "/every_element.hdml");
  ASSERT_FALSE(page.empty());

  // How many allocations a cold and a warm conversion make.
  Messages quiet;
  bool made;
  Result dry = armed_convert(nullptr, page, 0, false, &quiet, &made);
  ASSERT_EQ(0, dry.rc);
  ASSERT_EQ(want, dry.deck);
  const long cold_allocations = counted;

  tarnwick_options opt;
  tarnwick_options_init(&opt);
  Messages warm_messages;
  opt.message = Messages::take;
  opt.message_context = &warm_messages;
  tarnwick_converter *warm = tarnwick_converter_new(&opt);
  ASSERT_NE(nullptr, warm);
  armed_convert(warm, page, 0, false, &warm_messages, &made);
  armed_convert(warm, page, 0, false, &warm_messages, &made);
  const long warm_allocations = counted;
  ASSERT_GT(cold_allocations, warm_allocations);

  int failures = 0;
  size_t warm_base = 0;
  for (int cold = 1; cold >= 0; cold--) {
    warm_base = heap_in_use();
    const long total = cold ? cold_allocations : warm_allocations;
    for (long at = 1; at <= total; at++) {
      SCOPED_TRACE((cold ? "cold, allocation " : "warm, allocation ") + std::to_string(at));
      Messages messages;
      warm_messages.len = 0;
      const size_t before = heap_in_use();
      {
        Result r = armed_convert(cold ? nullptr : warm, page, at, every_later, cold ? &messages : &warm_messages,
                                 &made);
        if (!cold) r.messages = warm_messages.str();
        if (r.rc == 0) {
          EXPECT_EQ(want, r.deck);
        } else {
          failures++;
          if (made) {
            EXPECT_EQ(2, r.rc);
            EXPECT_TRUE(r.messages == "tarnwick: out of memory\n" ||
                        r.messages == "out of dynamic memory in yy_create_buffer()\n" ||
                        r.messages == "fatal error - scanner input buffer overflow\n" ||
                        r.messages == "out of dynamic memory in yylex()\n")
                << r.messages;
          }
        }
      }
      // A converter made and freed around a failure leaves nothing behind.
      if (cold) EXPECT_EQ(before, heap_in_use());
      // The library converts the next page right.
      warm_messages.len = 0;
      {
        Result next = armed_convert(cold ? nullptr : warm, page, 0, false, &warm_messages, &made);
        EXPECT_EQ(0, next.rc);
        EXPECT_EQ(want, next.deck);
      }
      // A warm converter whose scanner was given up for a failure makes a
      // new one, whose blocks may differ from the old ones' by a few bytes of
      // rounding; anything a failure left behind would add up over the
      // iterations instead.
      if (!cold) EXPECT_LE(heap_in_use(), warm_base + 64);
    }
  }
  EXPECT_GT(failures, 0);
  tarnwick_converter_free(warm);
}

INSTANTIATE_TEST_SUITE_P(Failing, AllocationFailure, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "FromThatPointOn" : "OneAllocation");
                         });

// func_deck on its thread's converter, made by the first call of a thread:
// a failure anywhere gives result 1 and no deck, and the thread's next call
// is right.
TEST(AllocationFailureEntry, FuncDeckRecoversOnAFreshThread) {
  const std::string page = read_file(std::string(PAGES_DIR) + "/every_element.html");
  const std::string want = read_file(std::string(PAGES_DIR) + "/every_element.hdml");
  ScratchDir dir;  // func_deck reads ./emoji.txt; an empty folder has none
  ASSERT_EQ(0, chdir(dir.path.c_str()));
  long total = 0;
  for (long at = 0; at == 0 || at <= total; at++) {
    std::thread([&] {
      char *deck = nullptr;
      size_t len = 0;
      counted = 0;
      fail_at = at;
      fail_after = false;
      armed = true;
      int rc = func_deck(page.data(), (int)page.size(), nullptr, nullptr, &deck, &len);
      armed = false;
      if (at == 0) total = counted;
      if (rc == 0) {
        EXPECT_EQ(want, std::string(deck, len)) << at;
      } else {
        EXPECT_EQ(1, rc);
        EXPECT_EQ(nullptr, deck);
      }
      func_free_deck(deck);
      rc = func_deck(page.data(), (int)page.size(), nullptr, nullptr, &deck, &len);
      EXPECT_EQ(0, rc) << at;
      if (rc == 0) EXPECT_EQ(want, std::string(deck, len)) << at;
      func_free_deck(deck);
    }).join();
  }
  EXPECT_GT(total, 5);
}

}  // namespace
