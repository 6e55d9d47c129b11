// SPDX-License-Identifier: Apache-2.0
// Character references, URL resolution and the escapes of links and forms.
#include "escape.h"

#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <utility>
#include <vector>

#include "ascii.h"
#include "charrefs.h"
#include "pictographs.h"
#include "tarnwick.h"

namespace tarnwick {

namespace {

const char kHex[] = "0123456789ABCDEF";

void append_escape(std::string &out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether s[i] and s[i + 1] (before end) are one Shift_JIS character: a
// lead byte and a byte that can follow it.
bool sjis_pair(const std::string &s, size_t i, size_t end) {
  const unsigned char lead = (unsigned char)s[i];
  if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) || i + 1 >= end)
    return false;
  const unsigned char trail = (unsigned char)s[i + 1];
  return trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
}

int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A code point past Unicode's: what a numeric reference with more digits
// than any character needs stands for.
constexpr long kBeyondUnicode = 0x110000;

// The code point of the reference that starts at amp ('&'), before lim:
// "&#N;" and "&#xH;" with any number of digits, or "&name;" with one of
// HTML's names; -1 for anything else.  *next is set past its ';'.
long read_reference(const char *amp, const char *lim, const char **next) {
  const char *p = amp + 1;
  if (p < lim && *p == '#') {
    p++;
    const bool hex = p < lim && (*p == 'x' || *p == 'X');
    if (hex) p++;
    const char *digits = p;
    long value = 0;
    for (; p < lim; p++) {
      const int d = hex ? hex_value(*p) : is_digit(*p) ? *p - '0' : -1;
      if (d < 0) break;
      if (value < kBeyondUnicode) value = value * (hex ? 16 : 10) + d;
    }
    if (p == digits || p >= lim || *p != ';') return -1;
    *next = p + 1;
    return value < kBeyondUnicode ? value : kBeyondUnicode;
  }
  const char *name = p;
  while (p < lim && (is_alpha(*p) || is_digit(*p))) p++;
  if (p == name || p >= lim || *p != ';') return -1;
  const int cp = named_reference(std::string_view(name, (size_t)(p - name)));
  if (cp < 0) return -1;
  *next = p + 1;
  return cp;
}

bool is_character(long cp) {
  return cp > 0 && cp < kBeyondUnicode && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Appends the CP932 bytes of code; false when there is none (code 0).
bool append_cp932(std::string &out, unsigned code) {
  if (code == 0) return false;
  if (code > 0xFF) out += (char)(code >> 8);
  out += (char)(code & 0xFF);
  return true;
}

// Appends what a browser sends for the character cp of a Shift_JIS page's
// form value or URL: its CP932 bytes, or "&#N;" (in a URL escaped, so that
// its '#' starts no fragment).  What is no character is sent as U+FFFD.
void append_sent_character(std::string &out, long cp, bool url) {
  if (!is_character(cp)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += (char)cp;
    return;
  }
  if (append_cp932(out, cp932_code((unsigned)cp))) return;
  out += url ? "%26%23" : "&#";
  out += std::to_string(cp);
  out += url ? "%3B" : ";";
}

// decode_references for the len bytes at s, into out (which it replaces);
// url: the value is a URL.
void decode_into(std::string &out, const char *s, size_t len, bool url = false) {
  const char *const lim = s + len;
  const char *amp = static_cast<const char *>(memchr(s, '&', len));
  if (amp == nullptr) {
    out.assign(s, len);
    return;
  }
  out.clear();
  out.reserve(len);
  // Runs without '&' are copied whole.
  while (amp != nullptr) {
    out.append(s, amp - s);
    const char *next = nullptr;
    const long cp = read_reference(amp, lim, &next);
    if (cp < 0) {
      out += '&';
      s = amp + 1;
    } else {
      append_sent_character(out, cp, url);
      s = next;
    }
    amp = static_cast<const char *>(memchr(s, '&', lim - s));
  }
  out.append(s, lim - s);
}

std::string decode_bytes(const char *s, size_t len) {
  if (memchr(s, '&', len) == nullptr) return std::string(s, len);
  std::string out;
  decode_into(out, s, len);
  return out;
}

// The bytes each escape keeps as they are, one table each.  A link keeps
// everything printable but the few bytes that never stand raw in a URL.
struct byte_class {
  bool keep[256];
  template <typename Keep>
  constexpr explicit byte_class(Keep keeps) : keep() {
    for (int c = 0; c < 256; ++c) keep[c] = keeps(static_cast<unsigned char>(c));
  }
  bool operator()(unsigned char c) const { return keep[c]; }
};

constexpr bool in(const char *set, unsigned char c) {
  for (; *set; ++set) {
    if (static_cast<unsigned char>(*set) == c) return true;
  }
  return false;
}

constexpr byte_class link_plain([](unsigned char c) {
  return c > 0x20 && c < 0x7F && !in("\"'<>\\^`{|}", c);
});

// Bytes that url_encode copies as they are.
constexpr byte_class url_plain([](unsigned char c) {
  return c >= 0x21 && c <= 0x7E && c != '\'' && c != '+' && c != '$' && c != '%' && c != '&' && c != ';';
});

// The bytes inside a URL that trim_url must look at.
constexpr byte_class url_inner_special([](unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\\'; });

#ifdef __SSE2__
// The bytes of v equal to b, or to any of more.
inline __m128i any_of(__m128i v, char b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(b)); }
template <typename... More>
inline __m128i any_of(__m128i v, char b, More... more) {
  return _mm_or_si128(any_of(v, b), any_of(v, more...));
}
#endif

// One bit for each of the n (at most 16) bytes at p that keep(byte) does
// not keep.  With SSE2 all sixteen are tested at once by leave(16 bytes),
// a short block from a copy.
template <typename Keep, typename Leave>
unsigned block_leaves(const char *p, size_t n, Keep keep, Leave leave) {
#ifdef __SSE2__
  (void)keep;
  if (n == 16) return (unsigned)leave(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
  char block[16] = {};
  memcpy(block, p, n);
  return (unsigned)leave(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block))) & ((1u << n) - 1);
#else
  (void)leave;
  unsigned bits = 0;
  for (size_t i = 0; i < n; i++) {
    if (!keep(static_cast<unsigned char>(p[i]))) bits |= 1u << i;
  }
  return bits;
#endif
}

// The bytes a link escapes (with amp, '&' too), a block at a time.
unsigned link_leaves(const char *p, size_t n, bool amp) {
  auto keep = [amp](unsigned char c) { return link_plain(c) && !(amp && c == '&'); };
#ifdef __SSE2__
  auto leave = [amp](__m128i v) {
    // Outside 0x21..0x7E: signed, below 0x21 (0x80..0xFF are below 0), or 0x7F.
    __m128i m = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
    m = _mm_or_si128(m, any_of(v, '"', '\'', '<', '>', '\\', '^', '`', '{', '|', '}'));
    if (amp) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    return _mm_movemask_epi8(m);
  };
#else
  auto leave = nullptr;
#endif
  return block_leaves(p, n, keep, leave);
}

// The quotes in a value, a block at a time.
unsigned quote_leaves(const char *p, size_t n) {
  auto keep = [](unsigned char c) { return c != '"' && c != '\''; };
#ifdef __SSE2__
  auto leave = [](__m128i v) { return _mm_movemask_epi8(any_of(v, '"', '\'')); };
#else
  auto leave = nullptr;
#endif
  return block_leaves(p, n, keep, leave);
}

// The bytes inside a URL that trim_url must look at, a block at a time.
unsigned url_inner_leaves(const char *p, size_t n) {
  auto keep = [](unsigned char c) { return !url_inner_special(c); };
#ifdef __SSE2__
  auto leave = [](__m128i v) { return _mm_movemask_epi8(any_of(v, '\t', '\n', '\r', '\\')); };
#else
  auto leave = nullptr;
#endif
  return block_leaves(p, n, keep, leave);
}

// The index of the first of the n bytes at p that leaves(bytes, at most 16)
// flags, or n.
template <typename Leaves>
size_t first_leaving(const char *p, size_t n, Leaves leaves) {
  for (size_t at = 0; at < n; at += 16) {
    if (const unsigned bits = leaves(p + at, n - at < 16 ? n - at : 16)) return at + (size_t)__builtin_ctz(bits);
  }
  return n;
}

constexpr byte_class form_plain([](unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || in("!()*,-./:=?@_~", c);
});

// The five parts of a URL reference (RFC 3986, appendix B).
struct url_parts {
  bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
  std::string scheme, authority, path, query, fragment;
};

url_parts split_url(const std::string &s) {
  url_parts u;
  size_t p = 0;
  const size_t colon = s.find_first_of(":/?#");
  if (colon != std::string::npos && colon > 0 && s[colon] == ':' && is_alpha(s[0])) {
    bool scheme_chars = true;
    for (size_t i = 1; i < colon; i++) {
      const unsigned char c = s[i];
      if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') scheme_chars = false;
    }
    if (scheme_chars) {
      u.has_scheme = true;
      u.scheme = s.substr(0, colon);
      p = colon + 1;
    }
  }
  if (s.compare(p, 2, "//") == 0) {
    const size_t end = s.find_first_of("/?#", p + 2);
    u.has_authority = true;
    u.authority = s.substr(p + 2, end == std::string::npos ? std::string::npos : end - p - 2);
    p = end == std::string::npos ? s.size() : end;
  }
  const size_t path_end = s.find_first_of("?#", p);
  u.path = s.substr(p, path_end == std::string::npos ? std::string::npos : path_end - p);
  p = path_end == std::string::npos ? s.size() : path_end;
  if (p < s.size() && s[p] == '?') {
    const size_t end = s.find('#', p);
    u.has_query = true;
    u.query = s.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
    p = end == std::string::npos ? s.size() : end;
  }
  if (p < s.size() && s[p] == '#') {
    u.has_fragment = true;
    u.fragment = s.substr(p + 1);
  }
  return u;
}

// RFC 3986, section 5.2.4.
std::string remove_dot_segments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.compare(0, 3, "../") == 0) {
      in.erase(0, 3);
    } else if (in.compare(0, 2, "./") == 0) {
      in.erase(0, 2);
    } else if (in.compare(0, 3, "/./") == 0) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      const size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      const size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      out.append(in, 0, next);
      in.erase(0, next);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> remove_quote(attr_value value) {
  if (!value.str) return std::nullopt;
  const char *p = value.str, *const end = value.str + value.len;
  char open = 0;
  if (p < end && (*p == '"' || *p == '\'')) open = *p++;
  // Up to the first quote the value is copied as it stands.
  const char *quote = p + first_leaving(p, (size_t)(end - p), quote_leaves);
  if (quote == end) return std::string(p, end);
  std::string out(p, quote);
  out.reserve(value.len);
  for (p = quote; p < end; p++) {
    if (*p == '"' || *p == '\'') {
      if (*p == open && p + 1 == end) break;
      out += *p == '"' ? "%22" : "%27";
    } else {
      out += *p;
    }
  }
  return out;
}

std::optional<std::string> bare_value(attr_value value) {
  if (!value.str) return std::nullopt;
  const char *p = value.str;
  size_t len = value.len;
  char open = 0;
  if (len > 0 && (*p == '"' || *p == '\'')) {
    open = *p++;
    len--;
  }
  if (open && len > 0 && p[len - 1] == open) len--;
  return decode_bytes(p, len);
}

bool url_value_into(attr_value value, std::string &url) {
  if (!value.str) return false;
  // Most values hold no quote between their own quotes: their references
  // are decoded straight from the page, with no copy in between.
  const char *p = value.str, *end = value.str + value.len;
  const char open = p < end && (*p == '"' || *p == '\'') ? *p++ : 0;
  const char *quote = p + first_leaving(p, (size_t)(end - p), quote_leaves);
  if (quote + 1 == end && *quote == open) end = quote;
  if (quote >= end) {
    decode_into(url, p, (size_t)(end - p), true);
  } else {
    const std::string unquoted = *remove_quote(value);
    decode_into(url, unquoted.data(), unquoted.size(), true);
  }
  trim_url_in_place(url);
  return true;
}

std::optional<std::string> url_value(attr_value value) {
  std::string url;
  if (!url_value_into(value, url)) return std::nullopt;
  return url;
}

std::string url_encode(std::string_view str) {
  // Room for every byte escaped, cut to what was written.
  std::string out(str.size() * 3, '\0');
  out.resize(url_encode_to(&out[0], str));
  return out;
}

size_t url_encode_to(char *out, std::string_view str) {
  char *o = out;
  for (unsigned char c : str) {
    if (c == ' ') {
      *o++ = '+';
    } else if (url_plain(c)) {
      *o++ = static_cast<char>(c);
    } else {
      o[0] = '%';
      o[1] = kHex[c >> 4];
      o[2] = kHex[c & 15];
      o += 3;
    }
  }
  return (size_t)(o - out);
}

std::string decode_references(const std::string &value) { return decode_bytes(value.data(), value.size()); }

namespace {

// The Shift_JIS code of the docomo pictograph the code point cp stands
// for, or 0: docomo's own codes U+E63E..U+E757 (the user-defined area's
// codes of F89F..F9FC), the Shift_JIS codes themselves written as code
// points, and the standard characters of the pictograph table.
unsigned pictograph_code(long cp) {
  unsigned code = 0;
  if (cp >= 0xE63E && cp <= 0xE757) {
    const unsigned index = (unsigned)(cp - 0xE000), trail = index % 188;
    code = (0xF0 + index / 188) << 8 | (trail < 63 ? 0x40 + trail : 0x80 + trail - 63);
  } else if (cp >= 0xF89F && cp <= 0xF9FC) {
    code = (unsigned)cp;
  } else {
    for (const pictograph &p : pictograph_table) {
      if (p.unicode[0] == (unsigned)cp && p.unicode[1] == 0) return p.code;
    }
    return 0;
  }
  return find_pictograph((unsigned char)(code >> 8), (unsigned char)code) ? code : 0;
}

// Whether amp starts "&name;" or "&#...;" (letters and digits), which a
// handset would read as a reference once the writer has dropped the first
// bytes of two-byte characters that have no second byte.
bool looks_like_reference(const char *amp, const char *lim) {
  const char *p = amp + 1;
  auto skip_dropped = [&] {
    while (p < lim && is_lead_byte((unsigned char)*p) &&
           (p + 1 == lim || !is_trail_byte((unsigned char)p[1])))
      p++;
  };
  skip_dropped();
  if (p < lim && *p == '#') p++;
  skip_dropped();
  const char *name = p;
  while (p < lim && (is_alpha(*p) || is_digit(*p))) {
    p++;
    skip_dropped();
  }
  return p != name && p < lim && *p == ';';
}

// Whether amp starts "&#" and what follows to the text's end could be the
// start of a numeric reference: the rest of it may follow in the next
// text, after a tag that writes nothing.
bool ends_in_numeric_start(const char *amp, const char *lim) {
  const char *p = amp + 1;
  if (p >= lim || *p != '#') return false;
  for (p++; p < lim; p++) {
    if (!is_alpha(*p) && !is_digit(*p) && !is_lead_byte((unsigned char)*p)) return false;
  }
  return true;
}

const char *const kDeckReferences[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&nbsp;"};

}  // namespace

void append_deck_text(std::string &out, const char *s, size_t len, bool quoted,
                      std::string *unwritable) {
  const char *const lim = s + len;
  const char *amp = static_cast<const char *>(memchr(s, '&', len));
  while (amp != nullptr) {
    out.append(s, amp - s);
    s = amp + 1;
    const char *next = nullptr;
    bool kept = false;
    for (const char *ref : kDeckReferences) {
      const size_t n = strlen(ref);
      if ((size_t)(lim - amp) >= n && memcmp(amp, ref, n) == 0) {
        out.append(ref, n);
        s = amp + n;
        kept = true;
        break;
      }
    }
    if (!kept) {
      const long cp = read_reference(amp, lim, &next);
      if (cp < 0) {
        // Not a reference HTML reads: shown as written, its '&' escaped
        // where a handset would read a reference.
        out += looks_like_reference(amp, lim) || ends_in_numeric_start(amp, lim) ? "&amp;" : "&";
      } else {
        s = next;
        unsigned code = 0;
        if (cp == '&') {
          out += "&amp;";
        } else if (cp == '<') {
          out += "&lt;";
        } else if (cp == '>') {
          out += "&gt;";
        } else if (cp == 0xA0) {
          out += "&nbsp;";
        } else if (cp == '\'' && quoted) {
          out += "&#27;";
        } else if (is_character(cp) && cp < 0x80) {
          // A control character is shown as a space.
          out += cp < 0x20 || cp == 0x7F ? ' ' : (char)cp;
        } else if (cp >= 0xF89F && cp <= 0xF9FC && (code = pictograph_code(cp)) != 0) {
          // A pictograph's Shift_JIS code, as i-mode pages write them (CP932
          // has some of these code points as other characters).
          append_cp932(out, code);
        } else if (is_character(cp) && append_cp932(out, cp932_code((unsigned)cp))) {
        } else if (is_character(cp) && (code = pictograph_code(cp)) != 0) {
          append_cp932(out, code);
        } else {
          out += "\x81\xAC";
          if (unwritable) unwritable->append(amp, (size_t)(next - amp));
        }
      }
    }
    amp = static_cast<const char *>(memchr(s, '&', (size_t)(lim - s)));
  }
  out.append(s, (size_t)(lim - s));
}

std::string trim_url(std::string url) {
  trim_url_in_place(url);
  return url;
}

void trim_url_in_place(std::string &url) {
  size_t begin = 0, end = url.size();
  while (begin < end && (unsigned char)url[begin] <= 0x20) begin++;
  while (end > begin && (unsigned char)url[end - 1] <= 0x20) end--;
  // Tabs and line ends inside are dropped.  A browser reads a backslash
  // before the query as a slash in an http or https URL, or in a reference
  // without a scheme; the scheme is looked at only when there is a backslash.
  // Most URLs have neither: up to the first tab, line end or backslash
  // nothing changes.
  const size_t first = begin + first_leaving(url.data() + begin, end - begin, url_inner_leaves);
  if (first == end) {
    if (begin != 0 || end != url.size()) {
      url.erase(end);
      url.erase(0, begin);
    }
    return;
  }
  // A byte 0x5C that is the second byte of a Shift_JIS character (ソ 83 5C,
  // 表 95 5C) is part of that character, never a backslash.
  // The pairs are taken as the page's bytes stand, before its tabs and line
  // ends go; where the backslashes of the path are is kept.
  std::vector<size_t> backslashes;
  bool in_path = true;
  size_t kept = 0;
  for (size_t i = begin; i < end; i++) {
    const char c = url[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    url[kept++] = c;
    if (sjis_pair(url, i, end)) {
      url[kept++] = url[++i];
      continue;
    }
    if (c == '?' || c == '#') in_path = false;
    if (c == '\\' && in_path) backslashes.push_back(kept - 1);
  }
  url.resize(kept);
  if (backslashes.empty()) return;
  const url_parts parts = split_url(url);
  if (!parts.has_scheme || equal_nocase(parts.scheme.c_str(), "http") || equal_nocase(parts.scheme.c_str(), "https")) {
    for (size_t at : backslashes) url[at] = '/';
  }
}

std::string collapse_space(const std::string &text) {
  std::string out;
  bool pending = false;
  for (unsigned char c : text) {
    if (is_space(c)) {
      pending = !out.empty();
    } else {
      if (pending) out += ' ';
      pending = false;
      out += (char)c;
    }
  }
  return out;
}

namespace {

// Appends url with the link escape; amp: '&' as &amp; besides.  The bytes
// between escapes are copied whole.
void append_escaped_link(std::string &out, const std::string &url, bool amp) {
  out.reserve(out.size() + url.size() + url.size() / 4);
  const char *p = url.data();
  const size_t n = url.size();
  size_t done = 0;
  for (size_t at = 0; at < n; at += 16) {
    for (unsigned bits = link_leaves(p + at, n - at < 16 ? n - at : 16, amp); bits != 0; bits &= bits - 1) {
      const size_t i = at + (size_t)__builtin_ctz(bits);
      out.append(p + done, i - done);
      if (p[i] == '&') {
        out += "&amp;";
      } else {
        append_escape(out, static_cast<unsigned char>(p[i]));
      }
      done = i + 1;
    }
  }
  out.append(p + done, n - done);
}

}  // namespace

std::string link_escape_bytes(const std::string &url) {
  std::string out;
  append_escaped_link(out, url, false);
  return out;
}

std::string link_escape(const std::string &url) {
  std::string out;
  append_escaped_link(out, url, true);
  return out;
}

void append_link_escape(std::string &out, const std::string &url) { append_escaped_link(out, url, true); }

namespace {

// form_escape, and with twice the escape of that (a '%' as "%25", a '+' as
// "%2B"; the other bytes it writes are plain) in the same pass.
template <bool twice>
std::string form_escape_as(const std::string &value) {
  // Names and values are mostly plain: then they stay as they are.
  size_t plain = 0;
  while (plain < value.size() && form_plain(static_cast<unsigned char>(value[plain]))) plain++;
  if (plain == value.size()) return value;
  std::string out;
  out.reserve(value.size() + value.size() / 2);
  out.append(value, 0, plain);
  // Runs of bytes a form keeps are copied whole.
  for (size_t i = plain; i < value.size();) {
    size_t run = i;
    while (run < value.size() && form_plain(static_cast<unsigned char>(value[run]))) run++;
    out.append(value, i, run - i);
    if (run == value.size()) break;
    if (value[run] == ' ') {
      out += twice ? "%2B" : "+";
    } else {
      const unsigned char c = static_cast<unsigned char>(value[run]);
      out += twice ? "%25" : "%";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    i = run + 1;
  }
  return out;
}

}  // namespace

std::string form_escape(const std::string &value) { return form_escape_as<false>(value); }

std::string form_escape_twice(const std::string &value) { return form_escape_as<true>(value); }

std::string resolve_reference(const std::string &base_url, const std::string &reference) {
  const url_parts ref = split_url(reference);
  const url_parts base = split_url(base_url);
  // A base that is a relative path itself ("m/", "../m/") gives a relative
  // path whose dot segments are the resolver's, later, to remove.
  const bool relative_base =
      !base.has_scheme && !base.has_authority && (base.path.empty() || base.path[0] != '/');
  url_parts t;
  if (ref.has_scheme) {
    t = ref;
    t.path = remove_dot_segments(ref.path);
  } else {
    t.has_scheme = base.has_scheme;
    t.scheme = base.scheme;
    if (ref.has_authority) {
      t.has_authority = true;
      t.authority = ref.authority;
      t.path = remove_dot_segments(ref.path);
      t.has_query = ref.has_query;
      t.query = ref.query;
    } else {
      t.has_authority = base.has_authority;
      t.authority = base.authority;
      if (ref.path.empty()) {
        t.path = base.path;
        t.has_query = ref.has_query || base.has_query;
        t.query = ref.has_query ? ref.query : base.query;
      } else {
        if (ref.path[0] == '/') {
          t.path = remove_dot_segments(ref.path);
        } else if (base.has_authority && base.path.empty()) {
          t.path = remove_dot_segments("/" + ref.path);
        } else {
          const size_t slash = base.path.rfind('/');
          const std::string merged =
              (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) +
              ref.path;
          t.path = relative_base ? merged : remove_dot_segments(merged);
        }
        t.has_query = ref.has_query;
        t.query = ref.query;
      }
    }
    t.has_fragment = ref.has_fragment;
    t.fragment = ref.fragment;
  }
  // A browser asks a server for "/", never for an empty path.
  if (t.has_authority && t.path.empty()) t.path = "/";
  std::string out;
  if (t.has_scheme) out += t.scheme + ":";
  if (t.has_authority) out += "//" + t.authority;
  out += t.path;
  if (t.has_query) out += "?" + t.query;
  if (t.has_fragment) out += "#" + t.fragment;
  return out;
}

}  // namespace tarnwick
