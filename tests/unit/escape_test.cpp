// SPDX-License-Identifier: Apache-2.0
// The helpers that take attribute values into links and forms.
#include "escape.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

using tarnwick::collapse_space;
using tarnwick::decode_references;
using tarnwick::form_escape;
using tarnwick::form_escape_twice;
using tarnwick::link_escape;
using tarnwick::remove_quote;
using tarnwick::resolve_reference;
using tarnwick::trim_url;
using tarnwick::url_value;
using tarnwick::url_value_into;

// Feeds the escaping and URL helpers tables of input and expected text, one helper or pair of
// helpers to a test. Where a helper does several steps in one pass, it is also compared with those
// steps done singly: url_value with remove_quote, decode_references and trim_url in turn, and
// form_escape_twice with form_escape applied to its own result. Other tests move one special byte
// through every position of a URL, or resolve references against a fixed base. The helpers share
// no state here, so the tests can run in any order.
struct Case {
  const char *in, *want;
};

// Form values and URLs get what a browser sends from a Shift_JIS page.
TEST(Escape, DecodesReferencesAsABrowserSendsThem) {
  const Case cases[] = {
      {"a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'"},
      {"&#65;&#x42;&#X43;&#0000068;&#x000045;", "ABCDE"},
      {"&amp;lt;", "&lt;"},  // one pass, left to right
      {"&amp &AMP;&LT;&GT;&QUOT; &Lt; &foo; &amp1;", "&amp &<>\" &Lt; &foo; &amp1;"},
      {"&#31;&#127;&#x80;&#;&#x;", "\x1F\x7F\x80&#;&#x;"},
      // CP932's bytes; the code a browser picks where CP932 has two.
      {"&#12354;&#x3042;&hellip;&yen;&#xFF71;&#x2252;&#x2170;&#x2212;",
       "\x82\xA0\x82\xA0\x81\x63\x5C\xB1\x81\xE0\xFA\x40\x81\x7C"},
      // Characters CP932 lacks, pictographs among them, as "&#N;".
      {"&copy;&#9829;&#xE63E;&#xF89F;&#x1F600;", "&#169;&#9829;&#58942;&#63647;&#128512;"},
      // What is no character is sent as U+FFFD.
      {"&#0;&#xD800;&#x110000;&#99999999999999999999;", "&#65533;&#65533;&#65533;&#65533;"},
      {"&#32;&#126;", " ~"},
      {"\x96\x7b&amp;", "\x96\x7b&"},
      {"&", "&"},
      {"&#", "&#"},
      {"&#12354", "&#12354"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.want, decode_references(c.in)) << c.in;
}

// In a URL the "&#N;" of a character CP932 lacks is escaped: its '#' would
// start the fragment.
TEST(Escape, UrlGetsEscapedNumericReference) {
  EXPECT_EQ("q.php?a=%26%23169%3B&b=\x82\xA0",
            url_value("\"q.php?a=&copy;&amp;b=&#12354;\"").value());
}

// Text for the deck: characters, pictographs, HDML's own references, 〓.
TEST(Escape, DeckTextOfReferences) {
  struct TextCase {
    const char *in;
    bool quoted;
    const char *want, *unwritable;
  } cases[] = {
      {"&amp;&lt;&gt;&quot;&nbsp;", false, "&amp;&lt;&gt;&quot;&nbsp;",
       ""},  // HDML's own, as written
      {"&AMP;&#38;&#60;&#x3E;&#34;&#160;", false, "&amp;&amp;&lt;&gt;\"&nbsp;", ""},
      {"&#36;&#39;&apos;", false, "$''", ""},  // the writer makes '$' &dol;
      {"&#39;", true, "&#27;", ""},            // between apostrophes
      {"&#9;&#x7F;", false, "  ", ""},         // control characters as spaces
      {"&#12354;&hellip;&yen;", false, "\x82\xA0\x81\x63\x5C", ""},
      // Pictographs: by docomo's code, by their own code in either base, by
      // their standard character.
      {"&#xE63E;&#59106;&#xF89F;&#63647;&copy;&reg;&#x2122;&#9829;", false,
       "\xF8\x9F\xF9\x87\xF8\x9F\xF8\x9F\xF9\xD6\xF9\xDB\xF9\xD7\xF8\xEE", ""},
      {"a&#0;b&#xD800;&#x110000;&#xE000;&#x1F600;", false,
       "a\x81\xAC"
       "b\x81\xAC\x81\xAC\x81\xAC\x81\xAC",
       "&#0;&#xD800;&#x110000;&#xE000;&#x1F600;"},
      // An '&' of no reference: escaped where a handset would read one.
      {"&foo; &#xZZ; a&b &amp &", false, "&amp;foo; &amp;#xZZ; a&b &amp &", ""},
      {"\x96\x7b&amp;\x81\x40", false, "\x96\x7b&amp;\x81\x40", ""},
  };
  for (const TextCase &c : cases) {
    std::string out = "kept", unwritable;
    tarnwick::append_deck_text(out, c.in, strlen(c.in), c.quoted, &unwritable);
    EXPECT_EQ(std::string("kept") + c.want, out) << c.in;
    EXPECT_EQ(c.unwritable, unwritable) << c.in;
  }
}

// url_value decodes most values straight from the page; it must give what
// its steps give one after another.
TEST(Escape, UrlValueIsItsStepsInTurn) {
  // The list varies where the closing quote stands: at the end, missing, of the other kind, or
  // early with text behind it. Each of these decides differently which bytes belong to the value.
  const char *const values[] = {
      "\"a.html?x=1&amp;y=2\"", "'a.html?x=1&amp;y=2'", "a.html?x=1&amp;y=2", "\"\"", "\"", "'", "",
      "\"a\"b&amp;c\"", "\"a'b\"", "'a\"b'", "\"a.html'", "'a.html\"", "a.html\"", "\"a\"\"",
      "\" x\\y.html?q&#x5C;\t\n \"", "\"&quot;x&apos;\"", "'&#39;'", "\"&amp;quot;\"\"",
  };
  for (const char *v : values) {
    // The order matters: quotes come off before references are decoded, so a quote that decoding
    // produces from &quot; or &#39; stays in the value.
    std::string steps = trim_url(decode_references(*remove_quote(v)));
    EXPECT_EQ(steps, url_value(v).value()) << v;
    // The target starts filled, which shows that url_value_into replaces old text and does not
    // append to it.
    std::string into = "left from the last link";
    ASSERT_TRUE(url_value_into(v, into)) << v;
    EXPECT_EQ(steps, into) << v;
  }
  std::string kept = "kept";
  // A default attr_value gives no value, while the empty string in the table above does give one.
  // The target is then left untouched.
  EXPECT_FALSE(url_value(tarnwick::attr_value()).has_value());
  EXPECT_FALSE(url_value_into(tarnwick::attr_value(), kept));
  EXPECT_EQ("kept", kept);
}

TEST(Escape, UrlsLoseOuterWhiteSpaceAndInnerLineEnds) {
  EXPECT_EQ("a b.html", trim_url(" \t\r\na b.html \n"));
  EXPECT_EQ("ab/c", trim_url("a\tb\r\n/c"));
  EXPECT_EQ("", trim_url("   "));
  EXPECT_EQ("x/y.html?a\\b#c\\d", trim_url("x\\y.html?a\\b#c\\d"));
  EXPECT_EQ("HTTP://h/x/y", trim_url("HTTP://h\\x\\y"));
  EXPECT_EQ("mailto:a\\b", trim_url("mailto:a\\b"));
  // A Shift_JIS second byte 0x5C (ソ 83 5C, 表 95 5C) is no backslash, also
  // after a tab that is dropped; a real one after the pair still is.
  EXPECT_EQ("/\x83\\\x83t/\x95\\.html", trim_url("/\x83\\\x83t/\x95\\.html"));
  EXPECT_EQ("/a\x83\\/b", trim_url("/a\t\x83\\\\b"));
  EXPECT_EQ("/\x83/b", trim_url("/\x83\x09\\b"));  // 83 before a tab starts no pair
  EXPECT_EQ("One two", collapse_space("  One\n\t two  "));
  EXPECT_EQ("", collapse_space(" \n "));
}

TEST(Escape, LinkEscapeKeepsTheUrlsStructure) {
  // An escape already present is kept, so %20 does not turn into %2520. The & is written as &amp;
  // for the markup, and bytes outside printable ASCII become % with two upper-case digits, one
  // byte at a time.
  const Case cases[] = {
      {"a b.html?q=x&r=%20;s+t$u#f[1]", "a%20b.html?q=x&amp;r=%20;s+t$u#f[1]"},
      {"\"'<>\\^`{|}", "%22%27%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\x01\x1f\x7f\x80\xff", "%01%1F%7F%80%FF"},
      {"\x96\x7b", "%96%7B"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.want, link_escape(c.in)) << c.in;
}

// URLs and values are looked at sixteen bytes at a time: a byte to escape
// or to drop is found wherever it stands, at the edges of those blocks too,
// and a URL of any length keeps its last bytes.
TEST(Escape, LongUrlsAreEscapedAndTrimmedAtEveryPlace) {
  const struct {
    char byte;
    const char *escaped;  // by link_escape
    const char *trimmed;  // by trim_url, of "x" + byte + "y"
  } bytes[] = {{'&', "&amp;", "x&y"}, {'"', "%22", "x\"y"}, {'}', "%7D", "x}y"},
               {'\x7f', "%7F", "x\x7fy"}, {'\x81', "%81", "x\x81y"}, {'\t', "%09", "xy"},
               {'\n', "%0A", "xy"}, {'\\', "%5C", "x/y"}};
  // Lengths 1 to 40 cover less than one block of sixteen, exactly one or two blocks, and two
  // blocks with up to eight bytes left over.
  for (size_t len = 1; len <= 40; len++) {
    const std::string plain(len, 'a');
    EXPECT_EQ(plain, link_escape(plain)) << len;
    EXPECT_EQ(plain, trim_url(plain)) << len;
    for (const auto &b : bytes) {
      for (size_t at = 0; at < len; at++) {
        std::string url = plain;
        url[at] = b.byte;
        const std::string head = plain.substr(0, at), tail = plain.substr(at + 1);
        EXPECT_EQ(head + b.escaped + tail, link_escape(url)) << len << " " << at;
        // Position 0 is left out because a quote there would open the value. Anywhere later in an
        // unquoted value it is kept as %22.
        if (b.byte == '"' && at > 0) EXPECT_EQ(head + "%22" + tail, remove_quote(url.c_str())) << len << " " << at;
        // The x and y keep the byte away from both ends, where a tab or line feed would be dropped
        // as outer white space. The byte now stands at position at + 1.
        url = head + "x" + b.byte + "y" + tail;
        EXPECT_EQ(head + b.trimmed + tail, trim_url(url)) << len << " " << at;
      }
    }
  }
}

TEST(Escape, FormValuesAsABrowserSendsThem) {
  // The space becomes +, so a real + has to become %2B. The second line lists the characters that
  // pass unchanged, among them / : = ? and @.
  EXPECT_EQ("a+b%26c=%3Bd%25%2B%24%27%22%23%3C%3E%5B%5C%5D%5E%60%7B%7C%7D", form_escape("a b&c=;d%+$'\"#<>[\\]^`{|}"));
  EXPECT_EQ("!()*,-./:=?@_~AZaz09", form_escape("!()*,-./:=?@_~AZaz09"));
  EXPECT_EQ("%96%7B%0D%0A", form_escape("\x96\x7b\r\n"));
  // Unescaped once by the handset, it is the value escaped once.
  EXPECT_EQ("a%2Bb", form_escape_twice("a b"));
  // The & becomes %26 first, then its % becomes %25, which gives %2526.
  EXPECT_EQ("x%2526y", form_escape_twice("x&y"));
  EXPECT_EQ("%252B", form_escape_twice("+"));
  // Escaping twice in one pass is escaping the escape, for every byte.
  for (int c = 1; c < 256; c++) {
    // The byte stands once inside the value and once at its very end, in case the last byte is
    // treated differently. Byte 0 is left out.
    const std::string value = std::string("a") + static_cast<char>(c) + "b " + static_cast<char>(c);
    EXPECT_EQ(form_escape(form_escape(value)), form_escape_twice(value)) << c;
  }
}

// The examples of RFC 3986, section 5.4, and what a browser asks for.
TEST(Escape, ReferencesResolveAsInABrowser) {
  const std::string base = "http://a/b/c/d;p?q";
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.want, resolve_reference(base, c.in)) << c.in;
  // A base without a path is taken as ending in a slash.
  EXPECT_EQ("http://m.example.jp/x", resolve_reference("http://m.example.jp", "x"));
  EXPECT_EQ("http://m.example.jp/?page=2", resolve_reference("http://m.example.jp", "?page=2"));
  EXPECT_EQ("https://img.example.jp/x.gif", resolve_reference("https://m.example.jp/a/", "//img.example.jp/x.gif"));
}

}  // namespace
