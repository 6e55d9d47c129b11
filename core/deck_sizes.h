// SPDX-License-Identifier: Apache-2.0
// Why a deck is big: its bytes by card, by choice list, by form and by
// link, read from the deck as the converter wrote it, and the largest of
// them named.  The preview's size pane and tarnwick-site's report both show
// what this gives.
//
// What counts to what:
//  - a card: its whole text, from its start tag (<DISPLAY, <NODISPLAY,
//    <ENTRY) to the end of its end tag; the white space between cards
//    counts to none.  A CHOICE card is a choice list instead.
//  - a choice list: its CHOICE card, <CHOICE ...> to </CHOICE>.
//  - a link: its start tag's text, <A ...> or <CE ...>, from '<' to '>'
//    (its label is text of the card, not the link's).
//  - a form: the links of one HTML form (the links that ask for, send or
//    reset its fields: links joined by a form variable they receive or name
//    in DEST, VARS or POSTDATA, or that the reset card they call sets), the
//    cards that only those links call (the choice lists, the reset card,
//    helper cards no other form's link calls), and the assignments of its
//    variables in the init card ("v1=x" and the '&' after it).
// Items overlap (a form holds links and cards, a card holds links), so the
// items of one kind add up, not those of all kinds.  The display card holds
// the text and the links: it is listed but not ranked among the largest.
#ifndef TARNWICK_DECK_SIZES_H
#define TARNWICK_DECK_SIZES_H

#include <stddef.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

enum class deck_item_kind { card, choice, form, link };

// The bytes deck[b .. e).
struct deck_span {
  size_t b = 0, e = 0;
};

struct deck_item {
  deck_item_kind kind = deck_item_kind::card;
  // A card or choice list: its NAME ("" for an unnamed card), its tag
  // ("DISPLAY", "NODISPLAY", "ENTRY", "CHOICE"); a link: "A" or "CE"; a
  // form: empty.
  std::string name, tag;
  int number = 0;     // links and forms: 1, 2, ... in the deck's order
  std::string label;  // Shift_JIS: what a reader knows it by ("" when none)
  size_t bytes = 0;
  std::vector<deck_span> spans;  // where its bytes are, in order
  bool ranked = true;            // false for a DISPLAY card
  // How it is named, in Shift_JIS: "choice card #3 (都道府県) 2,310 bytes".
  std::string text;
};

struct deck_sizes {
  size_t total = 0;               // the deck's bytes
  std::vector<deck_item> items;   // cards and choice lists, then forms, then links
  std::vector<size_t> largest;    // indices into items of the largest ranked ones, largest first
  size_t count[4] = {0, 0, 0, 0};  // by kind (deck_item_kind as an index)
  size_t bytes[4] = {0, 0, 0, 0};
};

// Measures deck[0 .. size) and ranks its n largest ranked items (ties in
// the deck's order).  A text that is not a deck gives what it can read of
// it.  Reads only its arguments.
deck_sizes measure_deck(std::string_view deck, size_t n = 5);

// n with a comma between each three digits: "2,310".
std::string thousands(size_t n);

// "cards", "choice lists", "forms", "links".
const char *deck_item_kind_name(deck_item_kind k);

}  // namespace tarnwick

#endif
