// SPDX-License-Identifier: Apache-2.0
// Several conversions in one process, as a gateway makes them: whatever was
// converted before, and with whichever options, a page gives exactly the
// deck, messages and result that a fresh process gives for it alone, through
// func and through func_deck alike.
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "run_util.h"
#include "strinput.h"

namespace {

const convertopt kDefaults = {1, 1, 1, 0};

// What one conversion gave: the deck, the messages and the result (for a
// fresh process, its exit status).
struct Outcome {
  std::string deck;
  std::string err;
  int result;
};

bool operator==(const convertopt &a, const convertopt &b) {
  return a.a_href_tarnwick == b.a_href_tarnwick && a.img == b.img &&
         a.img_src_gif2bmp == b.img_src_gif2bmp && a.img_alt == b.img_alt;
}

std::string switches(const convertopt &opt) {
  return std::to_string(opt.a_href_tarnwick) + "," + std::to_string(opt.img) + "," +
         std::to_string(opt.img_src_gif2bmp) + "," + std::to_string(opt.img_alt);
}

// Runs a shell command in dir; returns its standard output, standard error
// and exit status.
RunResult run_in(const ScratchDir &dir, const std::string &command) {
  ScratchDir io;
  const std::string out = io.path + "/out", err = io.path + "/err";
  std::string cmd = "cd " + shell_quote(dir.path) + " && " + command + " < /dev/null > " +
                    shell_quote(out) + " 2> " + shell_quote(err);
  int rc = system(cmd.c_str());
  return {read_file(out), read_file(err), WIFEXITED(rc) ? WEXITSTATUS(rc) : -1};
}

// Converts page alone in a fresh process: the console program for the
// default options, which it always uses, and the host example for other
// options or for a page over 1500 bytes (the console program warns about
// those, the callable entries do not).
Outcome convert_alone(const std::string &page, const convertopt &opt) {
  ScratchDir dir;
  write_file(dir.path + "/page.html", page);
  RunResult r = opt == kDefaults && page.size() <= 1500
                    ? run_in(dir, shell_quote(TARNWICK_BIN) + " page.html")
                    : run_in(dir, shell_quote(TARNWICK_HOST_BIN) + " -o " + switches(opt) +
                                      " page.html");
  return {r.out, r.err, r.status};
}

// Sends one file descriptor of this process to a temporary file until
// finish() restores it and returns what was written.
class FdCapture {
 public:
  explicit FdCapture(int fd) : fd_(fd), file_(tmpfile()) {
    fflush(stdout);
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~FdCapture() {
    if (saved_ >= 0) finish();
    fclose(file_);
  }
  std::string finish() {
    fflush(stdout);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::string bytes;
    char buf[4096];
    lseek(fileno(file_), 0, SEEK_SET);
    for (ssize_t n; (n = read(fileno(file_), buf, sizeof buf)) > 0;) bytes.append(buf, n);
    return bytes;
  }

 private:
  int fd_;
  FILE *file_;
  int saved_;
};

enum Entry { kFunc, kDeck };
const char *const kEntryName[] = {"func", "func_deck"};

// Converts page in this process through entry.  func_deck must leave
// standard output alone and return a NUL-terminated deck exactly when its
// result says a deck was made.
Outcome convert_here(Entry entry, const std::string &page, convertopt opt) {
  clientinfo screen = {10, 10};
  FdCapture out(1), err(2);
  Outcome o;
  if (entry == kFunc) {
    o.result = func(page.data(), (int)page.size(), &screen, &opt);
    o.err = err.finish();
    o.deck = out.finish();
    return o;
  }
  char *deck = (char *)"stale";
  size_t len = 5;
  o.result = func_deck(page.data(), (int)page.size(), &screen, &opt, &deck, &len);
  o.err = err.finish();
  EXPECT_EQ("", out.finish()) << "func_deck wrote to standard output";
  if (o.result == 0) {
    EXPECT_NE(nullptr, deck);
    if (deck != nullptr) {
      EXPECT_EQ('\0', deck[len]);
      o.deck.assign(deck, len);
    }
  } else {
    EXPECT_EQ(nullptr, deck);
    EXPECT_EQ(0u, len);
  }
  func_free_deck(deck);
  return o;
}

void expect_same(const Outcome &want, const Outcome &got) {
  EXPECT_EQ(escaped(want.deck), escaped(got.deck));
  EXPECT_EQ(want.err, got.err);
  EXPECT_EQ(want.result, got.result);
}


std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// A quoted value of 5100 lines overflows the parse stack at its 4997th line
// and abandons the parse in the middle of the page, with the rest of the
// value and a paragraph after it already in the scanner's buffer.
const std::string kOverflowPage =
    "<a href='" + repeat("x\n", 5100) + "'>" + repeat("<p align=center>tail text", 200);

struct Page {
  const char *name;
  std::string html;
  convertopt opt;
};

void PrintTo(const Page &page, std::ostream *os) { *os << page.name; }

// Pages converted first: each leaves behind state that a later page would
// see if it carried over.
const Page kFirst[] = {
    {"empty", "", kDefaults},
    {"unclosed_pre", "<pre>a  b", kDefaults},
    {"unclosed_center", "<center>c", kDefaults},
    {"unclosed_right_paragraph", "<p align=right>r", kDefaults},
    {"unclosed_right_paragraph_in_center", "<center><p align=right>r", kDefaults},
    {"unclosed_nested_lists", "<ol><li>a<ul><li>b<ol><li>c<li>d", kDefaults},
    {"unclosed_link", "<a href=x.html>go", kDefaults},
    {"unclosed_form", "<form action=/cgi/f method=post><input name=a>", kDefaults},
    {"unclosed_select",
     "<form action=f><select name=s><option value=1 selected>one<option value=2>two", kDefaults},
    {"unclosed_textarea", "<form action=f><textarea name=t>abc", kDefaults},
    {"unclosed_title", "<title>T", kDefaults},
    {"base", "<base href=http://h.example/d/p.html>", kDefaults},
    {"radio_groups",
     "<form action=f><input type=radio name=r value=1><input type=radio name=g value=2 checked>",
     kDefaults},
    {"many_lines", "a\nb\nc\r\n\r\nd\re\n", kDefaults},
    {"ends_inside_tag", "text<a href=x", kDefaults},
    {"ends_inside_element_name", "text<abc", kDefaults},
    {"ends_inside_comment", "<!-- open comment", kDefaults},
    {"ends_inside_quoted_value", "<a href='open", kDefaults},
    {"ends_inside_declaration", "<!DOCTYPE html", kDefaults},
    {"ends_with_pending_text", "<p>words at the end", kDefaults},
    {"stack_overflow_mid_page", kOverflowPage, kDefaults},
    {"switches_off", "<a href=a.html>a</a><img src=i.gif alt=I>", {0, 0, 0, 1}},
    {"switches_not_exactly_one", "<a href=a.html>a</a><img src=i.gif alt=I>", {2, 1, 2, 1}},
};

// Pages converted second, each showing some of that state if it leaked.
const Page kSecond[] = {
    {"text_and_line_ends", "x  y\nz<br>w", kDefaults},
    {"starts_with_blocks", "<hr>a<center>c</center><p>p", kDefaults},
    {"starts_with_end_tags", "</p>x</center>y\nz", kDefaults},
    {"list_items", "<li>a<li>b</ol><li>c<ol><li>d", kDefaults},
    {"links_and_images", "t</a><a href=rel.html>r</a><a href=/abs.htm>s</a><img src=i.gif alt=I>",
     kDefaults},
    {"links_and_images_switches_off",
     "t</a><a href=rel.html>r</a><a href=/abs.htm>s</a><img src=i.gif alt=I>", {0, 1, 0, 1}},
    {"form_controls",
     "<input type=radio name=r value=q checked><input type=radio name=g><input type=submit>"
     "<select name=s><option value=9>nine<option value=8 selected>eight</select>"
     "<form action=next><input type=radio name=R><input type=submit></form><input type=submit>",
     kDefaults},
    {"select_without_selected", "<select name=s><option value=9>nine<option>eight</select>",
     kDefaults},
    {"title_and_textarea", "<title>Q</title>body<textarea>u v</textarea>", kDefaults},
    {"quotes_and_comment", "<a href='q.html'>q</a><img src=\"i.gif\"alt='x'><!-- c -->end",
     kDefaults},
    {"syntax_error_on_line_3", "a\nb\n</br>c", kDefaults},
    {"ends_inside_tag", "x\n<a href", kDefaults},
    {"empty", "", {0, 0, 0, 0}},
};

class Reentry : public InScratchDir, public ::testing::WithParamInterface<Page> {};

TEST_P(Reentry, LaterPageConvertsAsInAFreshProcess) {
  const Page &first = GetParam();
  for (const Page &second : kSecond) {
    const Outcome want = convert_alone(second.html, second.opt);
    for (Entry first_entry : {kFunc, kDeck}) {
      for (Entry second_entry : {kFunc, kDeck}) {
        SCOPED_TRACE(std::string("then ") + second.name + " through " + kEntryName[first_entry] +
                     " then " + kEntryName[second_entry]);
        convert_here(first_entry, first.html, first.opt);
        expect_same(want, convert_here(second_entry, second.html, second.opt));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AfterPage, Reentry, ::testing::ValuesIn(kFirst),
                         [](const ::testing::TestParamInfo<Page> &info) {
                           return std::string(info.param.name);
                         });

using ReentryRun = InScratchDir;

TEST_F(ReentryRun, EveryElementPageGivesTheSameDeck1000Times) {
  const std::string page = read_file(std::string(PAGES_DIR) + "/every_element.html");
  ASSERT_FALSE(page.empty());
  const Outcome want = convert_alone(page, kDefaults);
  ASSERT_EQ(0, want.result);
  for (int i = 0; i < 1000; i++) {
    Outcome got = convert_here(i % 2 ? kFunc : kDeck, page, kDefaults);
    if (got.deck != want.deck || got.err != want.err || got.result != want.result) {
      ADD_FAILURE() << "conversion " << i;
      expect_same(want, got);
      break;
    }
  }
}

// The emoji table is read again for each deck: a changed or removed
// emoji.txt shows in the next deck, as in a fresh process.
TEST_F(ReentryRun, EachDeckReadsEmojiFileAfresh) {
  const std::string page = "&#63647;&#63648;";
  write_file(dir_.path + "/page.html", page);
  const char *const files[] = {"1 Sunny\n", "1 Rain\n2 Fog\n", nullptr, "2 Snow\n"};
  for (const char *file : files) {
    SCOPED_TRACE(file ? file : "no emoji.txt");
    if (file) {
      write_file(dir_.path + "/emoji.txt", file);
    } else {
      unlink((dir_.path + "/emoji.txt").c_str());
    }
    RunResult fresh = run_tarnwick("page.html", "", &dir_);
    for (Entry entry : {kFunc, kDeck}) {
      expect_same({fresh.out, fresh.err, fresh.status}, convert_here(entry, page, kDefaults));
    }
  }
}

// Returns the bytes of heap this process has in use.
size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Converts page through entry; returns the change in the heap in use.
long heap_change(Entry entry, const std::string &page) {
  clientinfo screen = {10, 10};
  convertopt opt = kDefaults;
  FdCapture out(1), err(2);
  const size_t before = heap_in_use();
  if (entry == kFunc) {
    func(page.data(), (int)page.size(), &screen, &opt);
  } else {
    char *deck;
    size_t len;
    func_deck(page.data(), (int)page.size(), &screen, &opt, &deck, &len);
    func_free_deck(deck);
  }
  fflush(stdout);
  const size_t after = heap_in_use();
  err.finish();
  out.finish();
  return (long)after - (long)before;
}

// A conversion releases all the page needed, whether it wrote a deck or was
// abandoned: once the thread's converter has its buffers, each conversion
// leaves the heap exactly as it found it, whatever page came before.  The
// converter of a thread goes when the thread ends.  glibc counts the chunks
// of its per-thread cache as in use, so the figure is exact only with that
// cache off, which must be set when the process starts: the test runs again
// in a child process that way.
TEST(ReentryHeap, ConversionLeavesHeapAsItFoundIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps no heap figures";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps no heap figures";
#endif
#endif
  if (getenv("TARNWICK_HEAP_CHILD") == nullptr) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    ScratchDir dir;
    // A fixed mmap threshold keeps glibc from moving large blocks between
    // mmap and the heap, which changes the figures by their rounding; one
    // arena for all threads keeps a thread's blocks in the figures.
    RunResult r = run_in(dir, "TARNWICK_HEAP_CHILD=1 "
                              "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.mmap_threshold=33554432:glibc.malloc.arena_max=1 " +
                                  shell_quote(self) +
                                  " --gtest_filter=ReentryHeap.ConversionLeavesHeapAsItFoundIt");
    EXPECT_EQ(0, r.status) << r.out << r.err;
    return;
  }
  const std::vector<std::string> pages = {
      read_file(std::string(PAGES_DIR) + "/every_element.html"),
      "<form action=f><select><option selected>a<ol><li><a href=x>y<pre><center>z",
      "text<a href='open",
      kOverflowPage,
      std::string(100000, 'a'),
      "<a href='" + std::string(300000, 'x') + "'>" + repeat("<ol><li>", 5000),
  };
  // The first conversion of the thread makes its converter.
  // A first round makes the thread's converter and lets the C library set
  // up what it keeps for itself (the streams' buffers, for one); from then
  // on every conversion must leave the heap as it was.
  for (int round = 0; round < 3; round++) {
    for (size_t i = 0; i < pages.size(); i++) {
      for (Entry entry : {kFunc, kDeck}) {
        long change = heap_change(entry, pages[i]);
        if (round > 0) EXPECT_EQ(0, change) << "page " << i << " through " << kEntryName[entry];
      }
    }
  }
  // A thread that converts leaves what a thread that does nothing leaves
  // (the C library keeps a little of every thread for the next one).
  std::thread([] {}).join();
  size_t before = heap_in_use();
  std::thread([] {}).join();
  const long idle_thread = (long)heap_in_use() - (long)before;
  before = heap_in_use();
  std::thread([&] {
    char *deck;
    size_t len;
    func_deck(pages[0].data(), (int)pages[0].size(), nullptr, nullptr, &deck, &len);
    func_free_deck(deck);
  }).join();
  EXPECT_EQ(idle_thread, (long)heap_in_use() - (long)before) << "a thread's converter outlives the thread";
}

// The host example converts its files one after the other in one process;
// through either entry its output is the console program's decks and
// messages for each file, one after the other.
TEST(HostExample, ConvertsEachFileAsTheConsoleProgramDoes) {
  ScratchDir dir;
  const std::string every = read_file(std::string(PAGES_DIR) + "/every_element.html");
  write_file(dir.path + "/every.html", every);
  write_file(dir.path + "/open.html", "<pre><ol><li>a<a href='x");
  write_file(dir.path + "/error.html", "a\n</br>b<li>c");
  const std::vector<std::string> files = {"every.html", "open.html", "error.html", "every.html"};
  std::string want_out, want_err, args;
  for (const std::string &file : files) {
    RunResult r = run_tarnwick(file, "", &dir);
    want_out += r.out;
    want_err += r.err;
    args += " " + file;
  }
  for (const char *mode : {"", " -m"}) {
    SCOPED_TRACE(mode);
    RunResult r = run_in(dir, shell_quote(TARNWICK_HOST_BIN) + mode + args);
    EXPECT_EQ(escaped(want_out), escaped(r.out));
    EXPECT_EQ(want_err, r.err);
    EXPECT_EQ(1, r.status);  // open.html gives no deck
    RunResult one = run_in(dir, shell_quote(TARNWICK_HOST_BIN) + mode + " every.html");
    EXPECT_EQ(0, one.status);
  }
}

}  // namespace
