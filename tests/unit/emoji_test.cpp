// SPDX-License-Identifier: Apache-2.0
// Tests of the emoji table: the built-in texts, the mapping from codes to
// entries, the emoji.txt overrides, and the texts reaching the deck.
#include "emoji.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>

#include "conversion.h"
#include "hdmlstruct.h"
#include "writer.h"
#include "pictographs.h"

using namespace tarnwick;

namespace {

// Entries 1 to 166 with their codes, as the characters the table shows
// (UTF-8); the built-in bytes must be their CP932 form.
const struct {
  // The first byte of the pair is the high half and the second the low half. A row's place gives
  // its entry number, which cannot be worked out from the code alone: the codes have gaps, and
  // entry 135 is 0xF9B0 while entry 136 goes back to 0xF991.
  int code;
  const char *text;
} kTable[] = {
    {0xF89F, "晴"},                        // 1
    {0xF8A0, "曇"},                        // 2
    {0xF8A1, "雨"},                        // 3
    {0xF8A2, "雪"},                        // 4
    {0xF8A3, "雷"},                        // 5
    {0xF8A4, "台風"},                      // 6
    {0xF8A5, "霧"},                        // 7
    {0xF8A6, "小雨"},                      // 8
    {0xF8A7, "牡羊座"},                    // 9
    {0xF8A8, "牡牛座"},                    // 10
    {0xF8A9, "双子座"},                    // 11
    {0xF8AA, "蟹座"},                      // 12
    {0xF8AB, "獅子座"},                    // 13
    {0xF8AC, "乙女座"},                    // 14
    {0xF8AD, "天秤座"},                    // 15
    {0xF8AE, "蠍座"},                      // 16
    {0xF8AF, "射手座"},                    // 17
    {0xF8B0, "山羊座"},                    // 18
    {0xF8B1, "水瓶座"},                    // 19
    {0xF8B2, "魚座"},                      // 20
    {0xF8B3, "スポーツ"},                  // 21
    {0xF8B4, "野球"},                      // 22
    {0xF8B5, "ゴルフ"},                    // 23
    {0xF8B6, "テニス"},                    // 24
    {0xF8B7, "サッカー"},                  // 25
    {0xF8B8, "スキー"},                    // 26
    {0xF8B9, "バスケットボール"},          // 27
    {0xF8BA, "モータースポーツ"},          // 28
    {0xF8BB, "ポケットベル"},              // 29
    {0xF8BC, "電車"},                      // 30
    {0xF8BD, "地下鉄"},                    // 31
    {0xF8BE, "新幹線"},                    // 32
    {0xF8BF, "車（セダン）"},              // 33
    {0xF8C0, "車（ＲＶ）"},                // 34
    {0xF8C1, "バス"},                      // 35
    {0xF8C2, "船"},                        // 36
    {0xF8C3, "飛行機"},                    // 37
    {0xF8C4, "家"},                        // 38
    {0xF8C5, "ビル"},                      // 39
    {0xF8C6, "郵便局"},                    // 40
    {0xF8C7, "病院"},                      // 41
    {0xF8C8, "銀行"},                      // 42
    {0xF8C9, "ＡＴＭ"},                    // 43
    {0xF8CA, "ホテル"},                    // 44
    {0xF8CB, "コンビニ"},                  // 45
    {0xF8CC, "ガソリンスタンド"},          // 46
    {0xF8CD, "駐車場"},                    // 47
    {0xF8CE, "信号"},                      // 48
    {0xF8CF, "トイレ"},                    // 49
    {0xF8D0, "レストラン"},                // 50
    {0xF8D1, "喫茶店"},                    // 51
    {0xF8D2, "バー"},                      // 52
    {0xF8D3, "ビール"},                    // 53
    {0xF8D4, "ファーストフード"},          // 54
    {0xF8D5, "ブティック"},                // 55
    {0xF8D6, "美容院"},                    // 56
    {0xF8D7, "カラオケ"},                  // 57
    {0xF8D8, "映画"},                      // 58
    {0xF8D9, "右斜め上"},                  // 59
    {0xF8DA, "遊園地"},                    // 60
    {0xF8DB, "音楽"},                      // 61
    {0xF8DC, "アート"},                    // 62
    {0xF8DD, "演劇"},                      // 63
    {0xF8DE, "イベント"},                  // 64
    {0xF8DF, "チケット"},                  // 65
    {0xF8E0, "喫煙"},                      // 66
    {0xF8E1, "禁煙"},                      // 67
    {0xF8E2, "カメラ"},                    // 68
    {0xF8E3, "カバン"},                    // 69
    {0xF8E4, "本"},                        // 70
    {0xF8E5, "リボン"},                    // 71
    {0xF8E6, "プレゼント"},                // 72
    {0xF8E7, "バースデー"},                // 73
    {0xF8E8, "電話"},                      // 74
    {0xF8E9, "携帯電話"},                  // 75
    {0xF8EA, "メモ"},                      // 76
    {0xF8EB, "ＴＶ"},                      // 77
    {0xF8EC, "ゲーム"},                    // 78
    {0xF8ED, "ＣＤ"},                      // 79
    {0xF8EE, "ハート"},                    // 80
    {0xF8EF, "スペード"},                  // 81
    {0xF8F0, "ダイヤ"},                    // 82
    {0xF8F1, "クラブ"},                    // 83
    {0xF8F2, "目"},                        // 84
    {0xF8F3, "耳"},                        // 85
    {0xF8F4, "手（グー）"},                // 86
    {0xF8F5, "手（チョキ）"},              // 87
    {0xF8F6, "手（パー）"},                // 88
    {0xF8F7, "右斜め下"},                  // 89
    {0xF8F8, "左斜め上"},                  // 90
    {0xF8F9, "足"},                        // 91
    {0xF8FA, "くつ"},                      // 92
    {0xF8FB, "眼鏡"},                      // 93
    {0xF8FC, "車椅子"},                    // 94
    {0xF940, "新月"},                      // 95
    {0xF941, "やや欠け月"},                // 96
    {0xF942, "半月"},                      // 97
    {0xF943, "三日月"},                    // 98
    {0xF944, "満月"},                      // 99
    {0xF945, "犬"},                        // 100
    {0xF946, "猫"},                        // 101
    {0xF947, "リゾート"},                  // 102
    {0xF948, "クリスマス"},                // 103
    {0xF949, "左斜め下"},                  // 104
    {0xF972, "phone to"},                  // 105
    {0xF973, "mail to"},                   // 106
    {0xF974, "fax to"},                    // 107
    {0xF975, "i"},                         // 108
    {0xF976, "(i)"},                       // 109
    {0xF977, "メール"},                    // 110
    {0xF978, "ドコモ提供"},                // 111
    {0xF979, "ドコモポイント"},            // 112
    {0xF97A, "有料"},                      // 113
    {0xF97B, "無料"},                      // 114
    {0xF97C, "ID"},                        // 115
    {0xF97D, "パスワード"},                // 116
    {0xF97E, "次項有"},                    // 117
    {0xF980, "クリア"},                    // 118
    {0xF981, "サーチ（調べる）"},          // 119
    {0xF982, "ＮＥＷ"},                    // 120
    {0xF983, "位置情報"},                  // 121
    {0xF984, "フリーダイヤル"},            // 122
    {0xF985, "シャープダイヤル"},          // 123
    {0xF986, "モバＱ"},                    // 124
    {0xF987, "(1)"},                       // 125
    {0xF988, "(2)"},                       // 126
    {0xF989, "(3)"},                       // 127
    {0xF98A, "(4)"},                       // 128
    {0xF98B, "(5)"},                       // 129
    {0xF98C, "(6)"},                       // 130
    {0xF98D, "(7)"},                       // 131
    {0xF98E, "(8)"},                       // 132
    {0xF98F, "(9)"},                       // 133
    {0xF990, "(0)"},                       // 134
    {0xF9B0, "決定"},                      // 135
    {0xF991, "黒ハート"},                  // 136
    {0xF992, "揺れるハート"},              // 137
    {0xF993, "失恋"},                      // 138
    {0xF994, "ハートたち（複数ハート）"},  // 139
    {0xF995, "わーい（嬉しい顔）"},        // 140
    {0xF996, "ちっ（怒った顔）"},          // 141
    {0xF997, "がく～（落胆した顔）"},      // 142
    {0xF998, "もうやだ～（悲しい顔）"},    // 143
    {0xF999, "ふらふら"},                  // 144
    {0xF99A, "グッド（上向き矢印）"},      // 145
    {0xF99B, "るんるん"},                  // 146
    {0xF99C, "いい気分（温泉）"},          // 147
    {0xF99D, "かわいい"},                  // 148
    {0xF99E, "キスマーク"},                // 149
    {0xF99F, "ぴかぴか（新しい）"},        // 150
    {0xF9A0, "ひらめき"},                  // 151
    {0xF9A1, "むかっ（怒り）"},            // 152
    {0xF9A2, "パンチ"},                    // 153
    {0xF9A3, "爆弾"},                      // 154
    {0xF9A4, "ムード"},                    // 155
    {0xF9A5, "バッド（下向き矢印）"},      // 156
    {0xF9A6, "zzz"},                       // 157
    {0xF9A7, "!"},                         // 158
    {0xF9A8, "!?"},                        // 159
    {0xF9A9, "!!"},                        // 160
    {0xF9AA, "どんっ（衝撃）"},            // 161
    {0xF9AB, "あせあせ（飛び散る汗）"},    // 162
    {0xF9AC, "たらーっ（汗）"},            // 163
    {0xF9AD, "ダッシュ（走り出すさま）"},  // 164
    {0xF9AE, "ー"},                        // 165
    {0xF9AF, "ー"},                        // 166
};

// Returns utf8 converted to CP932 by the system's iconv.
std::string Cp932(const std::string &utf8) {
  // iconv_open takes the target encoding first and the source second.
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // The function returns a string, so a fatal ASSERT, which needs a void function, cannot be
    // used here. The failure is recorded and the caller's comparison goes on with an empty text.
    ADD_FAILURE() << "iconv cannot convert to CP932";
    return "";
  }
  // iconv wants a pointer to non-const input, hence the copy. An empty string works as well:
  // &in[0] is then its terminator, no input is left and the result is empty.
  std::string in = utf8;
  // Ample for the table: a CP932 character takes at most two bytes, so the 12 characters of entry
  // 139 need 24. A text that did not fit would make iconv return -1 and fail the check below.
  char out[256];
  char *inp = &in[0], *outp = out;
  size_t inleft = in.size(), outleft = sizeof out;
  size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  EXPECT_NE(rc, static_cast<size_t>(-1)) << utf8;
  // iconv moves outp past the last byte written and adds no terminator, so the length has to come
  // from the distance between the pointers.
  return std::string(out, outp - out);
}

TEST(EmojiTable, BuiltInTextsAreCp932OfTheTable) {
  // The loop's bound comes from sizeof_emoji_table while it reads kTable[i - 1], so a kTable that
  // is too short would be read past its end. The two must grow together: 166 rows here go with 167
  // entries there, entry 0 included.
  ASSERT_EQ(sizeof kTable / sizeof kTable[0], 166u);
  // Entry 0 stands for no pictograph: emoji_index gives 0 for a code without an entry, and an
  // empty text then adds nothing.
  EXPECT_STREQ(default_emoji_table[0], "");
  for (int i = 1; i < sizeof_emoji_table; ++i) {
    EXPECT_EQ(default_emoji_table[i], Cp932(kTable[i - 1].text)) << i;
  }
  // The full-width tilde is the Windows byte pair.
  EXPECT_NE(std::string(default_emoji_table[142]).find("\x81\x60"), std::string::npos);
  // This check and the one above compare fixed bytes and do not go through iconv, so they hold
  // even where the system's converter treats the tilde in its own way.
  EXPECT_NE(std::string(default_emoji_table[143]).find("\x81\x60"), std::string::npos);
}

TEST(EmojiTable, EachEntryHasExactlyOneCode) {
  for (int i = 1; i < sizeof_emoji_table; ++i) {
    // The code is split into its two bytes: 0xF8A0 becomes 0xF8 and 0xA0 and must give 2.
    EXPECT_EQ(emoji_index(kTable[i - 1].code >> 8, kTable[i - 1].code & 0xFF), i);
  }
  // Counts how many codes lead to each entry. The index is used unchecked, so emoji_index must
  // stay within 0 to sizeof_emoji_table - 1 for every pair tried.
  int codes[sizeof_emoji_table] = {};
  for (int hi = 0xF8; hi <= 0xF9; ++hi) {
    // The loops try 2 times 189, or 378 pairs. With 166 of them taken by one entry each, the other
    // 212 must fall on entry 0, which the check below leaves out.
    for (int lo = 0x40; lo <= 0xFC; ++lo) ++codes[emoji_index(hi, lo)];
  }
  for (int i = 1; i < sizeof_emoji_table; ++i) EXPECT_EQ(codes[i], 1) << i;
}

// Runs each test in an empty temporary directory, where it may write
// emoji.txt.
class EmojiFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The starting directory is saved before chdir, as TearDown needs it to get back. After a
    // fatal failure in SetUp the test body is skipped, but TearDown still runs.
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tarnwick-emoji-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(chdir(dir), 0);
  }
  // The order matters. emoji.txt is a relative name, so it has to go while the process is still in
  // the temporary directory, and rmdir removes only an empty directory, so it comes last, by the
  // full path kept in dir_.
  void TearDown() override {
    free_hdmlstruct(cv_);
    sink_to_stream(cv_, stdout);
    free_emoji_table(cv_);
    remove("emoji.txt");
    EXPECT_EQ(chdir(cwd_), 0);
    rmdir(dir_.c_str());
  }
  void WriteFile(const std::string &content) {
    // Opening with "wb" empties the file first, so each call replaces the earlier content, and
    // binary mode keeps the \r\n of the test lines as written.
    FILE *fp = fopen("emoji.txt", "wb");
    ASSERT_NE(fp, nullptr);
    fwrite(content.data(), 1, content.size(), fp);
    fclose(fp);
  }
  // The bytes the writer gives for str in a fresh deck.
  std::string Write(const char *str) {
    std::string out;
    init_hdmlstruct(cv_);
    free_emoji_table(cv_);  // a new deck reads emoji.txt again
    sink_to_memory(cv_, &out);
    print_str(cv_, str, 0);
    // The sink was given the address of out, a local string, so it is turned back to stdout before
    // that string goes out of reach. The emoji table stays loaded after the return, which
    // WriterUsesFileTexts relies on.
    sink_to_stream(cv_, stdout);
    return out;
  }
  char cwd_[4096];
  std::string dir_;
  conversion cv_;
};

TEST_F(EmojiFile, WriterUsesBuiltInTexts) {
  // The codes expected to give nothing lie at the edges of the gaps in kTable: 0xF89E just before
  // the first code, 0xF94A just after 0xF949, 0xF971 just before 0xF972, and 0xF97F between 0xF97E
  // and 0xF980. The last four codes are not in kTable at all, yet they have a text.
  const std::pair<const char *, const char *> kCases[] = {
      {"\xf8\x9f", "晴"},
      {"\xf8\xfc", "車椅子"},
      {"\xf9\x40", "新月"},
      {"\xf9\x90", "(0)"},
      {"\xf9\xb0", "決定"},
      {"\xf9\x91", "黒ハート"},
      {"\xf9\xaf", "ー"},
      {"\xf8\x40", ""},
      {"\xf8\x9e", ""},
      {"\xf9\x4a", ""},
      {"\xf9\x71", ""},
      {"\xf9\x7f", ""},
      // Added and extended pictographs: docomo's name or a shorter text.
      {"\xf9\xb1", "iアプリ"},
      {"\xf9\x52", "ペン"},
      {"\xf9\xd6", "(C)"},
      {"\xf9\xdb", "(R)"},
  };
  for (const auto &c : kCases) {
    std::string code = c.first;
    // The letters on both sides show that exactly the two bytes of the code are replaced: a code
    // without a text must give "ab", with neither neighbour swallowed.
    EXPECT_EQ(Write(("a" + code + "b").c_str()), "a" + Cp932(c.second) + "b") << c.second;
  }
}

TEST_F(EmojiFile, FileLines) {
  // With "2 " in front the first piece is exactly 2047 bytes, so the "3 x" behind it arrives as a
  // piece of its own and is read as a new line that sets entry 3.
  const std::string kLong(2045, 'b');
  // A number counts only if a blank follows it: "12 " empties entry 12, while "12" and "12abc"
  // change nothing. Blanks before the number and between number and text are dropped, those after
  // the text are kept. Numbers outside 1 to 166 are ignored, also one too large for a 64-bit
  // integer, which must not wrap round into the range.
  const struct {
    const char *name;
    std::string file;
    std::map<int, std::string> changed;  // every other entry stays built in
  } kCases[] = {
      {"number_blank_text", "1 Sunny\n", {{1, "Sunny"}}},
      {"ignored_lines", "0 x\n167 x\n12\n12abc\n# word\nabc 3 x\n99999999999999999999 x\n", {}},
      {"blanks_around", "  12\tabc  \n", {{12, "abc  "}}},
      {"empty_text", "12 \n", {{12, ""}}},
      {"leading_zeros", "007 x\n", {{7, "x"}}},
      {"later_line_wins", "5 a\n5 b\n", {{5, "b"}}},
      {"crlf", "1 Sunny\r\n2 x\r\n\r\n", {{1, "Sunny"}, {2, "x"}}},
      {"no_final_line_end", "3 rain", {{3, "rain"}}},
      {"leading_cr", "\r 4 snow\n", {{4, "snow"}}},
      {"cr_as_separator", "6\rx\n", {{6, "x"}}},
      {"taken_byte_for_byte", "9 a$b&c\x82\xa0\n", {{9, "a$b&c\x82\xa0"}}},
      // A line of 2048 bytes or more arrives in pieces of 2047.
      {"long_line", "2 " + kLong + "3 x\n", {{2, kLong}, {3, "x"}}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file);
    // The table is not freed between the cases, so each one also depends on set_emoji_table
    // dropping the texts of the case before.
    set_emoji_table(cv_);
    for (int i = 0; i < sizeof_emoji_table; ++i) {
      auto it = c.changed.find(i);
      // Because one branch is a std::string, the conditional is one too and the contents are
      // compared. Entry 0 is included, so the line "0 x" must leave it alone.
      EXPECT_EQ(cv_.emoji.table[i], it != c.changed.end() ? it->second : default_emoji_table[i]) << i;
    }
  }
}

TEST_F(EmojiFile, MissingFileAndRebuilds) {
  set_emoji_table(cv_);
  for (int i = 0; i < sizeof_emoji_table; ++i) {
    // Both sides are C strings here, so EXPECT_EQ compares addresses: an entry that no file
    // changes must point at the built-in text itself, not at a copy.
    EXPECT_EQ(cv_.emoji.table[i], default_emoji_table[i]) << i;
  }
  WriteFile("1 a\n");
  set_emoji_table(cv_);
  WriteFile("2 b\n");
  set_emoji_table(cv_);  // starts again from the built-in texts
  EXPECT_EQ(cv_.emoji.table[1], default_emoji_table[1]);
  // This text comes from the file, so its address is not known beforehand and the contents are
  // compared instead.
  EXPECT_STREQ(cv_.emoji.table[2], "b");
  free_emoji_table(cv_);
  // Freeing puts the built-in pointers back, so the table can still be read afterwards.
  EXPECT_EQ(cv_.emoji.table[2], default_emoji_table[2]);
}

// Verify a file text reaches the deck unescaped, and that the table is read
// once per deck.
TEST_F(EmojiFile, WriterUsesFileTexts) {
  WriteFile("1 $&\n");
  // $ and & come out just as the file has them, and the second code, which the file does not name,
  // keeps its built-in text.
  EXPECT_EQ(Write("\xf8\x9f|\xf8\xa0"), "$&|" + Cp932("曇"));
  std::string out;
  // Only the sink is changed here. Without free_emoji_table this still counts as the same deck, so
  // the print below must give the old "$&" although the file has been rewritten. The next Write
  // frees the table and therefore finds "later".
  sink_to_memory(cv_, &out);
  WriteFile("1 later\n");
  print_str(cv_, "\xf8\x9f", 0);
  EXPECT_EQ(out, "$&");
  EXPECT_EQ(Write("\xf8\x9f"), "later");
}

}  // namespace

// The pictograph table: sorted, every code found, and the codes between its
// entries (and around them) name none.
TEST(Pictographs, TableIsSortedAndLookupFindsEveryCode) {
  for (int i = 0; i < sizeof_pictograph_table; i++) {
    const pictograph &p = pictograph_table[i];
    // The strict comparison rules out a code listed twice as well as a wrong order.
    if (i > 0) EXPECT_LT(pictograph_table[i - 1].code, p.code);
    // Addresses are compared, so the lookup must return this very row of the table and not merely
    // one with equal contents.
    EXPECT_EQ(&p, find_pictograph(p.code >> 8, p.code & 0xFF)) << std::hex << p.code;
  }
  EXPECT_EQ(nullptr, find_pictograph(0xF8, 0x9E));
  EXPECT_EQ(nullptr, find_pictograph(0xF9, 0xFD));
  // 0xF8FC is the last code used with 0xF8 and the next one is 0xF940, so this pair falls in the
  // gap between them.
  EXPECT_EQ(nullptr, find_pictograph(0xF8, 0xFD));
  const pictograph *sun = find_pictograph(0xF8, 0x9F);
  // The fields below are read through the pointer, so a failed lookup has to end the test here
  // rather than crash the run.
  ASSERT_NE(nullptr, sun);
  EXPECT_EQ(1, sun->number);
  EXPECT_EQ(44, sun->icon[0]);
  EXPECT_EQ(0x2600u, sun->unicode[0]);
  EXPECT_TRUE(sun->on_every_handset);
  const pictograph *sweat = find_pictograph(0xF9, 0xC7);  // extended 23: a pair of icons
  ASSERT_NE(nullptr, sweat);
  EXPECT_EQ(pictograph_extended, sweat->group);
  // Numbers start again in each group: basic 23 is 0xF8B5, extended 23 is 0xF9C7. A number
  // identifies a pictograph only together with its group.
  EXPECT_EQ(23, sweat->number);
  EXPECT_EQ(au_best_fit, sweat->match);
  EXPECT_EQ(257, sweat->icon[0]);
  EXPECT_EQ(330, sweat->icon[1]);
}

// The emoji table's entries are the basic pictographs' numbers: the codes
// that emoji_index maps are the pictograph table's basic ones, and their
// numbers are the entries.
TEST(Pictographs, BasicNumbersAreTheEmojiEntries) {
  int basic = 0;
  for (const pictograph &p : pictograph_table) {
    const int index = emoji_index(p.code >> 8, p.code & 0xFF);
    if (p.group == pictograph_basic) {
      ++basic;
      EXPECT_EQ(p.number, index) << std::hex << p.code;
    } else {
      // A pictograph outside the basic group has no entry in the emoji table, so an emoji.txt line
      // cannot reach it by number.
      EXPECT_EQ(0, index) << std::hex << p.code;
    }
  }
  // The loop sees only the rows that exist, so a missing basic row would pass unnoticed without
  // this count. Entry 0 is not a pictograph, hence the minus one: 166.
  EXPECT_EQ(sizeof_emoji_table - 1, basic);
}
