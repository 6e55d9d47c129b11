// SPDX-License-Identifier: Apache-2.0
// The charset unit: names, detection from Content-Type and <meta>, and the
// conversion to CP932 with its geta marks and pictographs.
#include <gtest/gtest.h>

#include "charset.h"
#include "run_util.h"

namespace {

TEST(Charset, NamesAreLookedUpWithoutRegardToCase) {
  struct Case {
    const char *name;
    charset_kind kind;
    const char *iconv_name;  // what iconv is handed ("" when nothing)
  } cases[] = {
      {"Shift_JIS", charset_shift_jis, "CP932"},  {"SHIFT_JIS", charset_shift_jis, "CP932"},
      {"shift-jis", charset_shift_jis, "CP932"},  {"SJIS", charset_shift_jis, "CP932"},
      {"x-sjis", charset_shift_jis, "CP932"},     {"CP932", charset_shift_jis, "CP932"},
      {"Windows-31J", charset_shift_jis, "CP932"}, {"us-ascii", charset_shift_jis, "CP932"},
      {"UTF-8", charset_iconv, "UTF-8"},          {"utf8", charset_iconv, "UTF-8"},
      {"EUC-JP", charset_iconv, "EUC-JP-MS"},     {"x-euc-jp", charset_iconv, "EUC-JP-MS"},
      {"ISO-2022-JP", charset_iconv, "ISO-2022-JP"},
      // Others that the C library's iconv knows go to it by their name.
      {"ISO-8859-1", charset_iconv, "ISO-8859-1"},
      {"x-no-such-charset", charset_unknown, ""}, {"", charset_unknown, ""},
  };
  for (const Case &c : cases) {
    std::string iconv_name;
    EXPECT_EQ(c.kind, charset_lookup(c.name, &iconv_name)) << c.name;
    EXPECT_EQ(c.iconv_name, iconv_name) << c.name;
  }
}

TEST(Charset, ContentTypeParameter) {
  struct Case {
    const char *content_type, *charset;
  } cases[] = {
      {"text/html; charset=UTF-8", "UTF-8"},
      {"text/html;charset=\"EUC-JP\"", "EUC-JP"},
      {"text/html; CHARSET = 'x-sjis'", "x-sjis"},
      {"text/html; level=1; charset=utf-8", "utf-8"},
      {"text/html", ""},
      {"text/html; xcharset=utf-8", ""},
      {"text/html; charsets=utf-8", ""},
      {"text/html; charset=", ""},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.charset, charset_from_content_type(c.content_type)) << c.content_type;
}

TEST(Charset, MetaWithinTheFirstKilobyte) {
  const std::string pad(1000, ' ');
  struct Case {
    std::string page;
    const char *charset;
  } cases[] = {
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">", "EUC-JP"},
      {"<META HTTP-EQUIV=Content-Type CONTENT='text/html;CHARSET=utf-8'>", "utf-8"},
      {"<head><meta charset=\"UTF-8\"><title>x</title>", "UTF-8"},
      {"<meta name=\"keywords\" content=\"charset\"><meta charset=ISO-2022-JP>", "ISO-2022-JP"},
      {"<p>charset=utf-8</p>", ""},  // not in a <meta>
      {"<meta name=x>charset=utf-8", ""},
      {pad + "<meta charset=\"utf-8\">", "utf-8"},  // starts at 1000, ends past 1024
      {pad + std::string(30, ' ') + "<meta charset=\"utf-8\">", ""},  // starts past 1024
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.charset, charset_from_meta(c.page.data(), c.page.size())) << c.page;
}

TEST(Charset, DetectionPrefersContentTypeThenMetaThenShiftJis) {
  const std::string meta = "<meta charset=\"EUC-JP\">";
  EXPECT_EQ("UTF-8", charset_detect("text/html; charset=UTF-8", meta.data(), meta.size()));
  EXPECT_EQ("EUC-JP", charset_detect("text/html", meta.data(), meta.size()));
  EXPECT_EQ("Shift_JIS", charset_detect("text/html", "plain", 5));
}

TEST(Charset, ConversionToCp932) {
  struct Case {
    const char *charset;
    std::string in, out;
  } cases[] = {
      // Shift_JIS and its kin pass as they are, even bytes that are no character.
      {"Shift_JIS", "\x82\xa0\xf8\x9f\xff", "\x82\xa0\xf8\x9f\xff"},
      {"windows-31j", "abc", "abc"},
      // UTF-8: characters, the wave dash of JIS, the byte order mark.
      {"UTF-8", "a\xe3\x81\x82", "a\x82\xa0"},
      {"UTF-8", "\xe3\x80\x9c\xef\xbd\x9e", "\x81\x60\x81\x60"},
      {"UTF-8", "\xef\xbb\xbfz", "z"},
      // No CP932 form, or no character at all: the geta mark.
      {"UTF-8", "\xc3\xa9", "\x81\xac"},
      {"UTF-8", "\xf0\xa0\xae\xb7x", "\x81\xacx"},
      {"UTF-8", "a\xffz", "a\x81\xacz"},
      {"UTF-8", "a\xe3\x81", "a\x81\xac"},  // cut off by the end of the page
      // Emoji that are docomo pictographs' standard characters.
      {"UTF-8", "\xe2\x98\x80", "\xf8\x9f"},                     // U+2600 sun
      {"UTF-8", "\xe2\x98\x80\xef\xb8\x8f!", "\xf8\x9f!"},       // with VS16
      {"UTF-8", "\xf0\x9f\x8c\x80", "\xf8\xa4"},                 // U+1F300 typhoon
      {"UTF-8", "1\xe2\x83\xa3", "\xf9\x87"},                    // keycap 1
      {"UTF-8", "1", "1"},                                       // a digit stays one
      {"UTF-8", "\xe2\x83\xa3", "\x81\xac"},                     // a lone keycap mark
      // EUC-JP (with the NEC row CP932 has) and ISO-2022-JP.
      {"EUC-JP", "\xa4\xa2\xad\xa1\xa1\xc1", "\x82\xa0\x87\x40\x81\x60"},
      {"EUC-JP", "a\xa4", "a\x81\xac"},
      {"ISO-2022-JP", "\x1b$B$\"\x1b(Bx", "\x82\xa0x"},
      {"UTF-8", "", ""},
  };
  for (const Case &c : cases) {
    std::string out = "left over";
    EXPECT_EQ(charset_ok, charset_to_cp932(c.charset, c.in.data(), c.in.size(), &out))
        << c.charset << " " << escaped(c.in);
    EXPECT_EQ(escaped(c.out), escaped(out)) << c.charset << " " << escaped(c.in);
  }
}

// Every run of bytes that is no character of the charset is one geta mark,
// and no byte after it is lost: UTF-8 by the longest start of a well-formed
// sequence, ISO-2022-JP's ESC that starts none of its escapes (the shift in
// force goes on after it).  Variation selectors after a pictograph's first
// character, or inside a keycap, keep the pictograph.
TEST(Charset, InvalidBytesAndVariationSelectors) {
  struct Case {
    const char *charset;
    std::string in, out;
  } cases[] = {
      {"UTF-8", "\xe3\x81" "a", "\x81\xac" "a"},              // one cut sequence
      {"UTF-8", "\xf0\x9f\x98" "a", "\x81\xac" "a"},
      {"UTF-8", "\xe3\x81\xe3\x81\x82", "\x81\xac\x82\xa0"},  // cut, then whole
      {"UTF-8", "\xed\xa0\x80z", "\x81\xac\x81\xac\x81\xacz"},  // a surrogate: 3 bytes
      {"UTF-8", "\xc0\xafz", "\x81\xac\x81\xacz"},          // overlong
      {"UTF-8", "\x80\x80", "\x81\xac\x81\xac"},
      {"ISO-2022-JP", "a\x1b" "b", "a\x81\xac" "b"},
      {"ISO-2022-JP", "\x1b", "\x81\xac"},
      {"ISO-2022-JP", "\x1b$B$\"\x1b$\"\x1b(Bx", "\x82\xa0\x81\xac\x82\xa0x"},  // in JIS X 0208
      {"ISO-2022-JP", "a\x1b(Jb\x1b(B", "ab"},
      {"UTF-8", "1\xef\xb8\x8f\xe2\x83\xa3", "\xf9\x87"},          // keycap 1 with VS16
      {"UTF-8", "1\xef\xb8\x8e\xe2\x83\xa3", "\xf9\x87"},          // with VS15
      {"UTF-8", "#\xef\xb8\x8f\xe2\x83\xa3x", "\xf9\x85x"},        // sharp dial
      {"UTF-8", "\xe2\x98\x80\xef\xb8\x8e\xe2\x98\x81", "\xf8\x9f\xf8\xa0"},  // sun VS15 cloud
      {"UTF-8", "1\xef\xb8\x8f", "1"},                           // a digit with VS16 alone
      {"UTF-8", "\xef\xb8\x8f\xe2\x83\xa3", "\x81\xac"},          // no base character
  };
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(charset_ok, charset_to_cp932(c.charset, c.in.data(), c.in.size(), &out))
        << c.charset << " " << escaped(c.in);
    EXPECT_EQ(escaped(c.out), escaped(out)) << c.charset << " " << escaped(c.in);
  }
}

TEST(Charset, UnknownCharsetIsReported) {
  std::string out;
  EXPECT_EQ(charset_unknown_name, charset_to_cp932("x-no-such-charset", "a", 1, &out));
}

// A page longer than the decoder's and encoder's chunks arrives whole.
TEST(Charset, LongPagesArriveWhole) {
  std::string in, expected;
  for (int i = 0; i < 5000; ++i) {
    in += "\xe3\x81\x82\xe2\x98\x80z";  // あ, sun, z
    expected += "\x82\xa0\xf8\x9fz";
  }
  std::string out;
  ASSERT_EQ(charset_ok, charset_to_cp932("UTF-8", in.data(), in.size(), &out));
  EXPECT_EQ(expected.size(), out.size());
  EXPECT_TRUE(expected == out);
}

}  // namespace
