// SPDX-License-Identifier: Apache-2.0
// Many threads converting at once, as a gateway does: every deck, result and
// message must be exactly what one thread alone gets for the same page.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_util.h"
#include "strinput.h"

namespace {

// Converts a list of pages on one thread through both func_deck and a tarnwick converter, and
// keeps the outcomes as the expected values. Many threads then convert the same pages again,
// switching between the two routes, and each outcome is compared with the one stored for that page
// and route. The job list and the expected outcomes are shared and only read while the threads
// run, whereas converters and message buffers belong to one thread each.
struct Job {
  std::string name;
  std::string page;
  convertopt opt;
};

struct Outcome {
  int result;
  std::string deck;
  // Stays empty for func_deck outcomes, so comparing two of those checks only result and deck.
  std::string messages;  // through the converter's callback only
  bool operator==(const Outcome &o) const {
    return result == o.result && deck == o.deck && messages == o.messages;
  }
};

void collect(void *context, const char *line) {
  *static_cast<std::string *>(context) += std::string(line) + "\n";
}

Outcome through_func_deck(const Job &job) {
  // Takes a copy because func_deck gets a non-const pointer, while the job is shared by all
  // threads.
  convertopt opt = job.opt;
  char *deck;
  size_t len;
  Outcome o;
  o.result = func_deck(job.page.data(), (int)job.page.size(), nullptr, &opt, &deck, &len);
  // Copies by length, so a zero byte inside the deck would not cut the comparison short.
  if (deck) o.deck.assign(deck, len);
  func_free_deck(deck);
  return o;
}

// A converter per set of switches, made by the thread that uses it.
struct ThreadConverters {
  std::string messages;
  std::map<int, tarnwick_converter *> by_switches;
  ~ThreadConverters() {
    for (auto &entry : by_switches) tarnwick_converter_free(entry.second);
  }
  tarnwick_converter *get(const convertopt &sw) {
    // Packs the switches into decimal digits: 1, 1, 0, 0 in this order gives 1100. Keys stay
    // distinct as long as each switch is a single digit.
    int key = sw.a_href_tarnwick * 1000 + sw.img * 100 + sw.img_src_gif2bmp * 10 + sw.img_alt;
    tarnwick_converter *&c = by_switches[key];
    if (c == nullptr) {
      tarnwick_options opt;
      tarnwick_options_init(&opt);
      opt.a_href_tarnwick = sw.a_href_tarnwick;
      opt.img = sw.img;
      opt.img_src_gif2bmp = sw.img_src_gif2bmp;
      opt.img_alt = sw.img_alt;
      opt.message = collect;
      // The converter keeps writing to this address, so the object must not be copied or moved
      // once get() has run.
      opt.message_context = &messages;
      c = tarnwick_converter_new(&opt);
    }
    return c;
  }
  Outcome convert(const Job &job) {
    // All converters of this object append to the same buffer, so it must be emptied before each
    // page.
    messages.clear();
    char *deck;
    size_t len;
    Outcome o;
    o.result = tarnwick_convert(get(job.opt), job.page.data(), job.page.size(), &deck, &len);
    if (deck) o.deck.assign(deck, len);
    tarnwick_free_deck(deck);
    o.messages = messages;
    return o;
  }
};

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

std::vector<Job> jobs() {
  std::vector<Job> all;
  const convertopt kDefaults = {1, 1, 1, 0};
  std::string list = read_file(std::string(PAGES_DIR) + "/../pages.inc");
  for (size_t at = list.find("{\""); at != std::string::npos; at = list.find("{\"", at + 1)) {
    // The name runs from after the opening quote to the next quote: with the brace at 10 and the
    // closing quote at 16, it is the 4 characters from 12.
    std::string name = list.substr(at + 2, list.find('"', at + 2) - at - 2);
    all.push_back({name, read_file(std::string(PAGES_DIR) + "/" + name + ".html"), kDefaults});
  }
  for (const char *name : {"news", "search", "questionnaire", "sample"}) {
    all.push_back({name, read_file(std::string(EXAMPLES_DIR) + "/" + name + ".html"), kDefaults});
  }
  const std::string every = read_file(std::string(PAGES_DIR) + "/every_element.html");
  all.push_back({"every_element_switches", every, {0, 1, 0, 1}});
  all.push_back({"every_element_no_images", every, {1, 0, 1, 0}});
  // The href value alone is 10200 characters, 5100 times two, followed by 50 unclosed paragraphs.
  all.push_back({"stack_overflow", "<a href='" + repeat("x\n", 5100) + "'>" + repeat("<p>t", 50), kDefaults});
  all.push_back({"ends_inside_tag", "text<a href=x", kDefaults});
  all.push_back({"large", repeat(every, 40), kDefaults});
  return all;
}

// Sends standard error to /dev/null while func_deck writes its messages.
struct QuietStderr {
  // Initialized before the constructor body runs, so it holds the real standard error. The
  // redirection affects the whole process, so one guard covers all threads.
  int saved = dup(2);
  QuietStderr() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    dup2(saved, 2);
    close(saved);
  }
};

TEST(Threads, EveryThreadGetsTheDeckOneThreadGetsAlone) {
  ScratchDir dir;  // no emoji.txt: func_deck reads ./emoji.txt
  // An open descriptor lets the test return to the starting directory at the end. jobs() runs
  // after the chdir, so relative page paths would resolve inside the scratch directory.
  int home = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(0, chdir(dir.path.c_str()));
  const std::vector<Job> all = jobs();
  // Nine jobs are fixed, so at least 52 must come from pages.inc; this catches a list that failed
  // to parse.
  ASSERT_GT(all.size(), 60u);
  std::vector<Outcome> want_deck, want_converter;
  {
    QuietStderr quiet;
    ThreadConverters alone;
    for (const Job &job : all) {
      want_deck.push_back(through_func_deck(job));
      want_converter.push_back(alone.convert(job));
    }
  }
  for (size_t i = 0; i < all.size(); i++) {
    EXPECT_EQ(want_deck[i].deck, want_converter[i].deck) << all[i].name;
    // Any nonzero converter result counts as 1, the value func_deck must return for the same page.
    EXPECT_EQ(want_deck[i].result, want_converter[i].result == 0 ? 0 : 1) << all[i].name;
  }

  const unsigned kThreads = std::max(8u, std::thread::hardware_concurrency());
  const int kRounds = 12;
  std::atomic<int> mismatches{0};
  std::mutex first_lock;
  std::string first;
  {
    QuietStderr quiet;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; t++) {
      // t is captured by value because the loop changes it while earlier threads are running.
      threads.emplace_back([&, t] {
        ThreadConverters mine;
        for (int round = 0; round < kRounds; round++) {
          for (size_t k = 0; k < all.size(); k++) {
            // Each thread walks the pages from its own starting point, so
            // that different pages are converted at the same moment.
            size_t i = (k + t * 7) % all.size();
            // Thread 0 starts with the converter and thread 1 with func_deck, then they swap each
            // round, so both routes run at the same time.
            bool by_converter = (round + t) % 2 == 0;
            Outcome got = by_converter ? mine.convert(all[i]) : through_func_deck(all[i]);
            if (!(got == (by_converter ? want_converter[i] : want_deck[i]))) {
              // The atomic increment returns 0 to exactly one thread, so first keeps a single
              // name, read only after the joins.
              if (mismatches++ == 0) {
                std::lock_guard<std::mutex> hold(first_lock);
                first = all[i].name + (by_converter ? " through the converter" : " through func_deck");
              }
            }
          }
        }
      });
    }
    for (std::thread &thread : threads) thread.join();
  }
  EXPECT_EQ(0, mismatches.load()) << "first: " << first;
  EXPECT_EQ(0, fchdir(home));
  close(home);
}

}  // namespace
