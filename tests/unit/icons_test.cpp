// SPDX-License-Identifier: Apache-2.0
// Pictographs in text mode and in icon mode: every docomo code, raw and as a
// decimal reference, in the display card's text, the title, a choice item's
// label, a text area and an attribute; emoji.txt in both modes; the console
// option.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>

#include <string>
#include <vector>

#include "emoji.h"
#include "pictographs.h"
#include "run_util.h"
#include "strinput.h"

using namespace tarnwick;

namespace {

const std::string kHead = "<HDML version=3.0 markable=TRUE TTL=0>\r\n";

// Converts page through a converter object in the given pictograph mode,
// with the emoji texts of emoji_file (nullptr: the built-in ones).
std::string convert(const std::string &page, int mode, const char *emoji_file = nullptr) {
  tarnwick_options options;
  tarnwick_options_init(&options);
  options.pictographs = mode;
  options.emoji_file = emoji_file;
  tarnwick_converter *cv = tarnwick_converter_new(&options);
  if (cv == nullptr) return "<no converter>";
  char *deck = nullptr;
  size_t len = 0;
  int rc = tarnwick_convert(cv, page.data(), page.size(), &deck, &len);
  std::string out = rc == 0 && deck ? std::string(deck, len) : "<no deck>";
  tarnwick_free_deck(deck);
  tarnwick_converter_free(cv);
  return out;
}

// The bytes of deck between the first `from` and the next `to` after it;
// "<missing>" when either is absent.
std::string between(const std::string &deck, const std::string &from, const std::string &to) {
  size_t at = deck.find(from);
  if (at == std::string::npos) return "<missing>";
  at += from.size();
  size_t end = deck.find(to, at);
  if (end == std::string::npos) return "<missing>";
  return deck.substr(at, end - at);
}

std::string code_bytes(const pictograph &p) {
  return std::string{static_cast<char>(p.code >> 8), static_cast<char>(p.code & 0xFF)};
}

std::string reference(const pictograph &p) { return "&#" + std::to_string(p.code) + ";"; }

// The code's two bytes as a URL escapes them: the first byte always, the
// second unless it is ASCII (0x40..0x7E); for a form value also when the
// second byte is one that never stands raw in a URL, such as [ \ ] ^ ` { | }.
std::string url_escaped(const pictograph &p, bool form_value = false) {
  char buf[8];
  const int lo = p.code & 0xFF;
  const bool raw = lo < 0x7F && !(form_value && !isalnum(lo) && !strchr("!()*,-./:=?@_~", lo));
  if (raw) {
    snprintf(buf, sizeof buf, "%%%02X%c", p.code >> 8, lo);
  } else {
    snprintf(buf, sizeof buf, "%%%02X%%%02X", p.code >> 8, lo);
  }
  return buf;
}

// What a code writes where a tag cannot stand: its built-in emoji text, or
// for a code the emoji table has no entry for, nothing in text mode and
// docomo's name in icon mode.
std::string text_of(const pictograph &p, bool icons) {
  int index = emoji_index(p.code >> 8, p.code & 0xFF);
  if (index != 0) return default_emoji_table[index];
  return icons ? p.name : tarnwick::pictograph_short_text[&p - pictograph_table];
}

// The icon tags an icon-mode display card gets for the code, "" for none.
std::string tags_of(const pictograph &p) {
  if (p.match == au_none || !p.on_every_handset) return "";
  std::string tags;
  for (int icon : p.icon) {
    if (icon != 0) tags += "<IMG ICON=\"" + std::to_string(icon) + "\">";
  }
  return tags;
}

std::string hex(int code) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04X", code);
  return buf;
}

// The places of a deck that a pictograph can reach, each with a page that
// puts the pictograph P there and the bytes of the deck that show it.
struct Context {
  const char *name;
  std::string page_before, page_after;  // the page is page_before + P + page_after
  std::string from, to;                 // the deck shows P between these
};

const Context kContexts[] = {
    {"text", "a", "b", "<DISPLAY>\r\na", "b</DISPLAY>"},
    {"title", "<title>", "</title>", "TITLE='", "'>"},
    {"choice_label", "<select name=s><option value=v>", "</select>", "RETVALS='v;", "</CHOICE>"},
    {"text_area", "<textarea name=t>", "</textarea>", "VARS='v1=", "'>"},
};

// Returns what the deck shows of the pictograph p in context c.
std::string expected(const Context &c, const pictograph &p, bool icons) {
  const std::string name = c.name;
  if (name == "text") return icons && !tags_of(p).empty() ? tags_of(p) : text_of(p, icons);
  if (name == "title") return text_of(p, icons);
  // The choice card keeps the label URL-escaped for the choice link (and
  // the entry's number after it) and writes it after the item's tag.
  if (name == "choice_label") return url_escaped(p) + ";1'>" + text_of(p, icons);
  // A text area's initial value goes back to the site as the page gave it.
  return url_escaped(p, true);
}

TEST(Icons, EveryCodeInEveryContextInBothModes) {
  ASSERT_EQ(252, sizeof_pictograph_table);
  for (bool icons : {false, true}) {
    const int mode = icons ? TARNWICK_PICTOGRAPHS_ICONS : TARNWICK_PICTOGRAPHS_TEXT;
    for (const Context &c : kContexts) {
      for (const pictograph &p : pictograph_table) {
        for (const std::string &written : {code_bytes(p), reference(p)}) {
          const std::string deck = convert(c.page_before + written + c.page_after, mode);
          EXPECT_EQ(escaped(expected(c, p, icons)), escaped(between(deck, c.from, c.to)))
              << hex(p.code) << (written.size() == 2 ? " raw" : " reference") << " in "
              << c.name << (icons ? ", icon mode" : ", text mode");
        }
      }
    }
  }
}

// An attribute value keeps a raw code for the writer, which writes its text;
// a reference stays as it was written, since values do not decode them.
TEST(Icons, AttributeValueGetsTextInBothModes) {
  for (bool icons : {false, true}) {
    const int mode = icons ? TARNWICK_PICTOGRAPHS_ICONS : TARNWICK_PICTOGRAPHS_TEXT;
    for (const pictograph &p : pictograph_table) {
      EXPECT_EQ(escaped(text_of(p, icons)),
                escaped(between(convert("<img src=a.bmp alt=\"" + code_bytes(p) + "\">", mode),
                                "alt='", "'>")))
          << hex(p.code) << (icons ? " icon mode" : " text mode");
      // ALT's references are decoded as text's are.
      EXPECT_EQ(escaped(text_of(p, icons)),
                escaped(between(convert("<img src=a.bmp alt=\"" + reference(p) + "\">", mode),
                                "alt='", "'>")))
          << hex(p.code);
    }
  }
}

// Figures that do not depend on how the expectations above are derived.
TEST(Icons, CountsAndKnownCodes) {
  int with_icon = 0, with_pair = 0, silent_in_text_mode = 0;
  for (const pictograph &p : pictograph_table) {
    const std::string body =
        between(convert("a" + code_bytes(p) + "b", TARNWICK_PICTOGRAPHS_ICONS), "<DISPLAY>\r\na",
                "b</DISPLAY>");
    size_t tags = 0;
    for (size_t at = body.find("<IMG ICON="); at != std::string::npos;
         at = body.find("<IMG ICON=", at + 1)) {
      tags++;
    }
    if (tags > 0) with_icon++;
    if (tags == 2) with_pair++;
    if (convert("a" + code_bytes(p) + "b", TARNWICK_PICTOGRAPHS_TEXT).find("<DISPLAY>\r\nab<") !=
        std::string::npos) {
      silent_in_text_mode++;
    }
  }
  EXPECT_EQ(168, with_icon);  // the au icons that every handset shows
  EXPECT_EQ(1, with_pair);
  EXPECT_EQ(0, silent_in_text_mode);  // the codes past the emoji table's 166 have texts too

  const struct {
    const char *page;
    const char *text_mode, *icon_mode;
  } kKnown[] = {
      {"\xf8\x9f", "\x90\xb0", "<IMG ICON=\"44\">"},  // 晴れ
      {"&#63647;", "\x90\xb0", "<IMG ICON=\"44\">"},  // 晴れ
      {"\xf9\xc7", "\x97\xe2\x82\xe2\x8a\xbe",
       "<IMG ICON=\"257\"><IMG ICON=\"330\">"},                                // 冷や汗, a pair
      {"\xf9\x5e", "\x8e\x9e\x8cv", "<IMG ICON=\"46\">"},                      // 時計, added
      {"&#63826;", "\x83y\x83\x93", "<IMG ICON=\"508\">"},                     // ペン, added
      {"\xf9\xbf", "\x89\xa4\x8a\xa5", "\x89\xa4\x8a\xa5"},                    // 王冠, not on all
      {"\xf9\xb1", "i\x83\x41\x83\x76\x83\x8a", "i\x83\x41\x83\x76\x83\x8a"},  // iアプリ, no icon
      {"\xf9\x5b", "soon", "soon"},                                            // no icon
      {"\xf9\xd6", "(C)", nullptr},                          // コピーライト, a shorter text
      {"&copy;", "(C)", nullptr},                            // its standard character
      {"\xf8\xea", "\x83\x81\x83\x82", "\x83\x81\x83\x82"},  // メモ, not on all
      {"\xf8\xb3", "\x83\x58\x83\x7c\x81\x5b\x83\x63",       // スポーツ, no icon
       "\x83\x58\x83\x7c\x81\x5b\x83\x63"},
  };
  for (const auto &k : kKnown) {
    EXPECT_EQ(escaped(k.text_mode),
              escaped(between(convert(std::string("a") + k.page + "b", TARNWICK_PICTOGRAPHS_TEXT),
                              "<DISPLAY>\r\na", "b</DISPLAY>")))
        << k.page;
    if (k.icon_mode == nullptr) continue;
    EXPECT_EQ(escaped(k.icon_mode),
              escaped(between(convert(std::string("a") + k.page + "b", TARNWICK_PICTOGRAPHS_ICONS),
                              "<DISPLAY>\r\na", "b</DISPLAY>")))
        << k.page;
  }
}

// The table's flag says what the icon numbers say, and the names that icon
// mode writes unescaped (those of the codes past the emoji table) are plain
// Shift_JIS text that can stand in a quoted title or attribute.
TEST(Icons, TableFlagsAndNamesFitTheDeck) {
  for (const pictograph &p : pictograph_table) {
    bool every = p.icon[0] != 0;
    for (int icon : p.icon) {
      if (icon != 0 && !((icon >= 1 && icon <= 334) || (icon >= 500 && icon <= 518))) every = false;
    }
    EXPECT_EQ(every, p.on_every_handset) << hex(p.code);
    EXPECT_EQ(p.match == au_none, p.icon[0] == 0) << hex(p.code);
    if (emoji_index(p.code >> 8, p.code & 0xFF) != 0) continue;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(p.name);
    ASSERT_NE('\0', *s) << hex(p.code);
    while (*s != '\0') {
      if ((*s >= 0x81 && *s <= 0x9F) || (*s >= 0xE0 && *s <= 0xFC)) {
        EXPECT_TRUE(*s != 0xF8 && *s != 0xF9 && s[1] >= 0x40 && s[1] <= 0xFC) << hex(p.code);
        if (s[1] == '\0') break;
        s += 2;
      } else {
        EXPECT_TRUE(*s >= 0x20 && *s < 0x7F && std::string("$&'\"<>").find(*s) == std::string::npos)
            << hex(p.code);
        s++;
      }
    }
  }
}

// Icon mode sees a code exactly where the writer does: bytes that pair
// otherwise, or a lone first byte, give the same deck in both modes.
TEST(Icons, CodesAreFoundAsTheWriterPairsBytes) {
  const struct {
    const char *page;
    bool icon;  // icon mode writes the sun's icon
  } kCases[] = {
      {"\x82\xf8\x9f", false},        // 0x82 0xF8 is a character; 0x9F is dropped
      {"\xe0\xf8\x9f", false},        // the same with another first byte
      {"\xf8\x3f", false},            // not a code: 0xF8 is dropped, "?" stays
      {"x\xf8", false},               // a lone first byte at the end
      {"\x82\xa0\xf8\x9f", true},     // a character, then the code
      {"\xf8\x40\xf8\x9f", true},     // F840 is no pictograph and writes nothing
      {"\x82&#63647;", true},         // a lone first byte before a reference
      {"\xf8&#63647;", true},
      {"\xf8\x9f\xf8\x9f", true},
  };
  for (const auto &c : kCases) {
    const std::string text = convert(c.page, TARNWICK_PICTOGRAPHS_TEXT);
    const std::string icons = convert(c.page, TARNWICK_PICTOGRAPHS_ICONS);
    if (!c.icon) {
      EXPECT_EQ(escaped(text), escaped(icons)) << escaped(c.page);
      continue;
    }
    std::string want = text;
    for (size_t at; (at = want.find("\x90\xb0")) != std::string::npos;) {
      want.replace(at, 2, "<IMG ICON=\"44\">");
    }
    EXPECT_NE(text, want) << escaped(c.page);
    EXPECT_EQ(escaped(want), escaped(icons)) << escaped(c.page);
  }
}

// A converter in icon mode leaves the callable entries in text mode.
TEST(Icons, ConverterModeDoesNotOutliveItsConversion) {
  const std::string page = "\xf8\x9f";
  ASSERT_NE(std::string::npos, convert(page, TARNWICK_PICTOGRAPHS_ICONS).find("<IMG ICON=\"44\">"));
  clientinfo screen = {10, 10};
  convertopt opt = {1, 1, 1, 0};
  char *deck = nullptr;
  size_t len = 0;
  ASSERT_EQ(0, func_deck(page.data(), (int)page.size(), &screen, &opt, &deck, &len));
  EXPECT_EQ(kHead + "<DISPLAY>\r\n\x90\xb0</DISPLAY>\r\n</HDML>\r\n", std::string(deck, len));
  func_free_deck(deck);
}

// The texts of an emoji file are used wherever text is written: everywhere
// in text mode, and in icon mode for the codes without an icon and wherever
// no tag can stand.  An entry the file empties stays empty.  Both the
// converter's own file and the console program's ./emoji.txt.
TEST(Icons, EmojiFileTextsAreUsedWhereTextIsWritten) {
  ScratchDir dir;
  const std::string file = dir.path + "/emoji.txt";
  write_file(file, "1 Sunny\n21 Sports\n76 \n");
  // 晴れ (an icon), スポーツ (none), メモ (emptied), iアプリ (past the table)
  const std::string codes = "\xf8\x9f|\xf8\xb3|\xf8\xea|\xf9\xb1";
  const std::string page = "<title>" + codes + "</title>" + codes +
                           "<select><option>" + codes + "</select>";
  const std::string apps = "i\x83\x41\x83\x76\x83\x8a";
  const struct {
    int mode;
    const char *args;
    std::string title, text, label;
  } kCases[] = {
      {TARNWICK_PICTOGRAPHS_TEXT, "", "Sunny|Sports||" + apps, "Sunny|Sports||" + apps,
       "Sunny|Sports||" + apps},
      {TARNWICK_PICTOGRAPHS_ICONS, "--pictographs=icons", "Sunny|Sports||" + apps,
       "<IMG ICON=\"44\">|Sports||" + apps, "Sunny|Sports||" + apps},
  };
  for (const auto &c : kCases) {
    const std::string decks[] = {convert(page, c.mode, file.c_str()),
                                 run_tarnwick(c.args, page, &dir).out};
    for (const std::string &deck : decks) {
      ASSERT_NE(std::string::npos, deck.find("TITLE='")) << escaped(deck);
      ASSERT_NE(std::string::npos, deck.find("<CE ")) << escaped(deck);
      EXPECT_EQ(escaped(c.title), escaped(between(deck, "TITLE='", "'>"))) << c.mode;
      EXPECT_EQ(escaped(c.text),
                escaped(between(deck.substr(deck.find("TITLE='")), "'>\r\n", "<A ")))
          << c.mode;
      EXPECT_EQ(escaped(c.label),
                escaped(between(deck.substr(deck.find("<CE ")), "'>", "</CHOICE>")))
          << c.mode;
    }
  }
}

TEST(Icons, ConsoleOption) {
  const std::string page = "\xf8\x9f";
  const std::string tail = "</DISPLAY>\r\n</HDML>\r\n";
  const struct {
    const char *args;
    std::string out;
    int status;
  } kCases[] = {
      {"", kHead + "<DISPLAY>\r\n\x90\xb0" + tail, 0},
      {"--pictographs=text", kHead + "<DISPLAY>\r\n\x90\xb0" + tail, 0},
      {"--pictographs=icons", kHead + "<DISPLAY>\r\n<IMG ICON=\"44\">" + tail, 0},
      {"--pictographs icons", kHead + "<DISPLAY>\r\n<IMG ICON=\"44\">" + tail, 0},
      {"--pictographs=icons --pictographs=text", kHead + "<DISPLAY>\r\n\x90\xb0" + tail, 0},
      {"--pictographs=Icons", "", 2},
      {"--pictographs=", "", 2},
      {"--pictographs", "", 2},
  };
  for (const auto &c : kCases) {
    RunResult r = run_tarnwick(c.args, page);
    EXPECT_EQ(escaped(c.out), escaped(r.out)) << c.args;
    EXPECT_EQ(c.status, r.status) << c.args;
    // A bad value is named; a missing one is a usage error.
    if (c.status == 2 && strchr(c.args, '='))
      EXPECT_EQ(std::string("tarnwick: bad value for --pictographs: '") + (strchr(c.args, '=') + 1) +
                    "' (text or icons)\nTry 'tarnwick --help' for more information.\n",
                r.err) << c.args;
    else if (c.status == 2) EXPECT_EQ(0u, r.err.find("Usage: tarnwick [OPTION]... [FILE]\n")) << c.args;
    else EXPECT_EQ("", r.err) << c.args;
  }
}

}  // namespace
