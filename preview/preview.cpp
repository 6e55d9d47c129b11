// SPDX-License-Identifier: Apache-2.0
// The preview page: the player's style and script (built in by CMake from
// player.css and player.js), the screen size, the deck and the icon map.
#include "preview.h"

#include <algorithm>

#include <errno.h>
#include <string.h>

#include <map>
#include <vector>

#include "deck_sizes.h"
#include "pictographs.h"

using tarnwick::au_exact;
using tarnwick::pictograph;
using tarnwick::pictograph_table;

// Generated at build time from player.js and player.css.
extern const char preview_player_js[];
// Both arrays must end in a NUL, since preview_page measures them with strlen and appends them as
// C strings.
extern const char preview_player_css[];

std::string preview_base64(const char *bytes, size_t len) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Read as unsigned: a byte from 0x80 up in a signed char would be negative and spoil the bits it
  // is joined with.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  std::string out;
  out.reserve((len + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < len because len - 2 would wrap round for a length of 0 or 1. The loop
  // leaves at most two bytes.
  for (; i + 2 < len; i += 3) {
    // Three bytes make 24 bits, cut into four 6-bit digits from the top. "Man" is 0x4D616E, which
    // gives 19, 22, 5 and 46: "TWFu".
    unsigned v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    out += digits[v >> 18];
    out += digits[v >> 12 & 63];
    out += digits[v >> 6 & 63];
    out += digits[v & 63];
  }
  // The missing bytes count as zero bits and '=' fills the group up to four: "M" gives "TQ==", and
  // two bytes left give one '='.
  if (i < len) {
    unsigned v = p[i] << 16 | (i + 1 < len ? p[i + 1] << 8 : 0);
    out += digits[v >> 18];
    out += digits[v >> 12 & 63];
    out += i + 1 < len ? digits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string preview_icon_map(void) {
  // For each icon, the characters of the best pictograph it stands for
  // alone: an exact match before a best fit, the table's order otherwise.
  std::map<unsigned, const pictograph *> best;
  for (const pictograph &p : pictograph_table) {
    // Passes over entries with no icon, with a pair of icons or with no Unicode character.
    if (p.icon[0] == 0 || p.icon[1] != 0 || p.unicode[0] == 0) continue;
    auto it = best.find(p.icon[0]);
    // An exact match replaces only one that is not exact, so among equals the first in the table
    // stays.
    if (it == best.end() || (it->second->match != au_exact && p.match == au_exact))
      best[p.icon[0]] = &p;
  }
  std::string out = "{";
  // The std::map yields the icons in rising order, so the same table gives the same text.
  for (const auto &entry : best) {
    if (out.size() > 1) out += ",";
    out += std::to_string(entry.first) + ":[" + std::to_string(entry.second->unicode[0]);
    if (entry.second->unicode[1] != 0) out += "," + std::to_string(entry.second->unicode[1]);
    out += "]";
  }
  return out + "}";
}

// *columns and *rows are written only on success; after false they hold what they held before.
bool preview_parse_screen(const char *text, int *columns, int *rows) {
  int values[2] = {0, 0};
  const char *p = text;
  for (int i = 0; i < 2; i++) {
    int digits = 0;
    // Four digits at most keep the value far from overflow, and the range test below then refuses
    // 1000 to 9999. Leading zeros count as digits: "0080" is 80, but "00080" fails at its fifth
    // digit.
    while (*p >= '0' && *p <= '9' && digits < 4) {
      values[i] = values[i] * 10 + (*p++ - '0');
      digits++;
    }
    if (digits == 0 || values[i] < 1 || values[i] > 999) return false;
    // Only a small 'x' separates the numbers. Stepping past a NUL here does no harm, as the
    // function returns before reading further.
    if (i == 0 && *p++ != 'x') return false;
  }
  if (*p != '\0') return false;
  *columns = values[0];
  *rows = values[1];
  return true;
}

std::string preview_js_bytes(const std::string &bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : bytes) {
    // The range test comes first because strchr also finds the terminating NUL, though a zero byte
    // has to be escaped in any case.
    if (c >= 0x20 && c < 0x7f && !strchr("<>&\"'\\", c)) {
      out += char(c);
    } else {
      out += "\\x";
      // Two digits are written even for small values, as \x takes exactly two: byte 0x0a before a
      // "1" becomes \x0a1 and cannot swallow the "1".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "\"";
}

std::string preview_part_url(const std::string &t, int n) {
  static const char hex[] = "0123456789ABCDEF";
  std::string u;
  for (size_t i = 0; i < t.size(); i++) {
    unsigned char c = (unsigned char)t[i];
    // A '%' before anything else is copied, so escapes such as %20 survive. An escape that starts
    // with a small d needs "%%": "%%d0" gives "%d0".
    if (c == '%' && i + 1 < t.size() && (t[i + 1] == 'd' || t[i + 1] == '%')) {
      // ++i uses up the second character too, so the '%' of a "%%" cannot start another
      // placeholder.
      u += t[++i] == 'd' ? std::to_string(n) : std::string("%");
    } else if (c == '\'' || c <= 0x20 || c >= 0x7f) {
      u += '%';
      u += hex[c >> 4];
      u += hex[c & 15];
    } else {
      u += char(c);
    }
  }
  return u;
}

std::string preview_sizes_js(const std::string &deck) {
  tarnwick::deck_sizes d = tarnwick::measure_deck(deck);
  std::string out = "{kinds: [";
  // This order is the order of the rows in the page. The enum values themselves index d.count and
  // d.bytes.
  const tarnwick::deck_item_kind kinds[] = {tarnwick::deck_item_kind::card, tarnwick::deck_item_kind::choice,
                                            tarnwick::deck_item_kind::form, tarnwick::deck_item_kind::link};
  for (size_t k = 0; k < 4; k++)
    out += std::string(k ? ", " : "") + "[\"" + tarnwick::deck_item_kind_name(kinds[k]) + "\", " +
           std::to_string(d.count[(int)kinds[k]]) + ", " + std::to_string(d.bytes[(int)kinds[k]]) + "]";
  // Each card's bytes, by its name ("" for an unnamed one), in the deck's order.
  out += "], cards: [";
  bool first = true;
  for (const tarnwick::deck_item &it : d.items) {
    // A choice is listed among the cards; forms and links appear only in the totals by kind.
    if (it.kind != tarnwick::deck_item_kind::card && it.kind != tarnwick::deck_item_kind::choice) continue;
    out += std::string(first ? "" : ", ") + "[" + preview_js_bytes(it.name) + ", " + std::to_string(it.bytes) + "]";
    first = false;
  }
  out += "], largest: [";
  for (size_t i = 0; i < d.largest.size(); i++) {
    // d.largest holds indexes into d.items, not the items themselves.
    const tarnwick::deck_item &it = d.items[d.largest[i]];
    out += std::string(i ? ", " : "") + "[" + preview_js_bytes(it.text) + ", [";
    for (size_t j = 0; j < it.spans.size(); j++)
      out += std::string(j ? "," : "") + "[" + std::to_string(it.spans[j].b) + "," + std::to_string(it.spans[j].e) + "]";
    out += "]]";
  }
  return out + "]}";
}

std::string preview_page(const char *deck, size_t len, int columns, int rows) {
  return preview_page(deck, len, columns, rows, preview_extras());
}

// The data goes into one script element and the player into a second one after it, so
// TARNWICK_PREVIEW is set by the time the player runs. Optional keys are left out when their
// extras are not given.
std::string preview_page(const char *deck, size_t len, int columns, int rows, const preview_extras &extras) {
  std::string page;
  // Base64 takes four characters for three bytes; the 8192 is room for the rest. This is only an
  // estimate, and the string grows when parts or images need more.
  page.reserve(strlen(preview_player_js) + strlen(preview_player_css) + (len + extras.source_len) * 4 / 3 + 8192);
  page +=
      "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing is fetched: the page is whole as it stands.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
      "<title>tarnwick preview</title>\n<style>\n";
  page += preview_player_css;
  page += "</style>\n</head>\n<body>\n<div id=\"preview\"></div>\n<script>\n";
  // Digits, letters, '+', '/' and '=' only (and \xHH escapes): nothing in
  // the deck, the page or a message can end the script element.
  page += "var TARNWICK_PREVIEW = {columns: " + std::to_string(columns) +
          ", rows: " + std::to_string(rows) + ",\n  deck: " +
          (deck ? "\"" + preview_base64(deck, len) + "\"" : std::string("null")) +
          ",\n  icons: " + preview_icon_map();
  if (extras.source) page += ",\n  source: \"" + preview_base64(extras.source, extras.source_len) + "\"";
  page += ",\n  maxDeck: " + std::to_string(extras.max_deck);
  // Without a deck there is nothing to measure, and a std::string must not be built from a null
  // pointer.
  if (deck) page += ",\n  sizes: " + preview_sizes_js(std::string(deck, len));
  // --split: every part, each with its URL and its sizes.
  if (extras.part > 0) {
    // A part with no entry in part_urls gets an empty URL, so a shorter list is allowed.
    page += ",\n  part: " + std::to_string(extras.part) + ",\n  parts: [";
    for (size_t i = 0; i < extras.parts.size(); i++)
      page += std::string(i ? ",\n    " : "") + "{deck: \"" +
              preview_base64(extras.parts[i].data(), extras.parts[i].size()) + "\", url: " +
              preview_js_bytes(i < extras.part_urls.size() ? extras.part_urls[i] : std::string()) +
              ", sizes: " + preview_sizes_js(extras.parts[i]) + "}";
    page += "]";
  }
  page += ",\n  baseUrl: " + preview_js_bytes(extras.base_url);
  // The converter's messages, then what the deck lost without one.
  std::vector<std::string> messages = extras.messages;
  // The comparison needs both sides, so a missing page or deck adds no warnings.
  if (deck && extras.source)
    for (const std::string &w : preview_lost_warnings(std::string(extras.source, extras.source_len),
                                                      std::string(deck, len)))
      if (std::find(messages.begin(), messages.end(), w) == messages.end()) messages.push_back(w);
  // --twin: the links the twin cannot serve, said as tarnwick-site's
  // previews say them.
  for (const preview_twin_link &l : extras.twin_links)
    if (l.what != "deck" && l.what != "image" && l.what != "external" && l.what != "dynamic") {
      std::string m = "broken link " + l.link + ": " + l.why;
      // A broken link that the deck uses several times is reported once, as long as the reason is
      // the same.
      if (std::find(messages.begin(), messages.end(), m) == messages.end()) messages.push_back(m);
    }
  page += ",\n  messages: [";
  for (size_t i = 0; i < messages.size(); i++) page += (i ? ", " : "") + preview_js_bytes(messages[i]);
  page += "],\n  lineMap: [";
  for (size_t i = 0; i < extras.line_map.size(); i++)
    page += (i ? "," : "") + std::string("[") + std::to_string(extras.line_map[i].first) + "," +
            std::to_string(extras.line_map[i].second) + "]";
  page += "],\n  images: [";
  for (size_t i = 0; i < extras.images.size(); i++)
    page += (i ? ",\n    " : "") + std::string("[") + preview_js_bytes(extras.images[i].src) + ", \"" +
            preview_base64(extras.images[i].bmp.data(), extras.images[i].bmp.size()) + "\", " +
            preview_js_bytes(extras.images[i].note) + "]";
  page += "]";
  // The twin key exists only when a twin is given. Inside it, a page that was not found is null,
  // not an empty string.
  if (!extras.twin.empty()) {
    page += ",\n  twin: {dst: " + preview_js_bytes(extras.twin) + ", page: " +
            (extras.twin_page.empty() ? std::string("null") : preview_js_bytes(extras.twin_page)) + ", links: [";
    for (size_t i = 0; i < extras.twin_links.size(); i++)
      page += (i ? ",\n    " : "") + std::string("[") + preview_js_bytes(extras.twin_links[i].link) + ", " +
              preview_js_bytes(extras.twin_links[i].what) + ", " + preview_js_bytes(extras.twin_links[i].why) + ", " + (extras.twin_links[i].image ? "1" : "0") + "]";
    page += "]}";
  }
  page += "};\n</script>\n<script>\n";
  page += preview_player_js;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

int write_preview(FILE *fp, const char *deck, size_t len, int columns, int rows) {
  return write_preview(fp, deck, len, columns, rows, preview_extras());
}

int write_preview(FILE *fp, const char *deck, size_t len, int columns, int rows, const preview_extras &extras) {
  // The whole page is built in memory before the first byte is written.
  std::string page = preview_page(deck, len, columns, rows, extras);
  // Buffered output may fail only when it is flushed, on a full disk for example; without fflush
  // such a failure would return 0. fp stays open for the caller.
  if (fwrite(page.data(), 1, page.size(), fp) != page.size() || fflush(fp) != 0) {
    fprintf(stderr, "tarnwick: error writing standard output: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}
