// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: two pages converted on two threads at the same time,
// each with its own converter, must give exactly the decks, results and
// messages that one thread gets for each alone.  The first byte picks the
// four conversion switches as in fuzz_deck; the rest is cut in two pages at
// its middle.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "strinput.h"

namespace {

int switch_value(unsigned bits) {
  static const int kValues[4] = {0, 1, 2, -1};
  return kValues[bits & 3];
}

struct Outcome {
  int rc;
  std::string deck, messages;
  bool operator!=(const Outcome &o) const { return rc != o.rc || deck != o.deck || messages != o.messages; }
};

void collect(void *context, const char *line) { *static_cast<std::string *>(context) += line; }

Outcome convert(const tarnwick_options &base, const std::string &page) {
  Outcome o;
  tarnwick_options opt = base;
  opt.message = collect;
  opt.message_context = &o.messages;
  tarnwick_converter *c = tarnwick_converter_new(&opt);
  if (c == nullptr) abort();
  char *deck;
  size_t len;
  o.rc = tarnwick_convert(c, page.data(), page.size(), &deck, &len);
  if (o.rc == 0) o.deck.assign(deck, len);
  tarnwick_free_deck(deck);
  tarnwick_converter_free(c);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const unsigned bits = data[0];
  tarnwick_options opt;
  tarnwick_options_init(&opt);
  opt.a_href_tarnwick = switch_value(bits);
  opt.img = switch_value(bits >> 2);
  opt.img_src_gif2bmp = switch_value(bits >> 4);
  opt.img_alt = switch_value(bits >> 6);
  const char *rest = reinterpret_cast<const char *>(data + 1);
  const size_t half = (size - 1) / 2;
  const std::string first(rest, half), second(rest + half, size - 1 - half);
  const Outcome want_first = convert(opt, first), want_second = convert(opt, second);
  Outcome got_first, got_second;
  std::thread a([&] { got_first = convert(opt, first); });
  std::thread b([&] { got_second = convert(opt, second); });
  a.join();
  b.join();
  if (got_first != want_first || got_second != want_second) abort();
  return 0;
}
