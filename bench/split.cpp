// SPDX-License-Identifier: Apache-2.0
// What splitting and compaction cost and save, per page: converts each page
// given on the command line with the converter object, as it stands and
// split (every part, as a host that serves the chain converts the page once
// per part), and prints for each page its deck's bytes, the bytes
// --compact saves, the parts at the limit and the largest, and the time
// per conversion of each way (the median of several rounds) with the ratio
// of one split conversion to one unsplit.
//
// usage: tarnwick_bench_split [--max-deck=BYTES] [--rounds=N] PAGE...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "split.h"
#include "strinput.h"

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  size_t max_deck = 1492;
  int rounds = 15;
  std::vector<const char *> pages;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "--max-deck=", 11) == 0) max_deck = strtoul(argv[i] + 11, nullptr, 10);
    else if (strncmp(argv[i], "--rounds=", 9) == 0) rounds = atoi(argv[i] + 9);
    else pages.push_back(argv[i]);
  }
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  opt.message = [](void *, const char *) {};
  tarnwick_converter *c = tarnwick_converter_new(&opt);
  if (c == nullptr) return 1;
  printf("%-40s %7s %7s %6s %5s %7s %9s %9s %6s\n", "page", "deck", "compact", "saved", "parts", "largest", "unsplit",
         "split", "ratio");
  std::vector<double> ratios;
  size_t saved_total = 0, deck_total = 0;
  for (const char *path : pages) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string page = ss.str();
    char *deck = nullptr;
    size_t len = 0;
    if (tarnwick_convert(c, page.data(), page.size(), &deck, &len) != 0) continue;
    char *small = nullptr;
    size_t small_len = 0;
    tarnwick_compact(deck, len, &small, &small_len);
    tarnwick_free_deck(small);
    tarnwick_split_options so;
    tarnwick_split_options_init(&so);
    so.max_deck = max_deck;
    so.compact = 1;
    int parts = 0;
    size_t largest = 0;
    for (so.part = 1; so.part == 1 || so.part <= parts; so.part++) {
      char *part = nullptr;
      size_t part_len = 0;
      tarnwick_convert_part(c, page.data(), page.size(), &so, &part, &part_len, &parts);
      largest = std::max(largest, part_len);
      tarnwick_free_deck(part);
    }
    // Inner repetitions, so that each timed stretch is long enough.
    const int reps = std::max(1, (int)(200000 / (page.size() + 1)));
    std::vector<double> plain, split;
    for (int r = 0; r < rounds; r++) {
      double t0 = now();
      for (int k = 0; k < reps; k++) {
        char *d = nullptr;
        size_t l = 0;
        tarnwick_convert(c, page.data(), page.size(), &d, &l);
        tarnwick_free_deck(d);
      }
      double t1 = now();
      for (int k = 0; k < reps; k++) {
        so.part = 1 + k % parts;
        char *d = nullptr;
        size_t l = 0;
        int n = 0;
        tarnwick_convert_part(c, page.data(), page.size(), &so, &d, &l, &n);
        tarnwick_free_deck(d);
      }
      double t2 = now();
      plain.push_back((t1 - t0) / reps);
      split.push_back((t2 - t1) / reps);
    }
    const double p = median(plain), s = median(split);
    ratios.push_back(s / p);
    const char *name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
    printf("%-40s %7zu %7zu %6zu %5d %7zu %7.1fus %7.1fus %6.2f\n", name, len, small_len, len - small_len, parts,
           largest, p * 1e6, s * 1e6, s / p);
    saved_total += len - small_len;
    deck_total += len;
    tarnwick_free_deck(deck);
  }
  tarnwick_converter_free(c);
  if (!ratios.empty()) {
    printf("%zu pages: --compact saves %zu of %zu bytes (%.1f%%); split/unsplit time: median %.2f, largest %.2f\n",
           ratios.size(), saved_total, deck_total, 100.0 * saved_total / deck_total, median(ratios),
           *std::max_element(ratios.begin(), ratios.end()));
  }
  return 0;
}
