// SPDX-License-Identifier: Apache-2.0
// The library's entry points for chains of decks (split.h): one part of a
// deck, of a page's deck, and a deck in fewer bytes.
#include "split.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "converter.h"
#include "splitter.h"
#include "support.h"

#define TARNWICK_EXPORT __attribute__((visibility("default")))

namespace {

// The C options as the splitter takes them; false for a part URL without %d.
bool to_options(const tarnwick_split_options *in, tarnwick::split_options *out) {
  tarnwick_split_options defaults;
  if (in == nullptr) {
    tarnwick_split_options_init(&defaults);
    in = &defaults;
  }
  out->max_deck = in->max_deck;
  out->part = in->part;
  if (in->part_url != nullptr) out->part_url = in->part_url;
  if (in->label != nullptr) out->label = in->label;
  out->compact = in->compact == 1;
  return tarnwick::part_url_has_number(out->part_url);
}

// Hands bytes over as a NUL-terminated block for free(); false when there is
// no memory for it.
bool hand_over(const std::string &bytes, char **out, size_t *out_len) {
  char *block = static_cast<char *>(malloc(bytes.size() + 1));
  if (block == nullptr) return false;
  memcpy(block, bytes.data(), bytes.size());
  block[bytes.size()] = '\0';
  *out = block;
  *out_len = bytes.size();
  return true;
}

// Clears the out-parameters and reads the options: 0, or what the entry
// point returns (1 for a missing argument or a part URL without %d, 2 for
// no memory).
int start_part(bool have_input, const tarnwick_split_options *options, tarnwick::split_options *o, char **part,
               size_t *part_len, int *parts) {
  if (part != nullptr) *part = nullptr;
  if (part_len != nullptr) *part_len = 0;
  if (parts != nullptr) *parts = 0;
  if (!have_input || part == nullptr || part_len == nullptr) return 1;
  try {
    return to_options(options, o) ? 0 : 1;
  } catch (const std::bad_alloc &) {
    return 2;
  }
}

// Splits deck and hands part o.part over; returns as tarnwick_split.
int split_and_hand_over(const char *deck, size_t len, const tarnwick::split_options &o, char **part, size_t *part_len,
                        int *parts, size_t *bytes) {
  tarnwick::split_result r;
  try {
    bool found = tarnwick::split_deck(std::string_view(deck, len), o, &r);
    if (parts != nullptr) *parts = r.parts;
    if (!found) return 1;
    if (!hand_over(r.deck, part, part_len)) return 2;
  } catch (const std::bad_alloc &) {
    return 2;
  }
  if (bytes != nullptr) *bytes = r.deck.size();
  return r.over ? 3 : 0;
}

}  // namespace

extern "C" {

TARNWICK_EXPORT void tarnwick_split_options_init(tarnwick_split_options *options) {
  if (options == nullptr) return;
  options->max_deck = tarnwick::kDefaultMaxDeck;
  options->part = 1;
  options->part_url = nullptr;
  options->label = nullptr;
  options->compact = 0;
}

TARNWICK_EXPORT int tarnwick_split(const char *deck, size_t len, const tarnwick_split_options *options, char **part,
                                   size_t *part_len, int *parts) {
  tarnwick::split_options o;
  int status = start_part(deck != nullptr, options, &o, part, part_len, parts);
  if (status != 0) return status;
  return split_and_hand_over(deck, len, o, part, part_len, parts, nullptr);
}

TARNWICK_EXPORT int tarnwick_convert_part(tarnwick_converter *converter, const char *page, size_t len,
                                          const tarnwick_split_options *options, char **part, size_t *part_len,
                                          int *parts) {
  tarnwick::split_options o;
  int status = start_part(converter != nullptr, options, &o, part, part_len, parts);
  if (status == 2) tarnwick::report_message(converter->cv, "tarnwick: out of memory");
  if (status != 0) return status;
  char *deck = nullptr;
  size_t deck_len = 0;
  status = tarnwick_convert(converter, page, len, &deck, &deck_len);
  if (status != 0) return status;
  size_t bytes = 0;
  status = split_and_hand_over(deck, deck_len, o, part, part_len, parts, &bytes);
  free(deck);
  if (status == 2) {
    tarnwick::report_message(converter->cv, "tarnwick: out of memory");
  } else if (status == 3) {
    char message[160];
    snprintf(message, sizeof message, "tarnwick: part %d is %zu bytes, over the limit of %zu: it cannot be made smaller",
             o.part, bytes, o.max_deck);
    tarnwick::report_message(converter->cv, message);
    status = 0;
  }
  return status;
}

TARNWICK_EXPORT int tarnwick_compact(const char *deck, size_t len, char **out, size_t *out_len) {
  if (out != nullptr) *out = nullptr;
  if (out_len != nullptr) *out_len = 0;
  if (deck == nullptr || out == nullptr || out_len == nullptr) return 1;
  try {
    return hand_over(tarnwick::compact_deck(std::string_view(deck, len)), out, out_len) ? 0 : 2;
  } catch (const std::bad_alloc &) {
    return 2;
  }
}

}  // extern "C"
