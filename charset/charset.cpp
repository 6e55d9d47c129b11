// SPDX-License-Identifier: Apache-2.0
// Charset names, detection and conversion to CP932 through iconv.
#include "charset.h"

#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "ascii.h"
#include "pictographs.h"

namespace {

// Returns s in lower case (ASCII letters only).
std::string lower(const std::string &s) {
  std::string l(s);
  for (char &c : l) c = tarnwick::ascii_lower(c);
  return l;
}

struct alias {
  const char *name;
  charset_kind kind;
  const char *iconv_name;
};

// The names pages use for the charsets we expect.  EUC-JP goes through
// glibc's Microsoft variant, which reads the NEC and IBM rows as CP932 has
// them.
const alias aliases[] = {
    {"shift_jis", charset_shift_jis, "CP932"},   {"shift-jis", charset_shift_jis, "CP932"},
    {"sjis", charset_shift_jis, "CP932"},        {"x-sjis", charset_shift_jis, "CP932"},
    {"ms_kanji", charset_shift_jis, "CP932"},    {"csshiftjis", charset_shift_jis, "CP932"},
    {"cp932", charset_shift_jis, "CP932"},       {"windows-31j", charset_shift_jis, "CP932"},
    {"x-ms-cp932", charset_shift_jis, "CP932"},  {"us-ascii", charset_shift_jis, "CP932"},
    {"ascii", charset_shift_jis, "CP932"},       {"utf-8", charset_iconv, "UTF-8"},
    {"utf8", charset_iconv, "UTF-8"},            {"euc-jp", charset_iconv, "EUC-JP-MS"},
    {"x-euc-jp", charset_iconv, "EUC-JP-MS"},    {"eucjp", charset_iconv, "EUC-JP-MS"},
    {"cseucpkdfmtjapanese", charset_iconv, "EUC-JP-MS"},
    {"iso-2022-jp", charset_iconv, "ISO-2022-JP"}, {"csiso2022jp", charset_iconv, "ISO-2022-JP"},
};

// One docomo pictograph by its standard character(s).
struct by_unicode {
  uint32_t first, second;  // second is 0 for a single character
  unsigned short code;
  bool operator<(const by_unicode &o) const {
    return first != o.first ? first < o.first : second < o.second;
  }
};

// The pictograph table sorted by standard character; where two pictographs
// share one, the lower code wins.
const std::vector<by_unicode> &pictographs_by_unicode() {
  static const std::vector<by_unicode> table = [] {
    std::vector<by_unicode> t;
    for (const tarnwick::pictograph &p : tarnwick::pictograph_table)
      if (p.unicode[0]) t.push_back({p.unicode[0], p.unicode[1], p.code});
    std::stable_sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end(),
                        [](const by_unicode &a, const by_unicode &b) {
                          return a.first == b.first && a.second == b.second;
                        }),
            t.end());
    return t;
  }();
  return table;
}

// The code of the pictograph whose standard character is (first, second), or
// 0 when there is none.
unsigned short find_by_unicode(uint32_t first, uint32_t second) {
  const std::vector<by_unicode> &t = pictographs_by_unicode();
  by_unicode key{first, second, 0};
  auto it = std::lower_bound(t.begin(), t.end(), key);
  return it != t.end() && it->first == first && it->second == second ? it->code : 0;
}

const uint32_t kGeta = 0x3013;

struct iconv_handle {
  iconv_t cd;
  explicit iconv_handle(iconv_t c) : cd(c) {}
  ~iconv_handle() {
    if (cd != (iconv_t)-1) iconv_close(cd);
  }
  bool ok() const { return cd != (iconv_t)-1; }
};

// How the bytes that are no character of a charset are told apart.
enum class input_form {
  other,        // one byte at a time
  utf8,         // one maximal part of a well-formed sequence at a time
  iso_2022_jp,  // besides, an ESC that starts none of the charset's escapes
};

// The length of the longest start of a well-formed UTF-8 sequence at p[0 ..
// n), at least 1: the bytes that stand for one U+FFFD (one geta mark).
size_t utf8_invalid_length(const unsigned char *p, size_t n) {
  unsigned char b = p[0];
  size_t want;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    want = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    want = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    want = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t i = 1;
  for (; i < want && i < n; ++i) {
    unsigned char c = p[i];
    if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
  }
  return i;
}

// Returns true when page[at] is an ESC that starts one of ISO-2022-JP's
// escapes (ESC ( B, ESC ( J, ESC $ @, ESC $ B).
bool iso_2022_jp_escape(const char *page, size_t len, size_t at) {
  if (at + 2 >= len) return false;
  char a = page[at + 1], b = page[at + 2];
  return (a == '(' && (b == 'B' || b == 'J')) || (a == '$' && (b == '@' || b == 'B'));
}

// Decodes page[0 .. len) into code points (UTF-32 in the machine's order),
// keeping the converter's shift state; bytes that are no character of the
// charset become one geta mark each run (see input_form).
void decode_run(iconv_t cd, input_form form, const char *page, size_t len,
                std::vector<uint32_t> *cps) {
  char *in = const_cast<char *>(page);
  size_t in_left = len;
  uint32_t chunk[1024];
  while (in_left > 0) {
    char *out = (char *)chunk;
    size_t out_left = sizeof chunk;
    size_t r = iconv(cd, &in, &in_left, &out, &out_left);
    int err = errno;
    cps->insert(cps->end(), chunk, (uint32_t *)out);
    if (r != (size_t)-1) break;
    if (err == E2BIG) continue;
    cps->push_back(kGeta);
    if (err == EINVAL) break;  // a character cut off by the end of the page
    // EILSEQ: skip the bytes that start no character, and no more.
    size_t skip = form == input_form::utf8
                      ? utf8_invalid_length((const unsigned char *)in, in_left)
                      : 1;
    in += skip;
    in_left -= skip;
  }
}

// Decodes the page; in ISO-2022-JP, an ESC that starts none of the
// charset's escapes is a geta mark of its own, and what follows it is read
// as if it were not there.
void decode(iconv_t cd, input_form form, const char *page, size_t len,
            std::vector<uint32_t> *cps) {
  if (form != input_form::iso_2022_jp) return decode_run(cd, form, page, len, cps);
  size_t start = 0;
  for (size_t at = 0; at < len; ++at) {
    if (page[at] != '\x1b' || iso_2022_jp_escape(page, len, at)) continue;
    decode_run(cd, form, page + start, at - start, cps);
    cps->push_back(kGeta);
    start = at + 1;
  }
  decode_run(cd, form, page + start, len - start, cps);
  // The end of the page ends its last shift.
  char *out_end = nullptr;
  size_t none = 0;
  iconv(cd, nullptr, nullptr, &out_end, &none);
}

// Appends the CP932 form of cps[0 .. n), the geta mark for a character that
// has none.
void encode_run(iconv_t cd, const uint32_t *cps, size_t n, std::string *out) {
  char *in = (char *)cps;
  size_t in_left = n * sizeof(uint32_t);
  while (in_left > 0) {
    char buf[2048];
    char *o = buf;
    size_t o_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    int err = errno;
    out->append(buf, (size_t)(o - buf));
    if (r != (size_t)-1) break;
    if (err == E2BIG) continue;
    out->append("\x81\xAC");  // no CP932 form
    in += sizeof(uint32_t);
    in_left -= std::min(in_left, sizeof(uint32_t));
  }
}

bool is_variation_selector(uint32_t c) { return c == 0xFE0E || c == 0xFE0F; }

}  // namespace

charset_kind charset_lookup(const std::string &name, std::string *iconv_name) {
  std::string l = lower(name);
  for (const alias &a : aliases)
    if (l == a.name) {
      if (iconv_name) *iconv_name = a.iconv_name;
      return a.kind;
    }
  if (name.empty()) return charset_unknown;
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd == (iconv_t)-1) return charset_unknown;
  iconv_close(cd);
  if (iconv_name) *iconv_name = name;
  return charset_iconv;
}

// Returns true for the characters that may stand in a charset name.
static bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
}

// Returns the charset name after "charset" at text[at] (spaces, '=', spaces,
// an optional quote), or "" when no '=' follows.
static std::string value_after(const char *text, size_t len, size_t at) {
  while (at < len && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at >= len || text[at] != '=') return "";
  ++at;
  while (at < len && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at < len && (text[at] == '"' || text[at] == '\'')) ++at;
  size_t start = at;
  while (at < len && name_char(text[at])) ++at;
  return std::string(text + start, at - start);
}

// Returns the position of the first case-insensitive occurrence of word in
// text[from .. len), or len.
static size_t find_word(const char *text, size_t len, size_t from, const char *word) {
  size_t w = strlen(word);
  for (size_t i = from; i + w <= len; ++i)
    if (tarnwick::starts_nocase(text + i, word)) return i;
  return len;
}

std::string charset_from_content_type(const std::string &content_type) {
  const char *t = content_type.c_str();
  size_t len = content_type.size();
  for (size_t semi = content_type.find(';'); semi != std::string::npos;
       semi = content_type.find(';', semi + 1)) {
    size_t at = semi + 1;
    while (at < len && (t[at] == ' ' || t[at] == '\t')) ++at;
    if (len - at >= 7 && tarnwick::starts_nocase(t + at, "charset")) {
      std::string v = value_after(t, len, at + 7);
      if (!v.empty()) return v;
    }
  }
  return "";
}

std::string charset_from_meta(const char *page, size_t len) {
  const size_t window = std::min(len, (size_t)1024);
  for (size_t at = find_word(page, window, 0, "<meta"); at < window;
       at = find_word(page, window, at + 5, "<meta")) {
    // The tag runs to its '>' (which may lie past the first KB).
    const char *end = (const char *)memchr(page + at, '>', len - at);
    size_t tag_end = end ? (size_t)(end - page) : len;
    for (size_t c = find_word(page, tag_end, at, "charset"); c < tag_end;
         c = find_word(page, tag_end, c + 7, "charset")) {
      std::string v = value_after(page, tag_end, c + 7);
      if (!v.empty()) return v;
    }
  }
  return "";
}

std::string charset_detect(const std::string &content_type, const char *page, size_t len) {
  std::string name = charset_from_content_type(content_type);
  if (name.empty()) name = charset_from_meta(page, len);
  if (name.empty()) name = "Shift_JIS";
  return name;
}

charset_result charset_to_cp932(const std::string &name, const char *page, size_t len,
                                std::string *out) {
  try {
    std::string from;
    charset_kind kind = charset_lookup(name, &from);
    if (kind == charset_unknown) return charset_unknown_name;
    if (kind == charset_shift_jis) {
      out->assign(page, len);
      return charset_ok;
    }
    iconv_handle dec(iconv_open("UTF-32LE", from.c_str()));
    if (!dec.ok()) return errno == ENOMEM ? charset_no_memory : charset_unknown_name;
    iconv_handle enc(iconv_open("CP932", "UTF-32LE"));
    if (!enc.ok()) return errno == ENOMEM ? charset_no_memory : charset_unknown_name;
    // UTF-32LE is the machine's order on the machines we build for; a
    // big-endian one would read these code points byte-swapped.
    static_assert(sizeof(uint32_t) == 4, "UTF-32 code units");
    std::vector<uint32_t> cps;
    cps.reserve(len);
    std::string l = lower(from);
    input_form form = l == "utf-8" || l == "utf8"   ? input_form::utf8
                      : l == "iso-2022-jp"          ? input_form::iso_2022_jp
                                                    : input_form::other;
    decode(dec.cd, form, page, len, &cps);

    out->clear();
    out->reserve(len * 2);
    size_t i = 0, run = 0;
    if (!cps.empty() && cps[0] == 0xFEFF) i = run = 1;
    while (i < cps.size()) {
      // The second character of a pair may come after a variation
      // selector (1 U+FE0F U+20E3, a keycap as keyboards write it).
      size_t second = i + 1;
      while (second < cps.size() && is_variation_selector(cps[second])) ++second;
      uint32_t next = second < cps.size() && !is_variation_selector(cps[i]) ? cps[second] : 0;
      size_t used = second + 1 - i;
      unsigned short code = next ? find_by_unicode(cps[i], next) : 0;
      if (!code) {
        used = 1;
        code = find_by_unicode(cps[i], 0);
      }
      if (!code && !is_variation_selector(cps[i])) {
        ++i;
        continue;
      }
      encode_run(enc.cd, cps.data() + run, i - run, out);
      if (code) {
        out->push_back((char)(code >> 8));
        out->push_back((char)(code & 0xFF));
      }
      i += used;
      run = i;
    }
    encode_run(enc.cd, cps.data() + run, cps.size() - run, out);
    return charset_ok;
  } catch (const std::bad_alloc &) {
    return charset_no_memory;
  }
}
