// SPDX-License-Identifier: Apache-2.0
// Splitting a deck that is too large for the handset into a chain of decks,
// and writing a deck in fewer bytes.  Both work on the finished deck, as the
// writer wrote it: one display card, the start-up and init cards before it,
// the helper and choice cards after it.
#ifndef TARNWICK_SPLITTER_H
#define TARNWICK_SPLITTER_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The deck size of the first HDML handsets (UP.Browser 3.x).
constexpr size_t kDefaultMaxDeck = 1492;
// The next part's URL unless another is given: the page's own URL with a
// query that names the part.
constexpr const char *kDefaultPartUrl = "?tarnwick-part=%d";
// The next-part link's label: "次へ" in Shift_JIS.
constexpr const char *kDefaultSplitLabel = "\x8e\x9f\x82\xd6";

struct split_options {
  size_t max_deck = kDefaultMaxDeck;
  int part = 1;                           // the part to write, from 1
  std::string part_url = kDefaultPartUrl;  // "%d": the part's number, "%%": '%'
  std::string label = kDefaultSplitLabel;  // the next-part link's text (Shift_JIS)
  bool compact = false;                    // write the deck in fewer bytes first
};

struct split_result {
  int parts = 0;     // how many parts the deck has
  std::string deck;  // the part asked for; empty when there is no such part
  // The part is over max_deck, and no cut makes it smaller (one link or one
  // card longer than the limit).
  bool over = false;
};

// Splits deck[0 .. size) into parts of at most options.max_deck bytes and
// writes part options.part into result->deck.  A deck within the limit is
// its own one part, unchanged.  Returns false when there is no such part
// (result->parts still says how many there are).  The same deck and options
// always give the same parts.
bool split_deck(std::string_view deck, const split_options &options, split_result *result);

// Every part of the chain at once, in order ((*parts)[n - 1] is part n, as
// split_deck writes it with options.part = n; options.part is not read):
// for a host that writes the whole chain, without planning it again for
// each part.
void split_deck_parts(std::string_view deck, const split_options &options,
                      std::vector<std::string> *parts);

// The deck in fewer bytes that plays the same: white space that HDML reads
// as one delimiter written as one byte, white space between cards left out,
// and each choice entry's label returned with the least escaping that keeps
// its bytes.
std::string compact_deck(std::string_view deck);

// Whether a part URL template names the part: it holds "%d".
bool part_url_has_number(std::string_view part_url);

}  // namespace tarnwick

#endif
