// SPDX-License-Identifier: Apache-2.0
// The life of one conversion: reset, parse, frame and write, release.
#include "conversion.h"

#include <algorithm>

#include <stdlib.h>
#include <string.h>

#include "arena.h"
#include "convert.h"
#include "emoji.h"
#include "hdmlstruct.h"
#include "support.h"
#include "writer.h"

namespace tarnwick {

namespace {

// What a converter keeps between pages besides its arenas and buffers: room
// for this many open lists and this many parser stacks.
const size_t kListsKept = 16;
const size_t kParseStacksKept = 4;

}  // namespace

conversion::conversion() {
  for (int i = 0; i < sizeof_emoji_table; ++i) emoji.table[i] = default_emoji_table[i];
  for (char *&text : emoji.read) text = nullptr;
  for (char *&text : emoji.fixed) text = nullptr;
}

conversion::~conversion() {
  destroy_scanner(*this);
  arena_free(*this);
  sink_free(*this);
  free_emoji_table(*this);
  free_fixed_emoji_texts(*this);
  for (void *p : parse_stacks) free(p);
}

std::vector<std::pair<int, int>> deck_line_origins(const piece_origins &origins, const std::string &deck) {
  // Each piece's bytes run to where the next piece starts; every deck line
  // that holds one of its bytes other than a line end is the piece's.
  std::vector<int> line_of(deck.size() + 1, 1);
  for (size_t i = 0, line = 1; i < deck.size(); i++) {
    line_of[i] = (int)line;
    if (deck[i] == '\n') line++;
  }
  std::vector<std::pair<int, int>> out;
  for (size_t k = 0; k < origins.written.size(); k++) {
    size_t from = origins.written[k].first;
    size_t to = k + 1 < origins.written.size() ? origins.written[k + 1].first : deck.size();
    for (size_t i = from; i < to && i < deck.size(); i++)
      if (deck[i] != '\r' && deck[i] != '\n' && (out.empty() || out.back() != std::make_pair(line_of[i], origins.written[k].second)))
        out.emplace_back(line_of[i], origins.written[k].second);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void warn_if_large_page(conversion &cv, size_t len) {
  if (len > large_page) report_message(cv, "warning: input HTML is over 1500bytes.");
}

int set_inputstr(conversion &cv, const char *input, size_t inputlen) {
  cv.scan.input_ptr = input;
  cv.scan.input_lim = input + inputlen;
  set_text_base(cv.scan, input);
  cv.scan.nul_free_from = cv.scan.nul_free_until = nullptr;
  return 0;
}

size_t nul_free_length_outside(scanner_state &s, const char *text, size_t len) {
  const uintptr_t t = reinterpret_cast<uintptr_t>(text);
  // Texts of the page lie between the text base and the page's end.
  if (s.texts_in_page && t >= reinterpret_cast<uintptr_t>(s.text_base) && t + len <= reinterpret_cast<uintptr_t>(s.input_lim)) {
    const size_t stretch = std::min<size_t>(kNulFreeStretch, (size_t)(s.input_lim - text));
    const void *nul = memchr(text, '\0', stretch);
    s.nul_free_from = text;
    s.nul_free_until = nul ? static_cast<const char *>(nul) : text + stretch;
    if (text + len <= s.nul_free_until) return len;
  }
  const void *nul = memchr(text, '\0', len);
  return nul ? (size_t)(static_cast<const char *>(nul) - text) : len;
}

// Gives back what the page used and keeps the rest, in the same sizes
// whatever the page was, for the next page.
static void end_conversion(conversion &cv) {
  free_hdmlstruct(cv);
  arena_release(cv);
  reset_convert_state(cv);
  free_emoji_table(cv);
  sink_trim(cv);
  trim_scanner(cv);
  for (void *p : cv.parse_stacks) free(p);
  cv.parse_stacks.clear();
  if (cv.lists.capacity() > kListsKept) {
    std::vector<list_entry>().swap(cv.lists);
    try {
      cv.lists.reserve(kListsKept);
    } catch (const out_of_memory &) {
      // The next page's start tries again.
    }
  }
  set_inputstr(cv, nullptr, 0);
}

int run_conversion(conversion &cv, const char *page, size_t len) {
  int result;
  cv.scan.fatal = nullptr;
  try {
    if (cv.lists.capacity() < kListsKept) cv.lists.reserve(kListsKept);
    if (cv.parse_stacks.capacity() < kParseStacksKept) cv.parse_stacks.reserve(kParseStacksKept);
    // The converters' state was put back when the last page ended (and a
    // new record starts in that state).
    reset_scanner(cv);
    cv.sink.prevchar_ret = 0;
    cv.deck_written = false;
    set_inputstr(cv, page, len);
    cv.page_start = page;
    cv.page_done_told = 0;
    init_cardnum(cv);
    init_hdmlstruct(cv);
    result = parse_page(cv);
  } catch (const out_of_memory &) {
    // The scanner may have been stopped halfway through growing a buffer:
    // the next page gets a new one.
    discard_scanner(cv);
    result = 2;
  }
  end_conversion(cv);
  // The scanner words its own failures; everything else is the deck's.
  if (result == 2) report_message(cv, cv.scan.fatal ? cv.scan.fatal : "tarnwick: out of memory");
  return result;
}

}  // namespace tarnwick
