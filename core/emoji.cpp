// The emoji table: the built-in replacement text of every emoji code, and the
// overrides that ./emoji.txt may give.
#include "emoji.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <errno.h>

#include "conversion.h"

namespace tarnwick {

// Texts in CP932 (the Windows form of Shift_JIS), one per table entry; each
// comment gives the entry, its emoji code and the text.
const char *const default_emoji_table[sizeof_emoji_table] = {
    "",                                  // 0: every code without an entry of its own writes nothing
    "\x90\xb0",                          // 1 F89F 晴
    "\x93\xdc",                          // 2 F8A0 曇
    "\x89\x4a",                          // 3 F8A1 雨
    "\x90\xe1",                          // 4 F8A2 雪
    "\x97\x8b",                          // 5 F8A3 雷
    "\x91\xe4\x95\x97",                  // 6 F8A4 台風
    "\x96\xb6",                          // 7 F8A5 霧
    "\x8f\xac\x89\x4a",                  // 8 F8A6 小雨
    "\x89\xb2\x97\x72\x8d\xc0",          // 9 F8A7 牡羊座
    "\x89\xb2\x8b\x8d\x8d\xc0",          // 10 F8A8 牡牛座
    "\x91\x6f\x8e\x71\x8d\xc0",          // 11 F8A9 双子座
    "\x8a\x49\x8d\xc0",                  // 12 F8AA 蟹座
    "\x8e\x82\x8e\x71\x8d\xc0",          // 13 F8AB 獅子座
    "\x89\xb3\x8f\x97\x8d\xc0",          // 14 F8AC 乙女座
    "\x93\x56\x94\x89\x8d\xc0",          // 15 F8AD 天秤座
    "\xe5\xb6\x8d\xc0",                  // 16 F8AE 蠍座
    "\x8e\xcb\x8e\xe8\x8d\xc0",          // 17 F8AF 射手座
    "\x8e\x52\x97\x72\x8d\xc0",          // 18 F8B0 山羊座
    "\x90\x85\x95\x72\x8d\xc0",          // 19 F8B1 水瓶座
    "\x8b\x9b\x8d\xc0",                  // 20 F8B2 魚座
    "\x83\x58\x83\x7c\x81\x5b\x83\x63",  // 21 F8B3 スポーツ
    "\x96\xec\x8b\x85",                  // 22 F8B4 野球
    "\x83\x53\x83\x8b\x83\x74",          // 23 F8B5 ゴルフ
    "\x83\x65\x83\x6a\x83\x58",          // 24 F8B6 テニス
    "\x83\x54\x83\x62\x83\x4a\x81\x5b",  // 25 F8B7 サッカー
    "\x83\x58\x83\x4c\x81\x5b",          // 26 F8B8 スキー
    // 27 F8B9 バスケットボール
    "\x83\x6f\x83\x58\x83\x50\x83\x62\x83\x67\x83\x7b\x81\x5b\x83\x8b",
    // 28 F8BA モータースポーツ
    "\x83\x82\x81\x5b\x83\x5e\x81\x5b\x83\x58\x83\x7c\x81\x5b\x83\x63",
    "\x83\x7c\x83\x50\x83\x62\x83\x67\x83\x78\x83\x8b",  // 29 F8BB ポケットベル
    "\x93\x64\x8e\xd4",                                  // 30 F8BC 電車
    "\x92\x6e\x89\xba\x93\x53",                          // 31 F8BD 地下鉄
    "\x90\x56\x8a\xb2\x90\xfc",                          // 32 F8BE 新幹線
    "\x8e\xd4\x81\x69\x83\x5a\x83\x5f\x83\x93\x81\x6a",  // 33 F8BF 車（セダン）
    "\x8e\xd4\x81\x69\x82\x71\x82\x75\x81\x6a",          // 34 F8C0 車（ＲＶ）
    "\x83\x6f\x83\x58",                                  // 35 F8C1 バス
    "\x91\x44",                                          // 36 F8C2 船
    "\x94\xf2\x8d\x73\x8b\x40",                          // 37 F8C3 飛行機
    "\x89\xc6",                                          // 38 F8C4 家
    "\x83\x72\x83\x8b",                                  // 39 F8C5 ビル
    "\x97\x58\x95\xd6\x8b\xc7",                          // 40 F8C6 郵便局
    "\x95\x61\x89\x40",                                  // 41 F8C7 病院
    "\x8b\xe2\x8d\x73",                                  // 42 F8C8 銀行
    "\x82\x60\x82\x73\x82\x6c",                          // 43 F8C9 ＡＴＭ
    "\x83\x7a\x83\x65\x83\x8b",                          // 44 F8CA ホテル
    "\x83\x52\x83\x93\x83\x72\x83\x6a",                  // 45 F8CB コンビニ
    // 46 F8CC ガソリンスタンド
    "\x83\x4b\x83\x5c\x83\x8a\x83\x93\x83\x58\x83\x5e\x83\x93\x83\x68",
    "\x92\x93\x8e\xd4\x8f\xea",                  // 47 F8CD 駐車場
    "\x90\x4d\x8d\x86",                          // 48 F8CE 信号
    "\x83\x67\x83\x43\x83\x8c",                  // 49 F8CF トイレ
    "\x83\x8c\x83\x58\x83\x67\x83\x89\x83\x93",  // 50 F8D0 レストラン
    "\x8b\x69\x92\x83\x93\x58",                  // 51 F8D1 喫茶店
    "\x83\x6f\x81\x5b",                          // 52 F8D2 バー
    "\x83\x72\x81\x5b\x83\x8b",                  // 53 F8D3 ビール
    // 54 F8D4 ファーストフード
    "\x83\x74\x83\x40\x81\x5b\x83\x58\x83\x67\x83\x74\x81\x5b\x83\x68",
    "\x83\x75\x83\x65\x83\x42\x83\x62\x83\x4e",          // 55 F8D5 ブティック
    "\x94\xfc\x97\x65\x89\x40",                          // 56 F8D6 美容院
    "\x83\x4a\x83\x89\x83\x49\x83\x50",                  // 57 F8D7 カラオケ
    "\x89\x66\x89\xe6",                                  // 58 F8D8 映画
    "\x89\x45\x8e\xce\x82\xdf\x8f\xe3",                  // 59 F8D9 右斜め上
    "\x97\x56\x89\x80\x92\x6e",                          // 60 F8DA 遊園地
    "\x89\xb9\x8a\x79",                                  // 61 F8DB 音楽
    "\x83\x41\x81\x5b\x83\x67",                          // 62 F8DC アート
    "\x89\x89\x8c\x80",                                  // 63 F8DD 演劇
    "\x83\x43\x83\x78\x83\x93\x83\x67",                  // 64 F8DE イベント
    "\x83\x60\x83\x50\x83\x62\x83\x67",                  // 65 F8DF チケット
    "\x8b\x69\x89\x8c",                                  // 66 F8E0 喫煙
    "\x8b\xd6\x89\x8c",                                  // 67 F8E1 禁煙
    "\x83\x4a\x83\x81\x83\x89",                          // 68 F8E2 カメラ
    "\x83\x4a\x83\x6f\x83\x93",                          // 69 F8E3 カバン
    "\x96\x7b",                                          // 70 F8E4 本
    "\x83\x8a\x83\x7b\x83\x93",                          // 71 F8E5 リボン
    "\x83\x76\x83\x8c\x83\x5b\x83\x93\x83\x67",          // 72 F8E6 プレゼント
    "\x83\x6f\x81\x5b\x83\x58\x83\x66\x81\x5b",          // 73 F8E7 バースデー
    "\x93\x64\x98\x62",                                  // 74 F8E8 電話
    "\x8c\x67\x91\xd1\x93\x64\x98\x62",                  // 75 F8E9 携帯電話
    "\x83\x81\x83\x82",                                  // 76 F8EA メモ
    "\x82\x73\x82\x75",                                  // 77 F8EB ＴＶ
    "\x83\x51\x81\x5b\x83\x80",                          // 78 F8EC ゲーム
    "\x82\x62\x82\x63",                                  // 79 F8ED ＣＤ
    "\x83\x6e\x81\x5b\x83\x67",                          // 80 F8EE ハート
    "\x83\x58\x83\x79\x81\x5b\x83\x68",                  // 81 F8EF スペード
    "\x83\x5f\x83\x43\x83\x84",                          // 82 F8F0 ダイヤ
    "\x83\x4e\x83\x89\x83\x75",                          // 83 F8F1 クラブ
    "\x96\xda",                                          // 84 F8F2 目
    "\x8e\xa8",                                          // 85 F8F3 耳
    "\x8e\xe8\x81\x69\x83\x4f\x81\x5b\x81\x6a",          // 86 F8F4 手（グー）
    "\x8e\xe8\x81\x69\x83\x60\x83\x87\x83\x4c\x81\x6a",  // 87 F8F5 手（チョキ）
    "\x8e\xe8\x81\x69\x83\x70\x81\x5b\x81\x6a",          // 88 F8F6 手（パー）
    "\x89\x45\x8e\xce\x82\xdf\x89\xba",                  // 89 F8F7 右斜め下
    "\x8d\xb6\x8e\xce\x82\xdf\x8f\xe3",                  // 90 F8F8 左斜め上
    "\x91\xab",                                          // 91 F8F9 足
    "\x82\xad\x82\xc2",                                  // 92 F8FA くつ
    "\x8a\xe1\x8b\xbe",                                  // 93 F8FB 眼鏡
    "\x8e\xd4\x88\xd6\x8e\x71",                          // 94 F8FC 車椅子
    "\x90\x56\x8c\x8e",                                  // 95 F940 新月
    "\x82\xe2\x82\xe2\x8c\x87\x82\xaf\x8c\x8e",          // 96 F941 やや欠け月
    "\x94\xbc\x8c\x8e",                                  // 97 F942 半月
    "\x8e\x4f\x93\xfa\x8c\x8e",                          // 98 F943 三日月
    "\x96\x9e\x8c\x8e",                                  // 99 F944 満月
    "\x8c\xa2",                                          // 100 F945 犬
    "\x94\x4c",                                          // 101 F946 猫
    "\x83\x8a\x83\x5d\x81\x5b\x83\x67",                  // 102 F947 リゾート
    "\x83\x4e\x83\x8a\x83\x58\x83\x7d\x83\x58",          // 103 F948 クリスマス
    "\x8d\xb6\x8e\xce\x82\xdf\x89\xba",                  // 104 F949 左斜め下
    "phone to",                                          // 105 F972 phone to
    "mail to",                                           // 106 F973 mail to
    "fax to",                                            // 107 F974 fax to
    "i",                                                 // 108 F975 i
    "(i)",                                               // 109 F976 (i)
    "\x83\x81\x81\x5b\x83\x8b",                          // 110 F977 メール
    "\x83\x68\x83\x52\x83\x82\x92\xf1\x8b\x9f",          // 111 F978 ドコモ提供
    // 112 F979 ドコモポイント
    "\x83\x68\x83\x52\x83\x82\x83\x7c\x83\x43\x83\x93\x83\x67",
    "\x97\x4c\x97\xbf",                          // 113 F97A 有料
    "\x96\xb3\x97\xbf",                          // 114 F97B 無料
    "ID",                                        // 115 F97C ID
    "\x83\x70\x83\x58\x83\x8f\x81\x5b\x83\x68",  // 116 F97D パスワード
    "\x8e\x9f\x8d\x80\x97\x4c",                  // 117 F97E 次項有
    "\x83\x4e\x83\x8a\x83\x41",                  // 118 F980 クリア
    // 119 F981 サーチ（調べる）
    "\x83\x54\x81\x5b\x83\x60\x81\x69\x92\xb2\x82\xd7\x82\xe9\x81\x6a",
    "\x82\x6d\x82\x64\x82\x76",          // 120 F982 ＮＥＷ
    "\x88\xca\x92\x75\x8f\xee\x95\xf1",  // 121 F983 位置情報
    // 122 F984 フリーダイヤル
    "\x83\x74\x83\x8a\x81\x5b\x83\x5f\x83\x43\x83\x84\x83\x8b",
    // 123 F985 シャープダイヤル
    "\x83\x56\x83\x83\x81\x5b\x83\x76\x83\x5f\x83\x43\x83\x84\x83\x8b",
    "\x83\x82\x83\x6f\x82\x70",                          // 124 F986 モバＱ
    "(1)",                                               // 125 F987 (1)
    "(2)",                                               // 126 F988 (2)
    "(3)",                                               // 127 F989 (3)
    "(4)",                                               // 128 F98A (4)
    "(5)",                                               // 129 F98B (5)
    "(6)",                                               // 130 F98C (6)
    "(7)",                                               // 131 F98D (7)
    "(8)",                                               // 132 F98E (8)
    "(9)",                                               // 133 F98F (9)
    "(0)",                                               // 134 F990 (0)
    "\x8c\x88\x92\xe8",                                  // 135 F9B0 決定
    "\x8d\x95\x83\x6e\x81\x5b\x83\x67",                  // 136 F991 黒ハート
    "\x97\x68\x82\xea\x82\xe9\x83\x6e\x81\x5b\x83\x67",  // 137 F992 揺れるハート
    "\x8e\xb8\x97\xf6",                                  // 138 F993 失恋
    // 139 F994 ハートたち（複数ハート）
    "\x83\x6e\x81\x5b\x83\x67\x82\xbd\x82\xbf\x81\x69\x95\xa1\x90\x94"
    "\x83\x6e\x81\x5b\x83\x67\x81\x6a",
    // 140 F995 わーい（嬉しい顔）
    "\x82\xed\x81\x5b\x82\xa2\x81\x69\x8a\xf0\x82\xb5\x82\xa2\x8a\xe7"
    "\x81\x6a",
    // 141 F996 ちっ（怒った顔）
    "\x82\xbf\x82\xc1\x81\x69\x93\x7b\x82\xc1\x82\xbd\x8a\xe7\x81\x6a",
    // 142 F997 がく～（落胆した顔）
    "\x82\xaa\x82\xad\x81\x60\x81\x69\x97\x8e\x92\x5f\x82\xb5\x82\xbd"
    "\x8a\xe7\x81\x6a",
    // 143 F998 もうやだ～（悲しい顔）
    "\x82\xe0\x82\xa4\x82\xe2\x82\xbe\x81\x60\x81\x69\x94\xdf\x82\xb5"
    "\x82\xa2\x8a\xe7\x81\x6a",
    "\x82\xd3\x82\xe7\x82\xd3\x82\xe7",  // 144 F999 ふらふら
    // 145 F99A グッド（上向き矢印）
    "\x83\x4f\x83\x62\x83\x68\x81\x69\x8f\xe3\x8c\xfc\x82\xab\x96\xee"
    "\x88\xf3\x81\x6a",
    "\x82\xe9\x82\xf1\x82\xe9\x82\xf1",  // 146 F99B るんるん
    // 147 F99C いい気分（温泉）
    "\x82\xa2\x82\xa2\x8b\x43\x95\xaa\x81\x69\x89\xb7\x90\xf2\x81\x6a",
    "\x82\xa9\x82\xed\x82\xa2\x82\xa2",          // 148 F99D かわいい
    "\x83\x4c\x83\x58\x83\x7d\x81\x5b\x83\x4e",  // 149 F99E キスマーク
    // 150 F99F ぴかぴか（新しい）
    "\x82\xd2\x82\xa9\x82\xd2\x82\xa9\x81\x69\x90\x56\x82\xb5\x82\xa2"
    "\x81\x6a",
    "\x82\xd0\x82\xe7\x82\xdf\x82\xab",  // 151 F9A0 ひらめき
    // 152 F9A1 むかっ（怒り）
    "\x82\xde\x82\xa9\x82\xc1\x81\x69\x93\x7b\x82\xe8\x81\x6a",
    "\x83\x70\x83\x93\x83\x60",  // 153 F9A2 パンチ
    "\x94\x9a\x92\x65",          // 154 F9A3 爆弾
    "\x83\x80\x81\x5b\x83\x68",  // 155 F9A4 ムード
    // 156 F9A5 バッド（下向き矢印）
    "\x83\x6f\x83\x62\x83\x68\x81\x69\x89\xba\x8c\xfc\x82\xab\x96\xee"
    "\x88\xf3\x81\x6a",
    "zzz",  // 157 F9A6 zzz
    "!",    // 158 F9A7 !
    "!?",   // 159 F9A8 !?
    "!!",   // 160 F9A9 !!
    // 161 F9AA どんっ（衝撃）
    "\x82\xc7\x82\xf1\x82\xc1\x81\x69\x8f\xd5\x8c\x82\x81\x6a",
    // 162 F9AB あせあせ（飛び散る汗）
    "\x82\xa0\x82\xb9\x82\xa0\x82\xb9\x81\x69\x94\xf2\x82\xd1\x8e\x55"
    "\x82\xe9\x8a\xbe\x81\x6a",
    // 163 F9AC たらーっ（汗）
    "\x82\xbd\x82\xe7\x81\x5b\x82\xc1\x81\x69\x8a\xbe\x81\x6a",
    // 164 F9AD ダッシュ（走り出すさま）
    "\x83\x5f\x83\x62\x83\x56\x83\x85\x81\x69\x91\x96\x82\xe8\x8f\x6f"
    "\x82\xb7\x82\xb3\x82\xdc\x81\x6a",
    "\x81\x5b",  // 165 F9AE ー
    "\x81\x5b",  // 166 F9AF ー
};

namespace {

// Returns true for the bytes that may stand between the number and the text
// of an emoji.txt line, and before the number.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Applies one line of an emoji file to texts: "<number> <text>" sets entry
// number to a copy of text; any other line is ignored.
void apply_line(char *line, char **texts) {
  size_t len = strlen(line);
  while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) {
    line[--len] = '\0';
  }
  const char *p = line;
  while (is_separator(*p)) ++p;
  if (*p < '0' || *p > '9') return;
  int number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Any number past the table stays past it, however many digits follow.
    if (number < sizeof_emoji_table) number = number * 10 + (*p - '0');
  }
  if (number < 1 || number >= sizeof_emoji_table) return;
  if (!is_separator(*p)) return;
  while (is_separator(*p)) ++p;
  char *text = checked_strdup(p);
  free(texts[number]);
  texts[number] = text;
}

void free_texts(char **texts) {
  for (int i = 0; i < sizeof_emoji_table; ++i) {
    free(texts[i]);
    texts[i] = nullptr;
  }
}

}  // namespace

int read_emoji_file(const char *path, char **texts) {
  FILE *fp = fopen(path, "r");
  if (fp == NULL) {
    if (errno == ENOMEM) throw out_of_memory();
    return -1;
  }
  // Longer lines arrive in pieces of 2047 bytes, each applied as a line.
  char line[2048];
  try {
    while (fgets(line, sizeof line, fp) != NULL) apply_line(line, texts);
  } catch (...) {
    fclose(fp);
    throw;
  }
  int failed = ferror(fp);
  fclose(fp);
  return failed ? -1 : 0;
}

int set_emoji_table(conversion &cv) {
  emoji_state &e = cv.emoji;
  free_emoji_table(cv);
  for (int i = 0; i < sizeof_emoji_table; ++i) {
    if (e.fixed[i]) e.table[i] = e.fixed[i];
  }
  if (!e.read_working_dir) return 0;
  read_emoji_file("emoji.txt", e.read);
  for (int i = 0; i < sizeof_emoji_table; ++i) {
    if (e.read[i]) e.table[i] = e.read[i];
  }
  return 0;
}

int emoji_index(unsigned char hi, unsigned char lo) {
  if (!is_trail_byte(lo)) return 0;
  if (hi == 0xF8) return lo >= 0x9F ? lo - 0x9E : 0;
  if (hi != 0xF9) return 0;
  if (lo <= 0x49) return lo + 0x1F;
  if (lo >= 0x72 && lo <= 0x7E) return lo - 9;
  if (lo >= 0x80 && lo <= 0x90) return lo - 10;
  // F9B0 comes before F991..F9AF in the table.
  if (lo == 0xB0) return 135;
  if (lo >= 0x91 && lo <= 0xAF) return lo - 9;
  return 0;
}

void free_emoji_table(conversion &cv) {
  emoji_state &e = cv.emoji;
  free_texts(e.read);
  for (int i = 0; i < sizeof_emoji_table; ++i) e.table[i] = default_emoji_table[i];
  e.ready = false;
}

void free_fixed_emoji_texts(conversion &cv) { free_texts(cv.emoji.fixed); }

}  // namespace tarnwick
