// SPDX-License-Identifier: Apache-2.0
// Tests of the HTML scanner (tarnwick-scan.l) and its memory feed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tarnwick-parse.h"
#include "conversion.h"
#include "dispatch.h"
#include "tarnwick.h"
#include "writer.h"

using namespace tarnwick;

namespace {

// The conversion whose scanner the tests drive.
conversion &scanner_conversion() {
  static conversion cv;
  return cv;
}
#define cv_ scanner_conversion()
TW_YYSTYPE yylval;

// One token: its code and its text; text nullptr marks a token whose text
// the grammar never reads (attribute names, opening quotes), which is
// empty; len, when not 0, is the text's length (for a text holding a NUL).
struct Tok {
  int code;
  const char *text;
  size_t len = 0;
};

// Names of the codes from STAGO (258) to ATTRVALUESTR (333), in order.
const char kNames[] =
    "STAGO ETAGO TAGC COMMENT COMO COMC MARKO PROCO TEXT A BASE BLOCKQUOTE BODY "
    "BR CENTER DIR DL DT DD DIV FORM HEAD H1 H2 H3 H4 H5 H6 HR HTML IMG INPUT "
    "LI MENU OL OPTION P PLAINTEXT PRE SELECT TEXTAREA TITLE UL LABEL UNKNOWNELEM NAME "
    "HREF ACCESSKEY CLEAR ALIGN ACTION METHOD SIZE WIDTH NOSHADE SRC HEIGHT "
    "HSPACE VSPACE ALT BORDER TYPE MAXLENGTH VALUE CHECKED START SELECTED "
    "MULTIPLE ROWS COLS ISTYLE FOR ID MODE UNKNOWNATTR ATTRVALUESTR";

std::string CodeName(int code) {
  if (code >= STAGO && code <= ATTRVALUESTR) {
    std::istringstream names(kNames);
    std::string name;
    for (int i = STAGO; i <= code; i++) names >> name;
    return name;
  }
  if (code == '\n') return "'\\n'";
  return std::string("'") + static_cast<char>(code) + "'";
}

// Renders a token as e.g. TEXT "ab\x82" or '\'' "", for readable failures.
std::string Show(int code, const char *text, size_t len) {
  std::string out = CodeName(code) + " ";
  out += '"';
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  for (const unsigned char *p = bytes; p < bytes + len; p++) {
    static const char kHex[] = "0123456789abcdef";
    if (*p == '\r') {
      out += "\\r";
    } else if (*p == '\n') {
      out += "\\n";
    } else if (*p < 0x20 || *p >= 0x7f) {
      out += std::string("\\x") + kHex[*p >> 4] + kHex[*p & 15];
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + '"';
}

std::string Show(int code, const char *text) {
  return text ? Show(code, text, strlen(text)) : Show(code, "", 0);
}

std::vector<std::string> Show(const std::vector<Tok> &toks) {
  std::vector<std::string> out;
  for (const Tok &t : toks) out.push_back(t.len ? Show(t.code, t.text, t.len) : Show(t.code, t.text));
  return out;
}

// Primes the feed with page and a fresh scanner; the page must outlive the scan.
void Start(const std::string &page) {
  set_inputstr(cv_, page.data(), page.size());
  reset_scanner(cv_);
}

// Returns the next token, shown.  Its text is the page's or the scanner's
// copy.
std::string Next() {
  yylval.text = {0, 0};
  int code = scan_token(cv_, &yylval);
  if (code == 0) return "END";
  std::string_view text = token_text_of(cv_, yylval.text);
  return Show(code, text.data(), text.size());
}

// Scans the whole page and returns its tokens up to (not including) the end.
std::vector<std::string> Lex(const std::string &page) {
  Start(page);
  std::vector<std::string> out;
  for (std::string t = Next(); t != "END"; t = Next()) out.push_back(t);
  return out;
}

struct LexCase {
  const char *name;
  std::string page;
  std::vector<Tok> tokens;
};

// The tags of the common edge cases, written out in full.
const LexCase kTags[] = {
    {"known_element", "<BR>", {{STAGO, "<"}, {BR, "BR"}, {' ', ""}, {TAGC, ">"}}},
    {"element_needs_terminator", "<br/>",
     {{STAGO, "<"}, {UNKNOWNELEM, "br/"}, {' ', ""}, {TAGC, ">"}}},
    {"case_folded", "<bLoCkQuOtE\t>",
     {{STAGO, "<"}, {BLOCKQUOTE, "bLoCkQuOtE"}, {' ', "\t"}, {TAGC, ">"}}},
    {"sjis_element_name", "<\x82\xa0>",
     {{STAGO, "<"}, {UNKNOWNELEM, "\x82\xa0"}, {' ', ""}, {TAGC, ">"}}},
    {"quoted_then_blank_unquoted_then_closer", "<img SRC=\"a.gif\" alt=x>",
     {{STAGO, "<"}, {IMG, "img"}, {' ', " "}, {SRC, nullptr}, {'=', "="}, {'"', nullptr},
      {ATTRVALUESTR, "a.gif"}, {'"', nullptr}, {' ', " "}, {ALT, nullptr}, {'=', "="},
      {ATTRVALUESTR, "x"}, {' ', ""}, {TAGC, ">"}}},
    {"closing_quote_touching_closer", "<a href='x'>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {HREF, nullptr}, {'=', "="}, {'\'', nullptr},
      {ATTRVALUESTR, "x"}, {'\'', "'"}, {' ', ""}, {TAGC, ">"}}},
    {"closing_quote_touching_name", "<a b=\"x\"c>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="}, {'"', nullptr},
      {ATTRVALUESTR, "x"}, {'"', "\""}, {' ', ""}, {UNKNOWNATTR, nullptr}, {' ', ""},
      {TAGC, ">"}}},
    {"closing_quote_then_blank", "<A HREF='x' NAME=y>",
     {{STAGO, "<"}, {A, "A"}, {' ', " "}, {HREF, nullptr}, {'=', "="}, {'\'', nullptr},
      {ATTRVALUESTR, "x"}, {'\'', nullptr}, {' ', " "}, {NAME, nullptr}, {'=', "="},
      {ATTRVALUESTR, "y"}, {' ', ""}, {TAGC, ">"}}},
    {"align_known_in_p", "<p align=center>",
     {{STAGO, "<"}, {P, "p"}, {' ', " "}, {ALIGN, nullptr}, {'=', "="},
      {ATTRVALUESTR, "center"}, {' ', ""}, {TAGC, ">"}}},
    {"align_unknown_in_a", "<a align=center>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {ATTRVALUESTR, "center"}, {' ', ""}, {TAGC, ">"}}},
    {"istyle_known_in_input", "<input istyle=1>",
     {{STAGO, "<"}, {INPUT, "input"}, {' ', " "}, {ISTYLE, nullptr}, {'=', "="},
      {ATTRVALUESTR, "1"}, {' ', ""}, {TAGC, ">"}}},
    {"istyle_unknown_in_select", "<select istyle=1>",
     {{STAGO, "<"}, {SELECT, "select"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {ATTRVALUESTR, "1"}, {' ', ""}, {TAGC, ">"}}},
    {"alt_known_in_input", "<input alt=go>",
     {{STAGO, "<"}, {INPUT, "input"}, {' ', " "}, {ALT, nullptr}, {'=', "="},
      {ATTRVALUESTR, "go"}, {' ', ""}, {TAGC, ">"}}},
    {"istyle_known_in_textarea", "<textarea istyle=1>",
     {{STAGO, "<"}, {TEXTAREA, "textarea"}, {' ', " "}, {ISTYLE, nullptr}, {'=', "="},
      {ATTRVALUESTR, "1"}, {' ', ""}, {TAGC, ">"}}},
    {"label_for_known", "<LABEL For=m id=x>",
     {{STAGO, "<"}, {LABEL, "LABEL"}, {' ', " "}, {FOR, nullptr}, {'=', "="},
      {ATTRVALUESTR, "m"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {ATTRVALUESTR, "x"}, {' ', ""}, {TAGC, ">"}}},
    {"label_needs_terminator", "<labels for=m>",
     {{STAGO, "<"}, {UNKNOWNELEM, "labels"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {ATTRVALUESTR, "m"}, {' ', ""}, {TAGC, ">"}}},
    {"id_and_mode_known_in_input", "<input ID=m mode=numeric>",
     {{STAGO, "<"}, {INPUT, "input"}, {' ', " "}, {ID, nullptr}, {'=', "="},
      {ATTRVALUESTR, "m"}, {' ', " "}, {MODE, nullptr}, {'=', "="},
      {ATTRVALUESTR, "numeric"}, {' ', ""}, {TAGC, ">"}}},
    {"id_known_mode_unknown_in_select", "<select id=s mode=x>",
     {{STAGO, "<"}, {SELECT, "select"}, {' ', " "}, {ID, nullptr}, {'=', "="},
      {ATTRVALUESTR, "s"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {ATTRVALUESTR, "x"}, {' ', ""}, {TAGC, ">"}}},
    {"id_and_for_unknown_in_a", "<a id=x for=y>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {ATTRVALUESTR, "x"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {ATTRVALUESTR, "y"}, {' ', ""}, {TAGC, ">"}}},
    {"end_tag_selects_attributes", "</a href=x>",
     {{ETAGO, "</"}, {A, "a"}, {' ', " "}, {HREF, nullptr}, {'=', "="},
      {ATTRVALUESTR, "x"}, {' ', ""}, {TAGC, ">"}}},
    {"attribute_without_value", "<input checked>",
     {{STAGO, "<"}, {INPUT, "input"}, {' ', " "}, {CHECKED, nullptr}, {' ', ""},
      {TAGC, ">"}}},
    {"one_blank_after_equals_empties_value", "<A HREF= x>",
     {{STAGO, "<"}, {A, "A"}, {' ', " "}, {HREF, nullptr}, {'=', "="}, {ATTRVALUESTR, ""},
      {' ', " "}, {UNKNOWNATTR, nullptr}, {' ', ""}, {TAGC, ">"}}},
    {"two_blanks_after_equals_keep_value", "<A HREF=  x>",
     {{STAGO, "<"}, {A, "A"}, {' ', " "}, {HREF, nullptr}, {'=', "="}, {' ', "  "},
      {ATTRVALUESTR, "x"}, {' ', ""}, {TAGC, ">"}}},
    {"closer_right_after_equals", "<a href=>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {HREF, nullptr}, {'=', "="}, {ATTRVALUESTR, ""},
      {' ', ""}, {TAGC, ">"}}},
    {"value_may_start_with_closer", "<a href=>x>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {HREF, nullptr}, {'=', "="},
      {ATTRVALUESTR, ">x"}, {' ', ""}, {TAGC, ">"}}},
    {"bare_equals", "<a =x>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {'=', "="}, {ATTRVALUESTR, "x"}, {' ', ""},
      {TAGC, ">"}}},
    {"reference_in_quoted_value", "<a href='&#63647;'>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {HREF, nullptr}, {'=', "="}, {'\'', nullptr},
      {ATTRVALUESTR, "&#63647;"}, {'\'', "'"}, {' ', ""}, {TAGC, ">"}}},
    {"reference_in_unquoted_value", "<a href=&#63647;>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {HREF, nullptr}, {'=', "="},
      {ATTRVALUESTR, "&#63647;"}, {' ', ""}, {TAGC, ">"}}},
    {"quoted_value_spans_line_end", "<a title='a\nb'>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {'\'', nullptr}, {ATTRVALUESTR, "a"}, {'\n', "\n"}, {ATTRVALUESTR, "b"},
      {'\'', "'"}, {' ', ""}, {TAGC, ">"}}},
    {"other_quote_blank_and_closer_inside_value", "<a b=\"it's > x\" >",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="}, {'"', nullptr},
      {ATTRVALUESTR, "it's > x"}, {'"', nullptr}, {' ', " "}, {TAGC, ">"}}},
    {"comment", "<!-- a -->",
     {{COMO, "<!--"}, {' ', " "}, {TEXT, "a"}, {' ', " "}, {COMC, "--"}, {' ', ""},
      {TAGC, ">"}}},
    {"comment_closer_with_blank", "<!-- a -- >",
     {{COMO, "<!--"}, {' ', " "}, {TEXT, "a"}, {' ', " "}, {COMC, "--"}, {' ', " "},
      {TAGC, ">"}}},
    {"declaration", "<!DOCTYPE html>",
     {{MARKO, "<!"}, {TEXT, "DOCTYPE"}, {' ', " "}, {TEXT, "html"}, {' ', ""},
      {TAGC, ">"}}},
    {"empty_declaration", "<!>", {{COMMENT, "<!>"}}},
    {"processing_instruction", "<?xml?>",
     {{PROCO, "<?"}, {TEXT, "xml?"}, {' ', ""}, {TAGC, ">"}}},
};

// Content, references, line ends and pages that stop early.
const LexCase kContent[] = {
    {"empty_page", "", {}},
    {"text_blank_and_line_end_run", "ab cd\r\n\r\nef<",
     {{TEXT, "ab"}, {' ', " "}, {TEXT, "cd"}, {'\n', "\r\n\r\n"}, {TEXT, "ef"},
      {STAGO, "<"}}},
    {"equals_is_text_in_content", "a=b", {{TEXT, "a=b"}}},
    {"closer_is_text_in_content", "x > y",
     {{TEXT, "x"}, {' ', " "}, {TEXT, ">"}, {' ', " "}, {TEXT, "y"}}},
    {"emoji_reference", "&#63647;", {{TEXT, "\xf8\x9f"}}},
    {"emoji_reference_cuts_text", "a&#63647;b",
     {{TEXT, "a"}, {TEXT, "\xf8\x9f"}, {TEXT, "b"}}},
    {"reference_below_emoji_range", "&#63599;", {{TEXT, "&#63599;"}}},
    {"emoji_with_low_byte_zero", "&#63744;", {{TEXT, "\xf9"}}},
    {"emoji_in_comment", "<!--&#63999;-->",
     {{COMO, "<!--"}, {TEXT, "\xf9\xff"}, {COMC, "--"}, {' ', ""}, {TAGC, ">"}}},
    {"text_at_end_without_line_end", "</html>end",
     {{ETAGO, "</"}, {HTML, "html"}, {' ', ""}, {TAGC, ">"}, {TEXT, "end"}}},
    {"page_ends_inside_element_name", "<a", {{STAGO, "<"}, {TEXT, "a"}}},
    {"page_ends_after_opener", "<", {{STAGO, "<"}}},
    {"page_ends_in_name_with_emoji", "<ab&#63647;c",
     {{STAGO, "<"}, {TEXT, "ab"}, {TEXT, "\xf8\x9f"}, {TEXT, "c"}}},
    {"page_ends_inside_attribute_name", "<a b=c d",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {ATTRVALUESTR, "c"}, {' ', " "}, {TEXT, "d"}}},
    {"page_ends_inside_quote", "<a b='x",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {'\'', nullptr}, {ATTRVALUESTR, "x"}}},
    {"page_ends_on_closing_quote", "<a b='x'",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {UNKNOWNATTR, nullptr}, {'=', "="},
      {'\'', nullptr}, {ATTRVALUESTR, "x"}, {'\'', "'"}, {' ', ""}}},
    {"page_ends_inside_comment", "<!-- a",
     {{COMO, "<!--"}, {' ', " "}, {TEXT, "a"}}},
    {"lone_lead_byte_at_end", "a\x82", {{TEXT, "a\x82"}}},
    // The converters cut a text at a NUL; the scanner hands it over whole.
    {"nul_stays_in_text", std::string("a\0b c", 5),
     {{TEXT, "a\0b", 3}, {' ', " "}, {TEXT, "c"}}},
    {"quoted_nul_is_dropped", std::string("x'\0'y z", 7),
     {{TEXT, "x"}, {TEXT, "y"}, {' ', " "}, {TEXT, "z"}}},
};

void PrintTo(const LexCase &c, std::ostream *os) { *os << c.name; }

class ScanTags : public ::testing::TestWithParam<LexCase> {};
class ScanContent : public ::testing::TestWithParam<LexCase> {};

TEST_P(ScanTags, GivesTokens) { EXPECT_EQ(Lex(GetParam().page), Show(GetParam().tokens)); }
TEST_P(ScanContent, GivesTokens) { EXPECT_EQ(Lex(GetParam().page), Show(GetParam().tokens)); }

const auto kCaseName = [](const auto &info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Scan, ScanTags, ::testing::ValuesIn(kTags), kCaseName);
INSTANTIATE_TEST_SUITE_P(Scan, ScanContent, ::testing::ValuesIn(kContent), kCaseName);

// Each line end counts once, also where the run is read a second time after
// an attribute without a value or right after "=".
struct LineCase {
  const char *name;
  std::string page;
  std::vector<Tok> tokens;
  int lineno;
};

const LineCase kLines[] = {
    {"crlf_run", "a\r\n\r\nb", {{TEXT, "a"}, {'\n', "\r\n\r\n"}, {TEXT, "b"}}, 3},
    {"lf_cr_is_two", "a\n\rb", {{TEXT, "a"}, {'\n', "\n\r"}, {TEXT, "b"}}, 3},
    {"cr_cr_lf_is_two", "a\r\r\nb", {{TEXT, "a"}, {'\n', "\r\r\n"}, {TEXT, "b"}}, 3},
    {"run_after_valueless_attribute", "<input checked\n\n>",
     {{STAGO, "<"}, {INPUT, "input"}, {' ', " "}, {CHECKED, nullptr}, {'\n', "\n\n"},
      {TAGC, ">"}},
     3},
    {"run_after_equals", "<a href=\n\nx>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {HREF, nullptr}, {'=', "="}, {ATTRVALUESTR, ""},
      {'\n', "\n\n"}, {UNKNOWNATTR, nullptr}, {' ', ""}, {TAGC, ">"}},
     3},
    {"crlf_run_after_equals_keeps_value", "<a href=\r\n\r\nx>",
     {{STAGO, "<"}, {A, "a"}, {' ', " "}, {HREF, nullptr}, {'=', "="},
      {'\n', "\r\n\r\n"}, {ATTRVALUESTR, "x"}, {' ', ""}, {TAGC, ">"}},
     3},
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class ScanLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScanLines, CountsEachLineEndOnce) {
  EXPECT_EQ(Lex(GetParam().page), Show(GetParam().tokens));
  EXPECT_EQ(cv_.scan.lineno, GetParam().lineno);
}

INSTANTIATE_TEST_SUITE_P(Scan, ScanLines, ::testing::ValuesIn(kLines), kCaseName);

TEST(Scan, KeepsReturningEndOfInput) {
  const std::string page = "x";
  Start(page);
  EXPECT_EQ(Next(), Show(TEXT, "x"));
  EXPECT_EQ(Next(), "END");
  EXPECT_EQ(Next(), "END");
}

// A page that the parse abandons midway must not leak into the next one.
TEST(Scan, ResetForgetsAbandonedPage) {
  const std::string first = "\n<a b='x'y";
  Start(first);
  while (Next() != Show('\'', "'")) {
  }
  const std::string second = "<a b='y'>";
  EXPECT_EQ(Lex(second), Show({{STAGO, "<"}, {A, "a"}, {' ', " "}, {UNKNOWNATTR, nullptr},
                               {'=', "="}, {'\'', nullptr}, {ATTRVALUESTR, "y"},
                               {'\'', "'"}, {' ', ""}, {TAGC, ">"}}));
  EXPECT_EQ(cv_.scan.lineno, 1);

  const std::string in_tag = "<a ";
  Start(in_tag);
  Next();
  EXPECT_EQ(Lex("b c"), Show({{TEXT, "b"}, {' ', " "}, {TEXT, "c"}}));
}

// The feed delivers the page in chunks of 8192 bytes and the buffer holds
// 16384: shifting a repeated tag across both boundaries must not change it.
TEST(Scan, TokensStraddlingChunkBoundaries) {
  const std::string unit = "<a href='x'>go</a>\n";
  const std::vector<Tok> unit_tokens = {
      {STAGO, "<"},  {A, "a"},         {' ', " "},   {HREF, nullptr}, {'=', "="},
      {'\'', nullptr}, {ATTRVALUESTR, "x"}, {'\'', "'"}, {' ', ""},      {TAGC, ">"},
      {TEXT, "go"},  {ETAGO, "</"},    {A, "a"},     {' ', ""},      {TAGC, ">"},
      {'\n', "\n"}};
  const int repeats = 1000;  // 19000 bytes
  for (size_t shift = 0; shift < unit.size(); shift++) {
    const std::string lead(shift, 'z');
    std::string page = lead + "\n";
    std::vector<std::string> expected;
    if (shift > 0) expected.push_back(Show(TEXT, lead.c_str()));
    expected.push_back(Show('\n', "\n"));
    for (int i = 0; i < repeats; i++) {
      page += unit;
      for (const std::string &t : Show(unit_tokens)) expected.push_back(t);
    }
    EXPECT_EQ(Lex(page), expected) << "shift " << shift;
    EXPECT_EQ(cv_.scan.lineno, repeats + 2) << "shift " << shift;
  }
}

// Long runs arrive whole: pending text far beyond the buffer, and a single
// match (a quoted value) that makes the buffer grow.
TEST(Scan, LongRunsStayWhole) {
  std::string sjis;
  for (int i = 0; i < 25000; i++) sjis += "\x82\xa0";
  const std::string big(40000, 'x');
  EXPECT_EQ(Lex(big + " " + sjis), Show({{TEXT, big.c_str()}, {' ', " "}, {TEXT, sjis.c_str()}}));
  EXPECT_EQ(Lex("<a href='" + big + "'>"),
            Show({{STAGO, "<"}, {A, "a"}, {' ', " "}, {HREF, nullptr}, {'=', "="},
                  {'\'', nullptr}, {ATTRVALUESTR, big.c_str()}, {'\'', "'"}, {' ', ""},
                  {TAGC, ">"}}));
  // A page that ends inside a long name: the rest is one text.
  const std::string tail(200000, 'n');
  EXPECT_EQ(Lex("<" + tail), Show({{STAGO, "<"}, {TEXT, tail.c_str()}}));
}

TEST(Scan, FeedCopiesWhatIsLeft) {
  const std::string page(100, 'p');
  char buf[8192];
  set_inputstr(cv_, page.data(), page.size());
  EXPECT_EQ(my_yyinput(cv_, buf, 8192), 100);
  EXPECT_EQ(std::string(buf, 100), page);
  EXPECT_EQ(cv_.scan.input_ptr, cv_.scan.input_lim);
  EXPECT_EQ(my_yyinput(cv_, buf, 8192), 0);

  set_inputstr(cv_, page.data(), page.size());
  EXPECT_EQ(my_yyinput(cv_, buf, 30), 30);
  EXPECT_EQ(cv_.scan.input_ptr, page.data() + 30);
}

}  // namespace

// Token texts are offsets from a text base that moves up between content
// items: moving it after every item, or every few bytes, changes no deck
// (held text, runs of line ends, emoji codes and lookahead tokens included).
TEST(Scan, TextBaseMovesWithoutChangingTheDeck) {
  const std::string unit =
      "<P ALIGN=center>text &#63647;&#63648; more <A HREF=\"p.html\">link</A><BR>\r\n\r\n\n"
      "<!-- c --><FORM ACTION=\"/f\"><INPUT TYPE=text NAME=q VALUE='v w'><SELECT NAME=s>"
      "<OPTION VALUE=1>one<OPTION>two \x82\xa0</SELECT><TEXTAREA NAME=t>a\nb</TEXTAREA>"
      "<INPUT TYPE=submit></FORM><PRE>  x\ty</PRE>" + std::string(500, 'x') + "\n";
  std::string page = "<HTML><TITLE>T's</TITLE>\n";
  for (int i = 0; i < 200; i++) page += unit;
  auto convert = [&page](size_t step) {
    conversion cv;
    cv.scan.text_base_step = step;
    std::string deck;
    sink_to_memory(cv, &deck);
    EXPECT_EQ(run_conversion(cv, page.data(), page.size()), 0);
    return deck;
  };
  const std::string expected = convert(kTextBaseStep);
  ASSERT_GT(expected.size(), 100000u);
  for (size_t step : {size_t(0), size_t(7), size_t(4096)}) EXPECT_TRUE(convert(step) == expected) << step;
}

// A text is cut at a NUL wherever the NUL stands in a long page: at a
// text's start, middle or end, and before, inside and after the stretches
// that are looked at ahead for one.
TEST(Scan, TextsAreCutAtNulsThroughoutALongPage) {
  auto convert = [](const std::string &page) {
    conversion cv;
    std::string deck;
    sink_to_memory(cv, &deck);
    EXPECT_EQ(run_conversion(cv, page.data(), page.size()), 0);
    return deck;
  };
  std::string page, cut;
  for (int i = 0; page.size() < 300000; i++) {
    const std::string run(i % 7 == 0 ? 70000 : 10 + i % 50, 'a' + i % 26);
    page += run + " <br>\n";
    cut += run + " <br>\n";
    if (i % 3 == 0) {
      page += std::string("x\0yz", 4) + " " + std::string("\0w", 2) + " v" + std::string(1, '\0') + "\n";
      cut += "x  v\n";
    }
  }
  EXPECT_TRUE(convert(page) == convert(cut));
}

// A content item that ends further past the text base than offsets reach
// fails the page (with 4 GB of reach: a tag or a text run that large); items
// within reach convert as ever.
TEST(Scan, ItemBeyondTheTextReachFailsThePage) {
  struct Case {
    std::string page;
    int status;
  };
  const std::string item = "<a href='x'>go</a> text\n";
  std::string items;
  for (int i = 0; i < 100; i++) items += item;
  {
    conversion probe;
    std::string deck;
    sink_to_memory(probe, &deck);
    run_conversion(probe, "x", 1);
    if (!probe.scan.texts_in_page) GTEST_SKIP() << "flex's token texts are copies, not places in the page";
  }
  const Case cases[] = {
      {items, 0},
      {items + std::string(300, 't') + items, 2},
      {items + "<img src='" + std::string(300, 'x') + "'>" + items, 2},
  };
  for (const Case &c : cases) {
    std::string want;
    {
      conversion cv;
      sink_to_memory(cv, &want);
      ASSERT_EQ(run_conversion(cv, c.page.data(), c.page.size()), 0);
    }
    conversion cv;
    cv.scan.text_base_step = 0;
    cv.scan.text_reach = 200;
    std::string deck, messages;
    sink_to_memory(cv, &deck);
    cv.message = [](void *to, const char *text) { *static_cast<std::string *>(to) += text; };
    cv.message_context = &messages;
    EXPECT_EQ(run_conversion(cv, c.page.data(), c.page.size()), c.status) << c.page.size();
    if (c.status == 0) {
      EXPECT_EQ(deck, want);
      EXPECT_EQ(messages, "");
    } else {
      EXPECT_EQ(messages, "tarnwick: the page is too large");
    }
  }
}

// The bytes a conversion says it is done with are never read again: a page
// of several megabytes, overwritten as soon as each part is given up, gives
// the deck it gives untouched, and the parts given up only grow.
TEST(Scan, BytesGivenUpAreNotReadAgain) {
  const std::string unit =
      "<p align=center>\x82\xa0 text &amp; more <a href=\"page.html\" accesskey=1>link</a><br>\n"
      "<!-- a comment --><form action=\"/f\" method=post><input type=text name=q value=\"v\">"
      "<select name=s><option value=1>one<option selected>two</select>"
      "<textarea name=t>line\nline</textarea><input type=submit></form>\n";
  const std::string long_text(300000, 't');
  std::string page = "<html><head><title>T</title></head><body>\n";
  // Long texts between the tags now and then: held text that spans a
  // point where the parts given up are told.
  for (int i = 1; page.size() < 9 * 1024 * 1024; i++) {
    page += unit;
    if (i % 1000 == 0) page += long_text;
  }
  page += "</body></html>\n";

  auto convert = [](std::string &bytes, std::vector<size_t> *told) {
    conversion cv;
    std::string deck;
    sink_to_memory(cv, &deck);
    struct overwrite {
      std::string *bytes;
      std::vector<size_t> *told;
    } state{&bytes, told};
    if (told != nullptr) {
      cv.page_done = [](void *context, size_t done) {
        auto *s = static_cast<overwrite *>(context);
        s->told->push_back(done);
        for (size_t i = 0; i < done; i++) (*s->bytes)[i] = 'Z';
      };
      cv.page_done_context = &state;
    }
    EXPECT_EQ(run_conversion(cv, bytes.data(), bytes.size()), 0);
    return deck;
  };
  std::string untouched = page;
  const std::string expected = convert(untouched, nullptr);
  std::vector<size_t> told;
  const std::string deck = convert(page, &told);
  // (Compared by hand: a diff of two decks this long takes gtest forever.)
  size_t same = 0;
  while (same < deck.size() && same < expected.size() && deck[same] == expected[same]) same++;
  EXPECT_TRUE(deck.size() == expected.size() && same == deck.size())
      << "the decks differ from byte " << same << " of " << expected.size();
  ASSERT_GE(told.size(), 2u);
  for (size_t i = 0; i < told.size(); i++) {
    EXPECT_LE(told[i], page.size());
    if (i > 0) EXPECT_GE(told[i], told[i - 1] + kPageDoneStep);
  }
}
