// SPDX-License-Identifier: Apache-2.0
// Reading the tags of a written deck as a handset reads them: a tag's name
// and its options' keys in upper case, and where each option's value lies
// (a quoted value may hold '>').  The splitter and the deck's measure read
// decks with it.
#ifndef TARNWICK_HDML_TAGS_H
#define TARNWICK_HDML_TAGS_H

#include <stddef.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {
namespace hdml {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
// The first byte of a two-byte Shift_JIS character.
inline bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }
inline char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

inline size_t skip_space(std::string_view s, size_t i) {
  while (i < s.size() && is_space(s[i])) i++;
  return i;
}

// A tag's or an option's name in upper case.  A name longer than the
// longest a reader looks for is cut short and matches none.
struct word {
  char text[16];
  unsigned char len = 0;
  bool cut = false;
  void clear() {
    len = 0;
    cut = false;
  }
  void add(char c) {
    if (len < sizeof text) text[len++] = upper(c);
    else cut = true;
  }
  template <size_t N>
  bool operator==(const char (&w)[N]) const {
    return !cut && len == N - 1 && memcmp(text, w, N - 1) == 0;
  }
  template <size_t N>
  bool operator!=(const char (&w)[N]) const {
    return !(*this == w);
  }
  bool operator==(std::string_view w) const { return !cut && len == w.size() && memcmp(text, w.data(), len) == 0; }
  bool operator!=(std::string_view w) const { return !(*this == w); }
  bool operator==(const word &o) const { return !cut && !o.cut && len == o.len && memcmp(text, o.text, len) == 0; }
  std::string str() const { return std::string(text, len); }
};

// One option of a tag: its key in upper case and its value, s[vb .. ve).
struct option_span {
  word key;
  size_t vb = 0, ve = 0;
  std::string_view value;  // s[vb .. ve)
};

// A tag: its name and options.
struct tag_info {
  size_t b = 0, e = 0;  // the tag is s[b .. e)
  bool end = false;
  word name;
  std::vector<option_span> opts;

  const option_span *find(std::string_view key) const {
    for (const option_span &o : opts)
      if (o.key == key) return &o;
    return nullptr;
  }
  // The value of option key, empty when the tag has none.
  std::string_view value(std::string_view key) const {
    const option_span *o = find(key);
    return o ? o->value : std::string_view();
  }
};

// Reads the tag that starts at s[i] == '<' (with its options unless opts is
// false).  False when no tag starts there or it does not end.
bool read_tag(std::string_view s, size_t i, tag_info *t, bool opts = true);

// Adds to refs the card names the tag's destinations give (DEST, NEXT and
// CANCEL of "#name", without the '#').
inline void add_refs(const tag_info &t, std::vector<std::string> *refs) {
  if (t.opts.empty()) return;
  for (std::string_view v : {t.value("DEST"), t.value("NEXT"), t.value("CANCEL")})
    if (v.size() > 1 && v[0] == '#') refs->emplace_back(v.substr(1));
}

// The start tags of cards.
inline bool is_card(const word &name) {
  return name == "DISPLAY" || name == "NODISPLAY" || name == "ENTRY" || name == "CHOICE";
}

}  // namespace hdml
}  // namespace tarnwick

#endif
