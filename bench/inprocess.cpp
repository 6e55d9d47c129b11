// SPDX-License-Identifier: Apache-2.0
// In-process benchmark: a host linked to the library converts pages through
// the converter object and through func_deck, and libxml2 parses and
// serialises the same bytes (htmlReadMemory + htmlDocDumpMemory) as a
// baseline measured in the same run.  Then the converter object on 1, 2, 4,
// 8 and all cores' threads at once.
//
//   tarnwick_bench [--quick] PAGE...
//
// Prints one table of time per page, pages/s and MB/s for each page and
// way, the ratios to libxml2 and each way's status (0: a deck, or for
// libxml2 a document; so that no figure measures a failure), and one table
// of pages/s by thread count.
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "strinput.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs f repeatedly for about min_time seconds; returns seconds per call.
double time_per_call(const std::function<int()> &f, double min_time) {
  f();  // warm
  long calls = 0;
  auto start = Clock::now();
  double elapsed;
  do {
    for (int i = 0; i < 16; i++) f();
    calls += 16;
    elapsed = seconds_since(start);
  } while (elapsed < min_time);
  return elapsed / calls;
}

// The best of rounds, the ways interleaved so that a busy moment of the
// machine hits them alike.
std::vector<double> best_of(const std::vector<std::function<int()>> &ways, int rounds, double min_time) {
  std::vector<double> best(ways.size(), 1e9);
  for (int r = 0; r < rounds; r++) {
    for (size_t w = 0; w < ways.size(); w++) best[w] = std::min(best[w], time_per_call(ways[w], min_time));
  }
  return best;
}

void quiet(void *, const char *) {}
void quiet_xml(void *, const char *, ...) {}

// The pages are CP932 (Shift_JIS with the carriers' pictograph area): read as
// "Shift_JIS", libxml2's decoder would stop at the first pictograph and parse
// only the part before it.  Returns 0, or 1 when libxml2 made no document.
int libxml2_round_trip(const std::string &page) {
  htmlDocPtr doc = htmlReadMemory(page.data(), (int)page.size(), nullptr, "CP932",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET);
  xmlChar *out = nullptr;
  int len = 0;
  if (doc) htmlDocDumpMemory(doc, &out, &len);
  xmlFree(out);
  xmlFreeDoc(doc);
  return doc ? 0 : 1;
}

#ifndef BENCH_FUNC_DECK_ONLY
tarnwick_converter *quiet_converter() {
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  opt.message = quiet;
  return tarnwick_converter_new(&opt);
}

int convert_with(tarnwick_converter *c, const std::string &page) {
  char *deck;
  size_t len;
  const int status = tarnwick_convert(c, page.data(), page.size(), &deck, &len);
  tarnwick_free_deck(deck);
  return status;
}
#endif

int convert_func_deck(const std::string &page) {
  clientinfo screen = {10, 10};
  convertopt opt = {1, 1, 1, 0};
  char *deck;
  size_t len;
  const int status = func_deck(page.data(), (int)page.size(), &screen, &opt, &deck, &len);
  func_free_deck(deck);
  return status;
}

std::string read_file(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string base_name(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char **argv) {
  bool quick = false;
  std::vector<std::pair<std::string, std::string>> pages;  // name, bytes
  // The fixed cost of a page: the smallest whole page (it gives a deck).
  pages.push_back({"27-byte page", "<html><body>h</body></html>"});
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--quick") == 0) {
      quick = true;
      continue;
    }
    pages.push_back({base_name(argv[i]), read_file(argv[i])});
  }
  const double min_time = quick ? 0.02 : 0.2;
  const int rounds = quick ? 1 : 3;
  xmlSetGenericErrorFunc(nullptr, quiet_xml);
  // func_deck writes its messages to standard error: none during the run.
  if (!freopen("/dev/null", "w", stderr)) return 2;

#ifndef BENCH_FUNC_DECK_ONLY
  tarnwick_converter *converter = quiet_converter();
#endif
  printf("%-38s %9s %12s %11s %11s %9s %9s %7s\n", "page", "bytes", "way", "us/page", "pages/s", "MB/s", "vs libxml2",
         "status");
  for (const auto &p : pages) {
    const std::string &page = p.second;
    std::vector<std::function<int()>> ways = {[&] { return libxml2_round_trip(page); },
                                               [&] { return convert_func_deck(page); }};
    std::vector<const char *> names = {"libxml2", "func_deck"};
#ifndef BENCH_FUNC_DECK_ONLY
    ways.push_back([&] { return convert_with(converter, page); });
    names.push_back("converter");
#endif
    std::vector<int> status;
    for (const auto &way : ways) status.push_back(way());
    std::vector<double> t = best_of(ways, rounds, min_time);
    for (size_t w = 0; w < ways.size(); w++) {
      printf("%-38.38s %9zu %12s %11.2f %11.0f %9.1f %9.3f %7d\n", p.first.c_str(), page.size(), names[w], t[w] * 1e6,
             1 / t[w], page.size() / t[w] / 1e6, t[w] / t[0], status[w]);
    }
  }

#ifndef BENCH_FUNC_DECK_ONLY
  // Threads: each converts the typical page (the first page given, or the
  // 27-byte page) with its own converter for a fixed time.
  const std::string &typical = pages.size() > 1 ? pages[1].second : pages[0].second;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> counts = {1, 2, 4, 8};
  if (std::find(counts.begin(), counts.end(), cores) == counts.end()) counts.push_back(cores);
  printf("\nthreads on %s (%zu bytes), %u cores\n", pages.size() > 1 ? pages[1].first.c_str() : "27-byte page",
         typical.size(), cores);
  printf("%8s %12s %14s\n", "threads", "pages/s", "vs 1 thread");
  double one = 0;
  const double run_time = quick ? 0.2 : 1.0;
  for (unsigned n : counts) {
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (unsigned i = 0; i < n; i++) {
      threads.emplace_back([&] {
        tarnwick_converter *c = quiet_converter();
        long mine = 0;
        while (!stop.load(std::memory_order_relaxed)) {
          convert_with(c, typical);
          mine++;
        }
        done += mine;
        tarnwick_converter_free(c);
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(run_time));
    stop = true;
    for (std::thread &t : threads) t.join();
    double rate = done / seconds_since(start);
    if (n == 1) one = rate;
    printf("%8u %12.0f %14.2f\n", n, rate, rate / one);
  }
  tarnwick_converter_free(converter);
#endif
  return 0;
}
