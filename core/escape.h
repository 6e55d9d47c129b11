// SPDX-License-Identifier: Apache-2.0
// What links and forms do to attribute values on their way into a deck:
// character references decoded, URLs resolved and escaped for DEST and SRC,
// form names and values escaped as a browser sends them.  All of them work
// on the page's bytes (Shift_JIS passes through byte by byte).
#ifndef TARNWICK_ESCAPE_H
#define TARNWICK_ESCAPE_H

#include <optional>
#include <string>
#include <string_view>

#include "tag.h"

namespace tarnwick {

// The bare value of an attribute as the scanner gives it (with or without
// its quotes), other quotes escaped as %22 and %27; nothing for a missing
// value.  Used where a value is shown rather than sent.
std::optional<std::string> remove_quote(attr_value value);

// A NAME or VALUE as the page meant it: its quotes stripped, its character
// references decoded; nothing for a missing value.
std::optional<std::string> bare_value(attr_value value);

// A URL attribute as a browser reads it: remove_quote, character references
// decoded, white space at either end dropped.
std::optional<std::string> url_value(attr_value value);
// The same into url (which it replaces, keeping its memory); false, and url
// as it was, for a missing value.
bool url_value_into(attr_value value, std::string &url);

// Escapes text for an HDML variable assignment: space as '+', %XX for
// bytes outside 0x21..0x7E and for ' + $ % & ;.
std::string url_encode(std::string_view str);
// The same written at out, which has room for three bytes per byte of str;
// returns the number of bytes written.
size_t url_encode_to(char *out, std::string_view str);

// Decodes the character references of a form value or URL as a browser
// sends them from a Shift_JIS page, in one pass from left to right: HTML's
// named references (HTML 4's names and AMP LT GT QUOT) and &#N; / &#xH; with
// any value become the character's CP932 bytes, or "&#N;" (decimal) for a
// character CP932 lacks; what is no character (U+0000, a surrogate, past
// U+10FFFF) is sent as U+FFFD, "&#65533;".  A reference without its ';' or
// with another name stays as written.
std::string decode_references(const std::string &value);

// Appends to out the page text at s (len bytes) as deck text: each
// reference decode_references reads becomes the character's CP932 bytes,
// the code of the docomo pictograph it stands for (docomo's U+E63E..U+E757,
// the pictographs' own codes F89F..F9FC, or a pictograph's standard
// character that CP932 lacks, such as U+00A9), or one of HDML's own
// references (&amp; &lt; &gt; &nbsp; for & < > and U+00A0; a quote is
// written as it is); &amp; &lt; &gt; &quot; &nbsp; stay as written, and an '&'
// that starts no reference is escaped where a handset would read one.
// quoted: the text stands between apostrophes, which one would end.  A
// reference to anything else becomes 〓 (81 AC), and is appended as written
// to unwritable (when given).
void append_deck_text(std::string &out, const char *s, size_t len, bool quoted,
                      std::string *unwritable);

// A URL as a browser reads it from an attribute: without the white space
// and control bytes at either end, without tabs and line ends inside, and
// in an http URL or a reference without a scheme with a backslash before
// the query read as a slash.
std::string trim_url(std::string url);
// The same on url itself.
void trim_url_in_place(std::string &url);

// White space at either end removed and every inner run of white space
// made one space, as an OPTION's text becomes its value.
std::string collapse_space(const std::string &text);

// Escapes a URL without changing its structure: %XX for control bytes,
// space, bytes 0x7F..0xFF and " ' < > \ ^ ` { | }; all else stays.
std::string link_escape_bytes(const std::string &url);

// link_escape_bytes, then '&' as &amp; for the HDML attribute the URL
// stands in.
std::string link_escape(const std::string &url);
// The same, appended to out.
void append_link_escape(std::string &out, const std::string &url);

// application/x-www-form-urlencoded for one name or value: space as '+',
// every byte outside the letters, digits and ! ( ) * , - . / : = ? @ _ ~ as
// %XX.
std::string form_escape(const std::string &value);

// form_escape applied twice, for a value that the handset unescapes once
// before it inserts it into the submitted data without escaping.
std::string form_escape_twice(const std::string &value);

// Resolves reference against base as a browser does: RFC 3986, sections
// 5.2 to 5.4, with dot segments removed.  A base without scheme or
// authority gives a reference without them, to be resolved later against
// the URL the base is relative to (the dot segments of a relative path are
// then kept for that).
std::string resolve_reference(const std::string &base, const std::string &reference);

}  // namespace tarnwick

#endif
