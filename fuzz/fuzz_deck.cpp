// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: converts any byte sequence with func_deck and checks the
// shape of the result.  The first byte picks the four conversion switches
// (two bits each: 0, 1, 2 or -1, so values other than 1 are tried too); the
// rest is the page.  Sanitizers catch memory faults and undefined behaviour;
// the checks below catch a deck without its frame, a result that contradicts
// the return value, and a conversion that depends on the one before it; each
// page is also converted in icon mode, which must not change whether a deck
// is made, nor a page without pictographs.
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

// Converts the page in icon mode through a converter object with the same
// switches; "no deck" as above.
std::string convert_with_icons(const char *page, int len, const convertopt *opt) {
  tarnwick_options options;
  tarnwick_options_init(&options);
  options.a_href_tarnwick = opt->a_href_tarnwick;
  options.img = opt->img;
  options.img_src_gif2bmp = opt->img_src_gif2bmp;
  options.img_alt = opt->img_alt;
  options.pictographs = TARNWICK_PICTOGRAPHS_ICONS;
  tarnwick_converter *cv = tarnwick_converter_new(&options);
  if (cv == nullptr) abort();
  char *deck = nullptr;
  size_t deck_len = 0;
  int rc = tarnwick_convert(cv, page, (size_t)len, &deck, &deck_len);
  tarnwick_converter_free(cv);
  if (rc != 0) {
    if (deck != nullptr || deck_len != 0) abort();
    return "no deck";
  }
  std::string result(deck, deck_len);
  tarnwick_free_deck(deck);
  return result;
}

// Returns true when the page holds no pictograph: no byte 0xF8 or 0xF9 and
// no character reference, since any reference may name one (a decimal or
// hexadecimal code of the pictograph area, docomo's Unicode code, or a
// character a pictograph stands for, such as &copy; or &#9999;).
bool without_pictographs(const char *page, int len) {
  for (int i = 0; i < len; i++) {
    const unsigned char c = page[i];
    if (c == 0xF8 || c == 0xF9 || c == '&') return false;
  }
  return true;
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
  // Icon mode makes a deck exactly when text mode does, with the same frame,
  // and the same bytes for a page without pictographs.
  std::string icons = convert_with_icons(page, len, &opt);
  if ((icons == "no deck") != (first == "no deck")) abort();
  if (icons != "no deck" && (icons.compare(0, sizeof kHead - 1, kHead) != 0 ||
                             icons.size() < sizeof kTail - 1 ||
                             icons.compare(icons.size() - (sizeof kTail - 1), std::string::npos,
                                           kTail) != 0)) {
    abort();
  }
  if (without_pictographs(page, len) && icons != first) abort();
  return 0;
}
