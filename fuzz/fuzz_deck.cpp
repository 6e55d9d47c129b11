// libFuzzer target: converts any byte sequence with func_deck and checks the
// shape of the result.  The first byte picks the four conversion switches
// (two bits each: 0, 1, 2 or -1, so values other than 1 are tried too); the
// rest is the page.  Sanitizers catch memory faults and undefined behaviour;
// the checks below catch a deck without its frame, a result that contradicts
// the return value, and a conversion that depends on the one before it.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "strinput.h"

namespace {

const char kHead[] = "<HDML version=3.0 markable=TRUE TTL=0>\r\n";
const char kTail[] = "</HDML>\r\n";

// Returns the switch value that two bits of the option byte stand for.
int switch_value(unsigned bits) {
  static const int kValues[4] = {0, 1, 2, -1};
  return kValues[bits & 3];
}

// Converts the page and returns the deck, or "no deck" when none was made;
// aborts when the result does not have the shape func_deck promises.
std::string convert(const char *page, int len, convertopt *opt) {
  clientinfo screen = {10, 10};
  char *deck = reinterpret_cast<char *>(1);
  size_t deck_len = 12345;
  int rc = func_deck(page, len, &screen, opt, &deck, &deck_len);
  if (rc == 1) {
    if (deck != nullptr || deck_len != 0) abort();
    return "no deck";
  }
  if (rc != 0 || deck == nullptr || deck[deck_len] != '\0') abort();
  const size_t head = sizeof kHead - 1, tail = sizeof kTail - 1;
  if (deck_len < head + tail || memcmp(deck, kHead, head) != 0 ||
      memcmp(deck + deck_len - tail, kTail, tail) != 0) {
    abort();
  }
  std::string result(deck, deck_len);
  func_free_deck(deck);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 0x7fffffff) return 0;
  const unsigned bits = data[0];
  convertopt opt = {switch_value(bits), switch_value(bits >> 2), switch_value(bits >> 4),
                    switch_value(bits >> 6)};
  // libFuzzer hands over a buffer of exactly size bytes, so ASan catches a
  // read past the page's end.
  const char *page = reinterpret_cast<const char *>(data + 1);
  const int len = (int)(size - 1);
  std::string first = convert(page, len, &opt);
  // The same page again must give the same bytes: no state carries over.
  if (convert(page, len, &opt) != first) abort();
  return 0;
}
