// SPDX-License-Identifier: Apache-2.0
// Tests of the output store: appends, current output, variable lists and the
// byte writer.
#include "hdmlstruct.h"
#include "writer.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "arena.h"
#include "conversion.h"

using namespace tarnwick;

namespace {

// 12 lies inside the enum's range of values but names no list.
const hdmloutput kNoList = static_cast<hdmloutput>(12);

using Pieces = std::vector<std::pair<const char *, int>>;  // text, sp_char

// Gives each test its own conversion with fresh lists, a sink that collects the output in out_,
// and Write to read a list back as text. The usual course is to add pieces or splice lists, then
// compare Write(enum_begin) for the whole deck or Write of a single list. Tests that run several
// cases in one body call init_hdmlstruct again for each case, which drops what the case before
// left behind.
class HdmlStore : public ::testing::Test {
 protected:
  void SetUp() override {
    init_hdmlstruct(cv_);
    sink_to_memory(cv_, &out_);
    // The writer drops a line feed that follows another one, and prevchar_ret carries that memory
    // from piece to piece. With 0 a line feed at the very start is still written.
    cv_.sink.prevchar_ret = 0;
  }
  void TearDown() override {
    // A test may have released the lists already; a second release does no harm, as
    // EndOfDocumentThenRelease checks.
    free_hdmlstruct(cv_);
    // Takes the sink off out_, which is destroyed with the fixture.
    sink_to_stream(cv_, stdout);
  }
  // The bytes print_all writes for the list.
  std::string Write(hdmloutput output) {
    // Without this, bytes from an earlier write would be counted as part of the list. Writing does
    // not use a list up, so the same list can be written again.
    out_.clear();
    print_all(cv_, output);
    return out_;
  }
  // The sink of cv_ writes here. Members are destroyed in reverse order, so out_ outlives cv_.
  std::string out_;
  conversion cv_;
};

TEST_F(HdmlStore, FreshListsWriteNothingAndAreEmpty) {
  // The loop steps through the identifiers by number and so relies on them being consecutive, from
  // enum_current to enum_select_selected.
  for (int o = enum_current; o <= enum_select_selected; ++o) {
    SCOPED_TRACE(o);
    EXPECT_EQ(Write(static_cast<hdmloutput>(o)), "");
  }
  // The text area is missing because is_varlist_empty refuses it and answers 1 even when it holds
  // a piece, so a check here would prove nothing.
  for (hdmloutput v :
       {enum_init, enum_reset, enum_submit, enum_title, enum_select, enum_select_selected}) {
    EXPECT_EQ(is_varlist_empty(cv_, v), 1) << v;
  }
}

TEST_F(HdmlStore, SectionsAreWrittenInDeckOrder) {
  // The pieces go in out of order on purpose. The c for the current output lands behind B, since
  // the body is the current output after an init.
  add_piece(cv_, enum_footer, "F");
  add_piece(cv_, enum_body, "B");
  add_piece(cv_, enum_current, "c");
  add_piece(cv_, enum_header, "H");
  add_piece(cv_, enum_begin, "S");
  add_piece(cv_, enum_title, "T");  // a variable list reaches the deck only spliced
  EXPECT_EQ(Write(enum_begin), "SHBcF");
}

TEST_F(HdmlStore, EachSelectableListBecomesCurrent) {
  // The init, reset and submit lists are not here because set_current_output refuses them.
  const hdmloutput kSelectable[] = {enum_begin, enum_header,   enum_body,  enum_footer,
                                    enum_title, enum_textarea, enum_select};
  for (hdmloutput o : kSelectable) {
    SCOPED_TRACE(o);
    init_hdmlstruct(cv_);
    EXPECT_EQ(set_current_output(cv_, o), 0);
    for (hdmloutput other : kSelectable) {
      EXPECT_EQ(is_current_output(cv_, other), other == o ? 1 : 0) << other;
    }
    add_piece(cv_, enum_current, "x");
    // The four sections form one chain that is written from enum_begin, while the other lists
    // stand outside it and are written by their own identifier. The comparison relies on the
    // sections having lower numbers than those lists.
    bool deck = o <= enum_footer;
    EXPECT_EQ(Write(deck ? enum_begin : o), "x");
  }
}

// Verify the current output follows the body into the block behind a splice.
TEST_F(HdmlStore, AppendsAfterSpliceLandBehindReference) {
  add_piece(cv_, enum_current, "a");
  // The reference stands between a and whatever is appended later, both through the current output
  // and by name. The s is added last, yet it shows at the place of the reference, because the list
  // is read when the deck is written.
  ASSERT_EQ(append_varlist(cv_, enum_body, enum_submit, 0), 0);
  add_piece(cv_, enum_current, "c");
  add_piece(cv_, enum_body, "d");
  add_piece(cv_, enum_submit, "s");
  EXPECT_EQ(is_current_output(cv_, enum_body), 1);
  EXPECT_EQ(Write(enum_begin), "ascd");
}

// Identifiers an operation does not accept: the report, the result, and no
// list changes.  Cases without a report are the accepted special values.
TEST_F(HdmlStore, RefusedIdentifiersReportAndChangeNothing) {
  struct Case {
    const char *name;
    std::function<int()> call;
    // For calls that return nothing this is the 0 that the wrapper v supplies.
    int result;
    // The number that follows "hdmlstruct:" in the report. An empty string means that stderr must
    // stay empty.
    const char *report;
  };
  // Gives a call without a result the form the table needs. The inner lambda copies f, since it is
  // used after v has returned.
  const auto v = [](std::function<void()> f) {
    return [f] {
      f();
      return 0;
    };
  };
  // With both identifiers wrong only the target is reported: append_varlist gives 310 and not 323,
  // catdup_varlist 377 and not 393. A refused set_current_output returns 0, the same as a
  // successful one, so only the report tells them apart. Copying a list onto itself fails with -1
  // but without a report.
  const Case kCases[] = {
      {"add_piece select_selected", v([&] { add_piece(cv_, enum_select_selected, "x"); }), 0, "257"},
      {"add_piece 12", v([&] { add_piece(cv_, kNoList, "x"); }), 0, "257"},
      {"add_piece_with_sp_char select_selected",
       v([&] { add_piece_with_sp_char(cv_, enum_select_selected, "x"); }), 0, "287"},
      {"add_piece_with_sp_char 12", v([&] { add_piece_with_sp_char(cv_, kNoList, "x"); }), 0, "287"},
      {"print_all 12", v([&] { print_all(cv_, kNoList); }), 0, "204"},
      {"set_current_output current", [&] { return set_current_output(cv_, enum_current); }, 1, ""},
      {"set_current_output init", [&] { return set_current_output(cv_, enum_init); }, 0, "611"},
      {"set_current_output reset", [&] { return set_current_output(cv_, enum_reset); }, 0, "611"},
      {"set_current_output submit", [&] { return set_current_output(cv_, enum_submit); }, 0, "611"},
      {"set_current_output select_selected",
       [&] { return set_current_output(cv_, enum_select_selected); }, 0, "611"},
      {"set_current_output 12", [&] { return set_current_output(cv_, kNoList); }, 0, "611"},
      {"is_current_output current", [&] { return is_current_output(cv_, enum_current); }, 1, ""},
      {"is_current_output select_selected", [&] { return is_current_output(cv_, enum_select_selected); },
       0, ""},
      {"is_current_output init", [&] { return is_current_output(cv_, enum_init); }, 0, "590"},
      {"is_current_output reset", [&] { return is_current_output(cv_, enum_reset); }, 0, "590"},
      {"is_current_output submit", [&] { return is_current_output(cv_, enum_submit); }, 0, "590"},
      {"is_current_output 12", [&] { return is_current_output(cv_, kNoList); }, 0, "590"},
      {"free_HDMLblock_list textarea", v([&] { free_HDMLblock_list(cv_, enum_textarea); }), 0, "647"},
      {"free_HDMLblock_list select_selected", v([&] { free_HDMLblock_list(cv_, enum_select_selected); }),
       0, "647"},
      {"free_HDMLblock_list 12", v([&] { free_HDMLblock_list(cv_, kNoList); }), 0, "647"},
      {"append_varlist to current", [&] { return append_varlist(cv_, enum_current, enum_submit, 0); }, -1,
       "310"},
      {"append_varlist to init", [&] { return append_varlist(cv_, enum_init, enum_submit, 0); }, -1,
       "310"},
      {"append_varlist both wrong", [&] { return append_varlist(cv_, kNoList, enum_textarea, 0); }, -1,
       "310"},
      {"append_varlist textarea", [&] { return append_varlist(cv_, enum_body, enum_textarea, 0); }, -1,
       "323"},
      {"append_varlist select_selected",
       [&] { return append_varlist(cv_, enum_body, enum_select_selected, 0); }, -1, "323"},
      {"append_varlist body", [&] { return append_varlist(cv_, enum_body, enum_body, 0); }, -1, "323"},
      {"catdup_varlist to current", [&] { return catdup_varlist(cv_, enum_current, enum_init); }, -1,
       "377"},
      {"catdup_varlist to title", [&] { return catdup_varlist(cv_, enum_title, enum_init); }, -1, "377"},
      {"catdup_varlist both wrong", [&] { return catdup_varlist(cv_, enum_title, kNoList); }, -1, "377"},
      {"catdup_varlist from body", [&] { return catdup_varlist(cv_, enum_init, enum_body); }, -1, "393"},
      {"catdup_varlist from 12", [&] { return catdup_varlist(cv_, enum_init, kNoList); }, -1, "393"},
      {"catdup_varlist onto itself", [&] { return catdup_varlist(cv_, enum_init, enum_init); }, -1, ""},
      {"reset_varlist current", [&] { return reset_varlist(cv_, enum_current); }, -1, "442"},
      {"reset_varlist footer", [&] { return reset_varlist(cv_, enum_footer); }, -1, "442"},
      {"reset_varlist 12", [&] { return reset_varlist(cv_, kNoList); }, -1, "442"},
      // The text area holds a piece, yet the refused call answers "empty".
      {"is_varlist_empty textarea", [&] { return is_varlist_empty(cv_, enum_textarea); }, 1, "471"},
      {"is_varlist_empty footer", [&] { return is_varlist_empty(cv_, enum_footer); }, 1, "471"},
      {"is_varlist_empty 12", [&] { return is_varlist_empty(cv_, kNoList); }, 1, "471"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same five known lists, so a piece added, lost or moved by the
    // refused call changes one of the texts compared below.
    init_hdmlstruct(cv_);
    add_piece(cv_, enum_body, "b");
    add_piece(cv_, enum_init, "i");
    add_piece(cv_, enum_submit, "s");
    add_piece(cv_, enum_textarea, "t");
    add_piece(cv_, enum_select, "o");
    out_.clear();
    // Only the call itself is captured, so that reports from the preparation or from the later
    // writes cannot be taken for its own.
    testing::internal::CaptureStderr();
    int result = c.call();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(err, *c.report ? std::string("hdmlstruct:") + c.report + " internal error\n" : "");
    // The buffer was emptied just before the call. This shows that print_all with a wrong
    // identifier writes nothing at all.
    EXPECT_EQ(out_, "");
    EXPECT_EQ(is_current_output(cv_, enum_body), 1);
    EXPECT_EQ(Write(enum_begin), "b");
    EXPECT_EQ(Write(enum_init), "i");
    EXPECT_EQ(Write(enum_submit), "s");
    EXPECT_EQ(Write(enum_textarea), "t");
    EXPECT_EQ(Write(enum_select), "o");
    // No view was set in this store, so the view is empty although the select list holds o.
    EXPECT_EQ(Write(enum_select_selected), "");
  }
}

TEST_F(HdmlStore, WriterBytes) {
  struct Case {
    const char *name;
    int prevchar_ret;  // the line-end memory before the first piece
    Pieces pieces;
    std::string expected;
  };
  // A run of line feeds gives one CR LF, also across pieces. A CR passes through and does not join
  // the line feed behind it, so CR LF comes out as CR CR LF. A lead byte without a fitting second
  // byte is dropped, and the byte behind it is then treated by itself: 81 and $ give &dol;. As
  // second bytes 40, 7f and fc fit, while 20 and fd do not.
  const Case kCases[] = {
      {"lf_pair_across_pieces", 0, {{"x\n", 0}, {"\ny", 0}}, "x\r\ny"},
      {"lf_run", 0, {{"a\n\n\nb", 0}}, "a\r\nb"},
      {"cr_unchanged", 0, {{"a\r\nb", 0}}, "a\r\r\nb"},
      {"first_lf_of_process", 0, {{"\n", 0}}, "\r\n"},
      {"lf_after_earlier_lf", 1, {{"\nz", 0}}, "z"},
      {"empty_piece_keeps_memory", 1, {{"", 0}, {"\n", 0}}, ""},
      {"dropped_lead_byte_ends_lf_run", 1, {{"\x82\n", 0}}, "\r\n"},
      {"dollar_escaped", 0, {{"a$b", 0}}, "a&dol;b"},
      {"dollar_kept", 0, {{"a$b", 1}}, "a$b"},
      {"markup_unchanged", 0, {{"&<>\"'", 0}}, "&<>\"'"},
      {"sjis_pair", 0, {{"\x82\xa0", 0}}, "\x82\xa0"},
      {"sjis_trail_range", 0, {{"\x81\x40\x9f\xfc\xe0\x7f", 0}}, "\x81\x40\x9f\xfc\xe0\x7f"},
      {"sjis_bad_trail", 0, {{"\x82\x20", 0}}, " "},
      {"sjis_trail_past_range", 0, {{"\x81\xfd", 0}}, "\xfd"},
      {"sjis_lead_at_end", 0, {{"a\x82", 0}}, "a"},
      {"sjis_lead_before_dollar", 0, {{"\x81$", 0}}, "&dol;"},
      {"emoji_lead_bad_trail", 0, {{"\xf8?", 0}}, "?"},
      {"single_bytes", 0, {{"\x7f\x80\xa0\xdf\xfd\xff", 0}}, "\x7f\x80\xa0\xdf\xfd\xff"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case must set this itself, or the last byte of the case before would decide what
    // happens to its first line feed.
    cv_.sink.prevchar_ret = c.prevchar_ret;
    out_.clear();
    for (const auto &piece : c.pieces) print_str(cv_, piece.first, piece.second);
    EXPECT_EQ(out_, c.expected);
  }
}

// Verify a stream sink gets every byte, in order, past the chunk size, and
// that print_all hands the deck over without a flush.
TEST_F(HdmlStore, StreamSinkWritesEverything) {
  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  std::string piece, expected;
  // Each round adds three bytes to the piece and four to the expected text, so 90000 bytes go in
  // and 120000 come out of one single piece.
  for (int i = 0; i < 30000; ++i) {
    piece += "ab\n";
    expected += "ab\r\n";
  }
  sink_to_stream(cv_, fp);
  print_str(cv_, piece.c_str(), 0);
  print_str(cv_, "tail\n", 0);
  expected += "tail\r\n";
  sink_to_memory(cv_, &out_);  // the buffered tail still goes to the stream
  print_str(cv_, "m", 0);
  // The stream comes back after the memory sink, and its bytes must still follow in order: tail
  // first, then the body.
  sink_to_stream(cv_, fp);
  add_piece(cv_, enum_body, "$end");
  print_all(cv_, enum_begin);
  // The text was added with add_piece, so its $ is escaped; add_piece_with_sp_char would have kept
  // it.
  expected += "&dol;end";
  EXPECT_EQ(out_, "m");
  // Rewinding also writes out what stdio itself still buffers for fp. No sink_flush has been
  // called up to here, so everything read back was handed over by the sink changes and print_all.
  rewind(fp);
  std::string got;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0) got.append(buf, n);
  EXPECT_EQ(got.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of some 120000 bytes; the
  // sizes are shown by the check above.
  EXPECT_TRUE(got == expected);
  EXPECT_EQ(sink_flush(cv_), 0);
  // The sink has to leave fp before it is closed, or it would still refer to a closed stream.
  sink_to_stream(cv_, stdout);
  fclose(fp);
}

// Verify a reference writes what the list holds when the deck is written.
TEST_F(HdmlStore, ReferenceBindsLate) {
  // The number is the last argument of append_varlist: 1 drops the & at the end of the list. It is
  // judged at writing time too, so the & behind a=1 stays once b=2& has followed it.
  const std::pair<int, const char *> kCases[] = {{0, "a=1&b=2&|"}, {1, "a=1&b=2|"}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.first);
    init_hdmlstruct(cv_);
    add_piece(cv_, enum_submit, "a=1&");
    ASSERT_EQ(append_varlist(cv_, enum_body, enum_submit, c.first), 0);
    add_piece(cv_, enum_submit, "b=2&");
    add_piece(cv_, enum_body, "|");
    EXPECT_EQ(Write(enum_begin), c.second);
  }
}

TEST_F(HdmlStore, RemoveLastAmpLooksAtLastPieceOnly) {
  // One & goes, and only if it ends the last piece: a&& keeps its first one. An empty last piece
  // shields the one before it, so b& followed by "" keeps its &.
  const std::pair<Pieces, const char *> kCases[] = {
      {{{"x=a&", 0}}, "x=a|"},
      {{{"&", 0}}, "|"},
      {{{"a&&", 0}}, "a&|"},
      {{{"x=a", 0}}, "x=a|"},
      {{{"b&", 0}, {"c", 0}}, "b&c|"},
      {{{"b&", 0}, {"", 0}}, "b&|"},
      {{}, "|"},
      {{{"a$&", 0}}, "a&dol;|"},
      {{{"$v1&", 1}}, "$v1|"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.second);
    init_hdmlstruct(cv_);
    for (const auto &piece : c.first) {
      // A 1 in the table marks text whose $ must be written as it stands.
      if (piece.second) {
        add_piece_with_sp_char(cv_, enum_submit, piece.first);
      } else {
        add_piece(cv_, enum_submit, piece.first);
      }
    }
    ASSERT_EQ(append_varlist(cv_, enum_body, enum_submit, 1), 0);
    // The bar marks where the reference ends, so an & that was kept or dropped shows clearly.
    add_piece(cv_, enum_body, "|");
    EXPECT_EQ(Write(enum_begin), c.second);
  }
}

// Verify a reset leaves earlier references their pieces and starts the list
// afresh.
TEST_F(HdmlStore, ResetAfterTwoSplices) {
  add_piece(cv_, enum_submit, "a=1&");
  ASSERT_EQ(append_varlist(cv_, enum_body, enum_submit, 0), 0);
  add_piece(cv_, enum_body, "|");
  ASSERT_EQ(append_varlist(cv_, enum_body, enum_submit, 0), 0);
  add_piece(cv_, enum_submit, "b=2&");
  // The reset parts the submit list from the chain that both references show. They keep a=1&b=2&,
  // including the piece added after the second splice, while c=3& starts a chain that the deck
  // does not refer to.
  ASSERT_EQ(reset_varlist(cv_, enum_submit), 0);
  add_piece(cv_, enum_submit, "c=3&");
  EXPECT_EQ(Write(enum_begin), "a=1&b=2&|a=1&b=2&");
  EXPECT_EQ(Write(enum_submit), "c=3&");
}

TEST_F(HdmlStore, CopyBindsEarly) {
  add_piece(cv_, enum_textarea, "t1");
  add_piece_with_sp_char(cv_, enum_textarea, "$v1");
  // The copy takes the pieces as they are now, so the later t2 is in neither copy. Each piece
  // keeps its kind as well, which is why $v1 is written with its $.
  ASSERT_EQ(catdup_varlist(cv_, enum_init, enum_textarea), 0);
  ASSERT_EQ(catdup_varlist(cv_, enum_body, enum_textarea), 0);
  add_piece(cv_, enum_textarea, "t2");
  EXPECT_EQ(Write(enum_init), "t1$v1");
  // The copy in the init list is an ordinary list and can be spliced. The header shows it first,
  // then the body shows its own copy, so the text comes out twice.
  ASSERT_EQ(append_varlist(cv_, enum_header, enum_init, 0), 0);
  EXPECT_EQ(Write(enum_begin), "t1$v1t1$v1");
}

// The source's head piece is copied as an empty piece, which counts.
TEST_F(HdmlStore, CopyOfEmptyListLeavesAPiece) {
  ASSERT_EQ(catdup_varlist(cv_, enum_init, enum_textarea), 0);
  EXPECT_EQ(is_varlist_empty(cv_, enum_init), 0);
  EXPECT_EQ(Write(enum_init), "");
}

TEST_F(HdmlStore, EmptinessOfVariableLists) {
  // The view cannot join this loop because add_piece refuses it, nor can the text area, which
  // is_varlist_empty refuses.
  for (hdmloutput v : {enum_init, enum_reset, enum_submit, enum_title, enum_select}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(is_varlist_empty(cv_, v), 1);
    // A piece without text counts as well: emptiness means that nothing was added, not that
    // nothing would be written.
    add_piece(cv_, v, "");
    EXPECT_EQ(is_varlist_empty(cv_, v), 0);
    reset_varlist(cv_, v);
    EXPECT_EQ(is_varlist_empty(cv_, v), 1);
  }
}

TEST_F(HdmlStore, SelectSelectedViewsSelectList) {
  add_piece(cv_, enum_select, "a");
  // The view covers the whole select list, both the a added before this call and the b added after
  // it.
  set_select_selected(cv_);
  add_piece(cv_, enum_select, "b");
  EXPECT_EQ(is_varlist_empty(cv_, enum_select_selected), 0);
  EXPECT_EQ(Write(enum_select_selected), "ab");
  // The view can be the source of a copy, although nothing can be added to it.
  ASSERT_EQ(catdup_varlist(cv_, enum_init, enum_select_selected), 0);
  EXPECT_EQ(Write(enum_init), "ab");
  // Resetting the view only ends the viewing. The select list behind it keeps its pieces.
  ASSERT_EQ(reset_varlist(cv_, enum_select_selected), 0);
  EXPECT_EQ(is_varlist_empty(cv_, enum_select_selected), 1);
  EXPECT_EQ(Write(enum_select), "ab");
}

// Verify the view never reads a chain that a reset of the select list
// released, and keeps one that a reference took over.
TEST_F(HdmlStore, ResetOfViewedSelectList) {
  add_piece(cv_, enum_select, "x");
  set_select_selected(cv_);
  // Nothing else refers to the chain with x, so this reset releases it. The view must become empty
  // and must not move on to the new chain with y.
  ASSERT_EQ(reset_varlist(cv_, enum_select), 0);
  add_piece(cv_, enum_select, "y");
  EXPECT_EQ(is_varlist_empty(cv_, enum_select_selected), 1);
  EXPECT_EQ(Write(enum_select_selected), "");

  init_hdmlstruct(cv_);
  add_piece(cv_, enum_select, "x");
  set_select_selected(cv_);
  // Now the footer refers to the chain, so the same reset leaves it alive, and both the view and
  // the deck still show x.
  ASSERT_EQ(append_varlist(cv_, enum_footer, enum_select, 1), 0);
  ASSERT_EQ(reset_varlist(cv_, enum_select), 0);
  EXPECT_EQ(Write(enum_select_selected), "x");
  EXPECT_EQ(Write(enum_begin), "x");
}

// Builds a deck with every kind of shared chain: spliced lists, a list
// spliced and reset, a view of a spliced list.
void BuildFormDeck(conversion &cv_) {
  add_piece(cv_, enum_init, "i");
  add_piece(cv_, enum_title, "T");
  // A failing ASSERT_EQ returns from this helper only. The calling test goes on with a half-built
  // deck.
  ASSERT_EQ(append_varlist(cv_, enum_header, enum_init, 1), 0);
  ASSERT_EQ(append_varlist(cv_, enum_header, enum_title, 0), 0);
  add_piece(cv_, enum_submit, "a=1&");
  // The same list is spliced twice with different last arguments, so one chain must come out as
  // a=1 here and as a=1& at the next reference.
  ASSERT_EQ(append_varlist(cv_, enum_body, enum_submit, 1), 0);
  ASSERT_EQ(append_varlist(cv_, enum_body, enum_submit, 0), 0);
  reset_varlist(cv_, enum_submit);
  // This z, and the p and t below, stay in lists that no reference shows. They must not appear in
  // the deck, yet they have to be released with the rest.
  add_piece(cv_, enum_submit, "z");
  add_piece(cv_, enum_select, "o");
  set_select_selected(cv_);
  ASSERT_EQ(append_varlist(cv_, enum_footer, enum_select, 1), 0);
  reset_varlist(cv_, enum_select);
  add_piece(cv_, enum_select, "p");
  add_piece(cv_, enum_textarea, "t");
}

TEST_F(HdmlStore, EndOfDocumentThenRelease) {
  BuildFormDeck(cv_);
  // The header gives i and T, the body a=1 and a=1&, and the footer o.
  EXPECT_EQ(Write(enum_begin), "iTa=1a=1&o");
  // Releasing from the first section takes the whole deck chain away, with the shared lists still
  // in place. The release of the store below must then cope with chains whose references are gone.
  free_HDMLblock_list(cv_, enum_begin);
  EXPECT_EQ(Write(enum_begin), "");
  free_hdmlstruct(cv_);
  free_hdmlstruct(cv_);
  EXPECT_EQ(Write(enum_begin), "");
  add_piece(cv_, enum_body, "x");  // no lists: nothing to append to
  // The store is usable again after this, and the x added while there were no lists has not been
  // kept anywhere.
  init_hdmlstruct(cv_);
  EXPECT_EQ(Write(enum_begin), "");
}

TEST_F(HdmlStore, AbandonedDeckIsReleasedByNextInit) {
  BuildFormDeck(cv_);
  // The lists are still full here, with no release in between. The init must free them, shared
  // chains included, and end the view as well.
  init_hdmlstruct(cv_);
  EXPECT_EQ(Write(enum_begin), "");
  EXPECT_EQ(is_varlist_empty(cv_, enum_submit), 1);
  EXPECT_EQ(is_varlist_empty(cv_, enum_select_selected), 1);
}

// Verify releasing the deck from the body keeps a chain that a reference
// before the body still shows.
TEST_F(HdmlStore, ReleaseFromBodyKeepsEarlierSections) {
  add_piece(cv_, enum_begin, "S");
  add_piece(cv_, enum_header, "H");
  add_piece(cv_, enum_body, "B");
  add_piece(cv_, enum_footer, "F");
  add_piece(cv_, enum_submit, "s");
  ASSERT_EQ(append_varlist(cv_, enum_header, enum_submit, 0), 0);
  ASSERT_EQ(append_varlist(cv_, enum_footer, enum_submit, 0), 0);
  // This cuts off B, F and the footer's reference. The header's reference shows the same submit
  // chain, so that chain must survive, and it still takes the t added afterwards.
  free_HDMLblock_list(cv_, enum_body);
  add_piece(cv_, enum_submit, "t");
  EXPECT_EQ(Write(enum_begin), "SHst");
}

// Verify releasing a variable list leaves its references in the deck.
TEST_F(HdmlStore, ReleaseOfVariableListKeepsReferences) {
  add_piece(cv_, enum_title, "T");
  ASSERT_EQ(append_varlist(cv_, enum_header, enum_title, 0), 0);
  add_piece(cv_, enum_title, "U");
  // The list is given up, but the chain belongs to the header's reference too. That includes U,
  // which joined the chain after the splice.
  free_HDMLblock_list(cv_, enum_title);
  EXPECT_EQ(Write(enum_begin), "TU");
}

// The body and the footer are written into their early buffers between
// content items: with that done after every step, each deck comes out as
// when nothing is written early.  The cases reach every place where the
// early bytes meet the rest: line feeds at a section's start after a frame
// that does or does not end a line, a section's newest piece, which may
// still grow, reference blocks whose list is still growing, was reset or
// was forgotten, a placeholder that gets its text later, the view of the
// choice list, a cut deck chain.
TEST_F(HdmlStore, WritingSectionsEarlyChangesNoByte) {
  using Steps = std::function<void(conversion &, const std::function<void()> &)>;
  // Each function builds one deck and calls early at the points where sections may be written. It
  // runs twice, with an early that does nothing and with one that writes, so its steps must not
  // depend on which one it was given.
  const std::pair<const char *, Steps> kCases[] = {
      // (A piece of the other kind does not grow the newest piece, which is
      // written only once another follows it.)
      {"line feeds at the sections' starts",
       [](conversion &cv, const std::function<void()> &early) {
         add_piece(cv, enum_body, "\n");
         add_piece_with_sp_char(cv, enum_body, "\n$B\n");
         add_piece(cv, enum_body, "b");
         early();
         add_piece(cv, enum_body, "\n");
         add_piece(cv, enum_footer, "\n");
         add_piece_with_sp_char(cv, enum_footer, "F");
         early();
         // The header comes before the body in the deck but is filled last, so only now is it
         // known what the body's first line feed follows. As H ends no line, the deck is H, CR LF,
         // $B, CR LF, b, CR LF, F.
         add_piece(cv, enum_header, "H");
       }},
      {"after a frame that ends a line",
       [](conversion &cv, const std::function<void()> &early) {
         add_piece(cv, enum_body, "\n");
         add_piece_with_sp_char(cv, enum_body, "B\n");
         add_piece(cv, enum_footer, "\nF\n");
         add_piece_with_sp_char(cv, enum_footer, "G");
         early();
         add_piece(cv, enum_body, "\n\nC");
         // This header ends a line, so the line feed that opens the body must vanish, although the
         // body may have been written before the header existed: H, CR LF, B, CR LF, C, CR LF, F,
         // CR LF, G.
         add_piece(cv, enum_header, "H\n");
       }},
      {"a line feed on both sides of what was written early",
       [](conversion &cv, const std::function<void()> &early) {
         add_piece(cv, enum_body, "x\n");
         // The piece x can be written early because this one follows it, while this one is the
         // newest and has to wait. The two line feeds that meet between them must still give a
         // single CR LF.
         add_piece_with_sp_char(cv, enum_body, "\ny");
         early();
         add_piece(cv, enum_header, "H");
       }},
      {"nothing but line feeds and dropped bytes",
       [](conversion &cv, const std::function<void()> &early) {
         // A lead byte with nothing behind it is dropped in writing, so the body never gets any
         // visible text. What its line feeds come to depends on the header that is added last.
         add_piece(cv, enum_body, "\x82");
         add_piece_with_sp_char(cv, enum_body, "\n");
         add_piece(cv, enum_body, "\n");
         early();
         add_piece_with_sp_char(cv, enum_body, "\n");
         add_piece(cv, enum_header, "H\n");
       }},
      {"references to growing, reset and forgotten lists",
       [](conversion &cv, const std::function<void()> &early) {
         add_piece(cv, enum_submit, "a=1&");
         // The last & is to be dropped here, but at the first early call nobody can tell which one
         // is last. Once b=2& has been added, the & behind a=1 is an inner one and must appear:
         // a=1&b=2.
         append_varlist(cv, enum_body, enum_submit, 1);
         add_piece(cv, enum_body, "|");
         early();
         add_piece(cv, enum_submit, "b=2&");
         early();
         // From here on the first reference can no longer grow. The c=3& starts the chain of the
         // second one, which still gets d=4& after two more early calls.
         reset_varlist(cv, enum_submit);
         add_piece(cv, enum_submit, "c=3&");
         append_varlist(cv, enum_body, enum_submit, 0);
         add_piece(cv, enum_body, "|");
         add_piece(cv, enum_reset, "r");
         append_varlist(cv, enum_footer, enum_reset, 0);
         add_piece(cv, enum_footer, "$f");
         early();
         // The list is forgotten while the footer still refers to its chain, so r has to stay in
         // the deck.
         free_HDMLblock_list(cv, enum_reset);
         add_piece(cv, enum_footer, "g");
         early();
         add_piece(cv, enum_submit, "d=4&");
         add_piece(cv, enum_body, "e");
         early();
       }},
      {"a placeholder given its text later",
       [](conversion &cv, const std::function<void()> &early) {
         add_piece(cv, enum_footer, "<CE VALUE='");
         // The piece takes its place now and gets its text only from set_piece_text below. Two
         // early calls come in between, and neither may settle the footer as if this piece were
         // empty.
         HDMLpiece *value = add_placeholder_piece(cv, enum_footer);
         add_piece(cv, enum_footer, "'>");
         add_piece(cv, enum_select, "s");
         append_varlist(cv, enum_footer, enum_select, 1);
         reset_varlist(cv, enum_select);
         add_piece(cv, enum_footer, "x");
         early();
         add_piece(cv, enum_footer, "y");
         early();
         set_piece_text(cv, value, "v$1");
         add_piece(cv, enum_footer, "z");
         early();
       }},
      {"the view of a reset choice list",
       [](conversion &cv, const std::function<void()> &early) {
         add_piece(cv, enum_select, "o");
         set_select_selected(cv);
         append_varlist(cv, enum_footer, enum_select, 1);
         reset_varlist(cv, enum_select);
         add_piece(cv, enum_select, "p");
         early();
         // The footer's reference keeps the old chain alive, so the view still shows o after the
         // reset and the copy brings o into the body, not p. The p arrives through the splice
         // below, and the body ends up as o, q, p, r.
         catdup_varlist(cv, enum_body, enum_select_selected);
         add_piece(cv, enum_body, "q");
         early();
         append_varlist(cv, enum_body, enum_select, 0);
         add_piece(cv, enum_body, "r");
         early();
       }},
      {"a deck cut at the footer",
       [](conversion &cv, const std::function<void()> &early) {
         add_piece(cv, enum_body, "B");
         add_piece(cv, enum_footer, "F");
         add_piece(cv, enum_body, "C");
         early();
         // F leaves the deck after the early call, while the body goes on growing: D has to follow
         // B and C.
         free_HDMLblock_list(cv, enum_footer);
         add_piece(cv, enum_body, "D");
         early();
       }},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.first);
    init_hdmlstruct(cv_);
    // The run that writes nothing early supplies the expected bytes, so no case has to spell them
    // out.
    c.second(cv_, [] {});
    const std::string expected = Write(enum_begin);
    // Drops the lists of the first run, so that both runs start from the same empty store.
    init_hdmlstruct(cv_);
    c.second(cv_, [this] { write_early(cv_); });
    EXPECT_EQ(Write(enum_begin), expected);
  }
}

// A page of every kind of content (forms of every control, choice lists
// whose options take their text as value, text areas, pictographs, '$').
std::string FormsPage(int units) {
  // The reference and the two bytes behind it name the same code: 63647 is F89F in hexadecimal.
  // The first option of the select list has a VALUE, the second has none and takes its text.
  const std::string unit =
      "<P ALIGN=center>text &#63647;\xf8\x9f $5 <A HREF=\"p.html\">link</A><BR>\r\n\n"
      "<FORM ACTION=\"/f\"><INPUT TYPE=text NAME=q VALUE='v w'><INPUT TYPE=checkbox NAME=c VALUE=1 CHECKED>"
      "<INPUT TYPE=radio NAME=r VALUE=a><INPUT TYPE=radio NAME=r VALUE=b CHECKED><INPUT TYPE=hidden NAME=h VALUE=x>"
      "<SELECT NAME=s><OPTION VALUE=1>one<OPTION SELECTED>two \x82\xa0</SELECT><TEXTAREA NAME=t>a\nb</TEXTAREA>"
      "<INPUT TYPE=password NAME=p><INPUT TYPE=reset><INPUT TYPE=submit VALUE=go></FORM><PRE>  x\ty</PRE>\n";
  std::string page = "\n<HTML><TITLE>T's</TITLE>\n";
  for (int i = 0; i < units; i++) page += unit;
  return page;
}

// Pages convert to the same bytes with the sections written early wherever
// they can be (after every content item that needed no lookahead) as with
// nothing written early, whichever sink takes the deck.
TEST(EarlySections, EveryItemWrittenEarlyGivesTheSameDeck) {
  enum Sink { memory, deck, stream };
  auto convert = [](const std::string &page, size_t step, Sink sink, int pictographs) {
    conversion cv;
    // With 0 the sections are written at every chance, and with SIZE_MAX they are not written
    // early at all.
    cv.store.early_step = step;
    cv.pictograph_mode = pictographs;
    std::string out;
    FILE *fp = sink == stream ? tmpfile() : nullptr;
    if (sink == memory) sink_to_memory(cv, &out);
    if (sink == deck) sink_to_deck(cv, 16);
    if (sink == stream) sink_to_stream(cv, fp);
    // Two pages: the second starts with what the first left behind.
    for (int i = 0; i < 2; i++) EXPECT_EQ(run_conversion(cv, page.data(), page.size()), 0);
    if (sink == deck) {
      char *bytes;
      size_t len;
      // The bytes now belong to this function, which copies them and then releases them with free.
      // They hold the decks of both pages, one after the other.
      EXPECT_TRUE(sink_take_deck(cv, &bytes, &len));
      out.assign(bytes, len);
      free(bytes);
    }
    if (sink == stream) {
      // Changing the sink hands its last buffered bytes to fp and detaches it, so the file is
      // complete when it is read and can be closed.
      sink_to_stream(cv, stdout);
      rewind(fp);
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
      fclose(fp);
    }
    return out;
  };
  // From a single unit to forty, then a page with no form at all, and last a lone control without
  // a form or any other markup around it.
  const std::string pages[] = {FormsPage(1), FormsPage(40), "\n\ntext only\n\n<BR>\n", "<INPUT TYPE=text NAME=a>"};
  for (const std::string &page : pages) {
    for (int pictographs : {TARNWICK_PICTOGRAPHS_TEXT, TARNWICK_PICTOGRAPHS_ICONS}) {
      const std::string expected = convert(page, SIZE_MAX, memory, pictographs);
      // Two empty results would compare as equal, so this makes sure that there is a deck to
      // compare.
      ASSERT_GT(expected.size(), 20u);
      for (Sink sink : {memory, deck, stream}) {
        EXPECT_TRUE(convert(page, 0, sink, pictographs) == expected)
            << page.size() << " " << sink << " " << pictographs;
      }
    }
  }
}

// While a long page converts, the store holds little more than the pieces
// that may still change and the initial values of the form variables
// (which the deck's first card needs): what is written early goes back.
TEST(EarlySections, LongPageKeepsLittleOfItsPieces) {
  const std::string page = FormsPage(12000);
  // The callback receives one context pointer, so the conversion and the highest count travel
  // together. The probe must live until run_conversion has returned.
  struct Probe {
    conversion cv;
    size_t most = 0;
  } probe;
  probe.cv.page_done_context = &probe;
  probe.cv.page_done = [](void *context, size_t) {
    Probe &p = *static_cast<Probe *>(context);
    const output_store &s = p.cv.store;
    // The sum covers the deck's arena and those of the lists, with arena_init counted as 0. Only
    // the highest sum is kept, because the store shrinks again when written pieces go back.
    size_t held = arena_bytes(s.deck_arena);
    for (int i = 0; i < sizeof_list_arena; i++) held += i == arena_init ? 0 : arena_bytes(s.list_arena[i]);
    p.most = std::max(p.most, held);
  };
  std::string deck;
  sink_to_memory(probe.cv, &deck);
  ASSERT_EQ(run_conversion(probe.cv, page.data(), page.size()), 0);
  // The limit below is a share of the deck's size, so the deck must really have come out large.
  ASSERT_GT(deck.size(), 4 * page.size() / 3);
  // A value of 0 would mean that the callback never measured anything, and the limit below would
  // then hold for no good reason.
  EXPECT_GT(probe.most, 0u);
  EXPECT_LT(probe.most, deck.size() / 4);
}

TEST(HdmlBlock, AllocationsCopyAndShare) {
  // The two allocators are used without init_hdmlstruct here; a new conversion is enough for them.
  conversion cv_;
  char text[] = "abc";
  HDMLpiece *piece = alloc_HDMLpiece(cv_, text, 1);
  // Changing the source afterwards shows that the piece holds its own copy of the text.
  text[0] = 'x';
  EXPECT_STREQ(piece_text(piece), "abc");
  EXPECT_EQ(piece->including_sp_char, 1);
  EXPECT_EQ(piece->next, nullptr);

  HDMLblock *block = alloc_HDMLblock(cv_, nullptr);
  // A block made from nothing begins with one empty piece, which is both its top and its bottom.
  // Appending therefore has a piece to link to from the start.
  EXPECT_EQ(block->top, block->bottom);
  EXPECT_STREQ(piece_text(block->top), "");
  EXPECT_EQ(block->top->including_sp_char, 0);
  // The link must be set before bottom moves, or the piece would point to itself and the chain
  // would never end.
  block->bottom->next = piece;
  block->bottom = piece;
  block->remove_last_amp = 1;

  // The new block shares the pieces of the old one without copying them. The request to drop the
  // last & is not taken over, so each reference can decide that for itself: 1 in the source, 0 in
  // the copy.
  HDMLblock *copy = alloc_HDMLblock(cv_, block);
  EXPECT_EQ(copy->top, block->top);
  EXPECT_EQ(copy->bottom, piece);
  EXPECT_EQ(copy->remove_last_amp, 0);
  EXPECT_EQ(copy->next, nullptr);
}

}  // namespace
