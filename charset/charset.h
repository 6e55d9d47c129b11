// SPDX-License-Identifier: Apache-2.0
// Character sets of pages that arrive in something other than Shift_JIS:
// finding a page's charset and converting its bytes to CP932 (the Shift_JIS
// the converter reads).  Used by the console program (--charset) and by the
// gateway; the converter core knows nothing of it.
#ifndef TARNWICK_CHARSET_H
#define TARNWICK_CHARSET_H

#include <stddef.h>

#include <string>

enum charset_kind {
  charset_unknown,      // neither a name below nor one the C library's iconv knows
  charset_shift_jis,    // Shift_JIS, CP932, Windows-31J, x-sjis, US-ASCII: bytes pass as they are
  charset_iconv         // converted to CP932 through iconv
};

// What to do with pages in the charset `name` (case does not matter).
// *iconv_name, when not null, receives the name handed to iconv.
charset_kind charset_lookup(const std::string &name, std::string *iconv_name = nullptr);

// The charset parameter of a Content-Type header value, without quotes;
// "" when there is none.
std::string charset_from_content_type(const std::string &content_type);

// The charset named by a <meta> tag (charset="..." or
// http-equiv content="...; charset=...") that starts within the first 1024
// bytes of the page; "" when there is none.
std::string charset_from_meta(const char *page, size_t len);

// The charset of a page: the Content-Type's parameter, else the page's
// <meta>, else Shift_JIS.
std::string charset_detect(const std::string &content_type, const char *page, size_t len);

enum charset_result {
  charset_ok = 0,
  charset_unknown_name = 1,  // the name is not one charset_lookup knows
  charset_no_memory = 2
};

// Stores in *out the page[0 .. len) in CP932.  Shift_JIS and its kin are
// copied as they are.  Otherwise every character becomes its CP932 form; a
// Unicode character that is the standard character of a docomo pictograph
// becomes that pictograph's two bytes; variation selectors (U+FE0E, U+FE0F)
// are dropped, also between a pictograph's two characters (a keycap written
// 1 U+FE0F U+20E3); any other character with no CP932 form, and every run of
// bytes that is not a character of the charset (in UTF-8 the longest start
// of a well-formed sequence; in ISO-2022-JP also an ESC that starts none of
// its escapes), becomes U+3013 GETA MARK (81 AC), and what follows is read
// as usual.
// A byte order mark at the start is dropped.
charset_result charset_to_cp932(const std::string &name, const char *page, size_t len,
                                std::string *out);

#endif
