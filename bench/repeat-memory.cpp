// SPDX-License-Identifier: Apache-2.0
// Converts one page again and again in one process, as a gateway does, and
// prints the process's peak resident memory and heap in use after the first
// 100 conversions and after all of them.  Conversions alternate between func
// (deck to standard output, sent to /dev/null here) and func_deck; every deck
// that func_deck returns must equal the first one.
//
//   repeat-memory PAGE [COUNT]      (COUNT defaults to 10000)
//
// Exit status: 0 when every func_deck conversion gave the first deck, 1 when
// one did not, 2 for a usage error.
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "strinput.h"

namespace {

// Returns the peak resident set size of this process so far, in kB.
long peak_rss_kb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Returns the bytes of heap this process has in use.
size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: repeat-memory PAGE [COUNT]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "repeat-memory: cannot open %s\n", argv[1]);
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string page = ss.str();
  const long count = argc > 2 ? atol(argv[2]) : 10000;
  const long first_mark = count < 100 ? count : 100;

  // The figures go to the original standard output; func's decks to /dev/null.
  FILE *report = fdopen(dup(1), "w");
  int null_fd = open("/dev/null", O_WRONLY);
  if (report == nullptr || null_fd < 0 || dup2(null_fd, 1) < 0) {
    perror("repeat-memory");
    return 2;
  }
  close(null_fd);

  clientinfo screen = {10, 10};
  convertopt opt = {1, 1, 1, 0};
  std::string first_deck;
  long differing = 0;
  long rss_at_mark = 0;
  size_t heap_at_mark = 0;
  for (long i = 0; i < count; i++) {
    if (i % 2) {
      func(page.data(), (int)page.size(), &screen, &opt);
    } else {
      char *deck = nullptr;
      size_t len = 0;
      func_deck(page.data(), (int)page.size(), &screen, &opt, &deck, &len);
      std::string got = deck ? std::string(deck, len) : std::string();
      func_free_deck(deck);
      if (i == 0) {
        first_deck = got;
      } else if (got != first_deck) {
        differing++;
      }
    }
    if (i + 1 == first_mark) {
      rss_at_mark = peak_rss_kb();
      heap_at_mark = heap_in_use();
    }
  }
  const long rss_at_end = peak_rss_kb();
  const size_t heap_at_end = heap_in_use();

  fprintf(report, "page: %s (%zu bytes, deck %zu bytes)\n", argv[1], page.size(),
          first_deck.size());
  fprintf(report, "peak RSS after %ld conversions: %ld kB\n", first_mark, rss_at_mark);
  fprintf(report, "peak RSS after %ld conversions: %ld kB\n", count, rss_at_end);
  fprintf(report, "difference: %ld kB\n", rss_at_end - rss_at_mark);
  fprintf(report, "heap in use after %ld conversions: %zu bytes\n", first_mark, heap_at_mark);
  fprintf(report, "heap in use after %ld conversions: %zu bytes\n", count, heap_at_end);
  fprintf(report, "decks that differed from the first: %ld\n", differing);
  fclose(report);
  return differing == 0 ? 0 : 1;
}
