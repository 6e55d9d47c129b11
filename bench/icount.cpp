// SPDX-License-Identifier: Apache-2.0
// The driver that bench/run counts instructions in (valgrind's callgrind):
// one converter object converts each page given, ROUNDS times over, its
// messages dropped.  Only the time inside tarnwick_convert is collected
// (callgrind --toggle-collect=tarnwick_convert), so reading the pages and
// starting the process count for nothing.
//
//   tarnwick_icount ROUNDS PAGE...
//
// Prints the number of page bytes converted, which the instruction count is
// divided by.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "strinput.h"

namespace {

void quiet(void *, const char *) {}

std::string read_file(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fputs("usage: tarnwick_icount ROUNDS PAGE...\n", stderr);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  std::vector<std::string> pages;
  for (int i = 2; i < argc; i++) pages.push_back(read_file(argv[i]));
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  opt.message = quiet;
  tarnwick_converter *converter = tarnwick_converter_new(&opt);
  if (converter == nullptr) return 2;
  unsigned long long bytes = 0;
  for (int r = 0; r < rounds; r++) {
    for (const std::string &page : pages) {
      char *deck;
      size_t len;
      tarnwick_convert(converter, page.data(), page.size(), &deck, &len);
      tarnwick_free_deck(deck);
      bytes += page.size();
    }
  }
  tarnwick_converter_free(converter);
  printf("%llu\n", bytes);
  return 0;
}
