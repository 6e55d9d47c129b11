// SPDX-License-Identifier: Apache-2.0
// Why a deck is big (deck_sizes.h): the bytes of each card, choice list,
// form and link of a deck whose layout is known, and the largest named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck_sizes.h"

namespace {

using tarnwick::deck_item;
using tarnwick::deck_item_kind;
using tarnwick::deck_sizes;
using tarnwick::measure_deck;

// The deck, piece by piece, so that each expected size is a piece's.
const std::string kHead = "<HDML version=3.0 markable=TRUE TTL=0>\r\n";
// This unnamed card only starts the deck: it calls #i, which returns the initial values, and then
// goes on to display card #0. Neither form's expected bytes hold it.
const std::string kStart =
    "<NODISPLAY>\r\n<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='#i' NEXT='#0'>\r\n</NODISPLAY>";
const std::string kInitA = "<NODISPLAY NAME='i'>\r\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='";
// Both forms' values share the one VARS list of card #i. The first form's four stand next to each
// other, 21 bytes with the closing &, so they are expected back as a single span.
const std::string kInitVars1 = "v1=ab&k2=1&v2=1&t2=x&";  // the first form's
const std::string kInitVars2 = "v4=";                    // the second form's
const std::string kInitB = "'>\r\n</NODISPLAY>";
const std::string kDisplayOpen = "<DISPLAY NAME=0>\r\nTop ";
const std::string kAbout = "<A TASK=GOSUB DEST='a.hdml'>";
const std::string kName = "<A TASK=GOSUB DEST='#t' RECEIVE='v1' VARS='t=$v1&q=Name'>";
// The choice card's own title is only the variable $q, so the Pref in its expected name cannot
// come from the card itself; this link passes it as q.
const std::string kPref = "<A TASK='GOSUB' DEST='#2' RECEIVE='v2;t2;k2' VARS='k=$k2&q=Pref'>";
const std::string kSend = "<A TASK=GOSUB METHOD='get' DEST='/f?n=$(v1:noesc)&p=$(v2:noesc)'>";
const std::string kReset = "<A TASK='GOSUB' FRIEND='TRUE' DEST='#r1'>";
// This link and kName both go to #t, each passing its own variable as t and its title as q, so one
// entry card serves both forms.
const std::string kOther = "<a task=gosub dest='#t' receive='v4' vars='t=$v4&q=Q'>";
const std::string kGo = "<A TASK=GOSUB DEST='?q=$(v4:noesc)'>";  // to the page's own URL
const std::string kEntry =
    "<ENTRY NAME=\"t\" KEY=\"t\" TITLE=\"$q\">\r\n<ACTION TYPE=\"ACCEPT\" TASK=\"RETURN\" RETVALS=\"$t\">\r\n$q\r\n"
    "</ENTRY>";
const std::string kCe1 = "<CE TASK='RETURN' RETVALS='1;x;1'>";
const std::string kCe2 = "<CE TASK='RETURN' RETVALS='2;yy;2'>";
const std::string kChoice = "<CHOICE NAME='2' TITLE='$q' IKEY='k' IDEFAULT='1'>\r\n$q\r\n" + kCe1 + "x" + kCe2 +
                            "yy</CHOICE>";
// The same four variables and values as kInitVars1, but with k2 last, so the two texts differ and
// only the names tie them together.
const std::string kResetCard =
    "<NODISPLAY NAME='r1'>\r\n<ACTION TYPE='ACCEPT' TASK='RETURN' VARS='v1=ab&v2=1&t2=x&k2=1'>\r\n</NODISPLAY>";

// Links are numbered in the order they stand here, 1 for kAbout to 7 for kGo, so a link added in
// the middle shifts the numbers the tests expect after it.
std::string display_card() {
  return kDisplayOpen + kAbout + "About  us</A><br>\r\nName " + kName + "[$v1]</A><br>\r\nPref " + kPref +
         "[$t2]</A><br>\r\n" + kSend + "Send</A>" + kReset + "reset</A>\r\nOther " + kOther + "[$v4]</a>" + kGo +
         "Go</A>\r\n</DISPLAY>";
}

// The line ends between the cards are added here and belong to no piece, so a card's expected span
// stops right after its end tag.
std::string the_deck() {
  return kHead + kStart + "\r\n" + kInitA + kInitVars1 + kInitVars2 + kInitB + "\r\n" + display_card() + "\r\n" +
         kEntry + "\r\n" + kChoice + "\r\n" + kResetCard + "\r\n</HDML>\r\n";
}

// The first match wins, and a start of "link 1" alone would also fit a link 10. The pointer leads
// into d.items, so d must outlive it.
const deck_item *find(const deck_sizes &d, deck_item_kind kind, const std::string &text_start) {
  for (const deck_item &it : d.items)
    if (it.kind == kind && it.text.compare(0, text_start.size(), text_start) == 0) return &it;
  return nullptr;
}

// A span runs from b up to but not including e. The bar after each one makes the borders visible:
// two spans that touch give "x|y|", one joined span gives "xy|".
std::string spans_text(const std::string &deck, const deck_item &it) {
  std::string out;
  for (const tarnwick::deck_span &s : it.spans) out += deck.substr(s.b, s.e - s.b) + "|";
  return out;
}

TEST(DeckSizes, EachCardIsItsTagsToItsEndTag) {
  const std::string deck = the_deck();
  deck_sizes d = measure_deck(deck);
  // The total is the whole text, including the header, the last tag and the line ends that no
  // card's span holds.
  EXPECT_EQ(deck.size(), d.total);
  struct {
    deck_item_kind kind;
    const char *text;
    std::string bytes_of;
  } cases[] = {
      {deck_item_kind::card, "nodisplay card (unnamed) ", kStart},
      {deck_item_kind::card, "nodisplay card #i ", kInitA + kInitVars1 + kInitVars2 + kInitB},
      {deck_item_kind::card, "display card #0 ", display_card()},
      {deck_item_kind::card, "entry card #t ", kEntry},
      {deck_item_kind::choice, "choice card #2 (Pref) ", kChoice},
      {deck_item_kind::card, "nodisplay card #r1 ", kResetCard},
  };
  for (const auto &c : cases) {
    const deck_item *it = find(d, c.kind, c.text);
    ASSERT_NE(nullptr, it) << c.text;
    EXPECT_EQ(c.bytes_of.size(), it->bytes) << c.text;
    EXPECT_EQ(c.bytes_of + "|", spans_text(deck, *it)) << c.text;
    EXPECT_EQ(c.text + tarnwick::thousands(c.bytes_of.size()) + " bytes", it->text);
  }
  // The choice card is counted under its own kind, which leaves five of the deck's six cards here.
  EXPECT_EQ(5u, d.count[(int)deck_item_kind::card]);
  EXPECT_EQ(1u, d.count[(int)deck_item_kind::choice]);
  EXPECT_EQ(kChoice.size(), d.bytes[(int)deck_item_kind::choice]);
  // The display card holds the others' links: it is not ranked.
  EXPECT_FALSE(find(d, deck_item_kind::card, "display card #0")->ranked);
}

TEST(DeckSizes, EachLinkIsItsStartTag) {
  const std::string deck = the_deck();
  deck_sizes d = measure_deck(deck);
  struct {
    const char *text;
    std::string tag;
  } cases[] = {
      {"link 1 (About us) ", kAbout},  // the label's white space as one space
      {"link 2 ([$v1]) ", kName},
      {"link 3 ([$t2]) ", kPref},
      {"link 4 (Send) ", kSend},
      {"link 5 (reset) ", kReset},
      {"link 6 ([$v4]) ", kOther},  // small letters too
      {"link 7 (Go) ", kGo},
      {"choice entry #2.1 (x) ", kCe1},
      {"choice entry #2.2 (yy) ", kCe2},
  };
  for (const auto &c : cases) {
    const deck_item *it = find(d, deck_item_kind::link, c.text);
    ASSERT_NE(nullptr, it) << c.text;
    EXPECT_EQ(c.tag.size(), it->bytes) << c.text;
    EXPECT_EQ(c.tag + "|", spans_text(deck, *it));
  }
  // Comparing the sum of the expected tags with the kind's totals shows that no tag is counted
  // twice and none comes from elsewhere: seven start tags and two choice entries make nine.
  size_t all = 0;
  for (const auto &c : cases) all += c.tag.size();
  EXPECT_EQ(9u, d.count[(int)deck_item_kind::link]);
  EXPECT_EQ(all, d.bytes[(int)deck_item_kind::link]);
}

TEST(DeckSizes, AFormIsItsLinksItsOwnCardsAndItsInitialValues) {
  const std::string deck = the_deck();
  deck_sizes d = measure_deck(deck);
  ASSERT_EQ(2u, d.count[(int)deck_item_kind::form]);
  // The first form: the text field, the list, the submit and reset links,
  // the list's card and the reset card (the entry card is the second
  // form's too, so it is neither's), and its four initial values.
  const deck_item *f1 = find(d, deck_item_kind::form, "form 1 (/f) ");
  ASSERT_NE(nullptr, f1);
  // With the pieces as they stand this is 21 + 57 + 65 + 65 + 41 + 137 + 101 = 487 bytes.
  EXPECT_EQ(kInitVars1.size() + kName.size() + kPref.size() + kSend.size() + kReset.size() + kChoice.size() +
                kResetCard.size(),
            f1->bytes);
  EXPECT_EQ("v1=ab&k2=1&v2=1&t2=x&|" + kName + "|" + kPref + "|" + kSend + "|" + kReset + "|" + kChoice + "|" +
                kResetCard + "|",
            spans_text(deck, *f1));
  // Form 1 is named by the address before its query, /f. This address begins with the query, so
  // the name is the whole of it.
  const deck_item *f2 = find(d, deck_item_kind::form, "form 2 (?q=$(v4:noesc)) ");
  ASSERT_NE(nullptr, f2);
  EXPECT_EQ("v4=|" + kOther + "|" + kGo + "|", spans_text(deck, *f2));
  EXPECT_EQ(3 + kOther.size() + kGo.size(), f2->bytes);
  // 3 bytes for v4=, 54 for kOther and 36 for kGo. The plain number also notices a change to the
  // pieces themselves, which the sum above would simply follow.
  EXPECT_EQ(93u, f2->bytes);
}

TEST(DeckSizes, TheFiveLargestRankedAreNamedLargestFirst) {
  const std::string deck = the_deck();
  deck_sizes d = measure_deck(deck);
  ASSERT_EQ(5u, d.largest.size());
  std::vector<std::string> names;
  for (size_t k : d.largest) names.push_back(d.items[k].text);
  size_t form1 = find(d, deck_item_kind::form, "form 1")->bytes;
  // The sizes are 487, 137, 104, 101 and 100 bytes. The unnamed card with 96 and form 2 with 93
  // just miss the list, so a few bytes more in either piece change it. Form 1 and the choice card
  // both appear, although the form's bytes include the card's.
  EXPECT_EQ((std::vector<std::string>{
                "form 1 (/f) " + tarnwick::thousands(form1) + " bytes",
                "choice card #2 (Pref) " + std::to_string(kChoice.size()) + " bytes",
                "nodisplay card #i " + std::to_string((kInitA + kInitVars1 + kInitVars2 + kInitB).size()) + " bytes",
                "nodisplay card #r1 " + std::to_string(kResetCard.size()) + " bytes",
                "entry card #t " + std::to_string(kEntry.size()) + " bytes",
            }),
            names);
  for (size_t k = 1; k < d.largest.size(); k++)
    EXPECT_GE(d.items[d.largest[k - 1]].bytes, d.items[d.largest[k]].bytes);
  // The second argument caps how many items are named.
  EXPECT_EQ(2u, measure_deck(deck, 2).largest.size());
}

TEST(DeckSizes, LabelsAreCutAtACharactersBoundary) {
  // 16 two-byte characters: 30 bytes keep 15 of them.
  std::string label;
  for (int i = 0; i < 16; i++) label += "\x82\xa0";
  const std::string deck = "<HDML version=3.0>\r\n<DISPLAY>\r\n<A TASK=GO DEST='x'>" + label + "</A>\r\n</DISPLAY>\r\n</HDML>";
  deck_sizes d = measure_deck(deck);
  const deck_item *l = find(d, deck_item_kind::link, "link 1");
  ASSERT_NE(nullptr, l);
  // The dots come on top of the 30 bytes kept, so the 32-byte label becomes 33 bytes long.
  EXPECT_EQ(label.substr(0, 30) + "...", l->label);
}

TEST(DeckSizes, ThousandsAreSeparated) {
  EXPECT_EQ("0", tarnwick::thousands(0));
  EXPECT_EQ("999", tarnwick::thousands(999));
  EXPECT_EQ("1,492", tarnwick::thousands(1492));
  EXPECT_EQ("1,234,567", tarnwick::thousands(1234567));
}

TEST(DeckSizes, WhatIsNoDeckGivesNothing) {
  // The last two inputs end inside a tag, the final one inside a quoted value too. The total is
  // still the input's length, such as 5 for "<HDML".
  for (const char *text : {"", "plain text", "<HDML", "<DISPLAY NAME='x"}) {
    deck_sizes d = measure_deck(text);
    EXPECT_TRUE(d.largest.empty()) << text;
    EXPECT_EQ(strlen(text), d.total);
  }
}

}  // namespace
