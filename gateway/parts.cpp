// SPDX-License-Identifier: Apache-2.0
// The part parameter in URLs, the next-part URL template and the deck limit.
#include "parts.h"

#include <string.h>
#include <strings.h>

const char kPartParameter[] = "tarnwick-part";
const char kPartHeader[] = "X-Tarnwick-Part";

namespace {

// Decimal digits only, at most max (else -1).
long plain_number(const char *s, size_t len, long max) {
  if (len == 0) return -1;
  long n = 0;
  for (size_t i = 0; i < len; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    n = n * 10 + (s[i] - '0');
    if (n > max) return -1;
  }
  return n;
}

bool is_part_item(const std::string &item) {
  size_t name_len = strlen(kPartParameter);
  return item.compare(0, name_len, kPartParameter) == 0 &&
         (item.size() == name_len || item[name_len] == '=');
}

}  // namespace

long parse_part_number(const std::string &value) {
  long n = plain_number(value.data(), value.size(), kLargestPart);
  return n >= 1 ? n : 0;
}

bool strip_part_parameter(std::string *url, long *part) {
  size_t q = url->find('?');
  if (q == std::string::npos) return false;
  size_t end = url->find('#', q);
  if (end == std::string::npos) end = url->size();
  // The query's items, '&' between them, all but the part's kept as they
  // are (empty ones too).
  std::string kept;
  bool found = false, first = true;
  size_t at = q + 1;
  for (;;) {
    size_t amp = url->find('&', at);
    if (amp == std::string::npos || amp > end) amp = end;
    std::string item = url->substr(at, amp - at);
    if (is_part_item(item)) {
      found = true;
      size_t name_len = strlen(kPartParameter);
      *part = item.size() > name_len ? parse_part_number(item.substr(name_len + 1)) : 0;
    } else {
      if (!first) kept += '&';
      kept += item;
      first = false;
    }
    if (amp >= end) break;
    at = amp + 1;
  }
  if (!found) return false;
  std::string out = url->substr(0, q);
  if (!first) out += '?' + kept;
  out += url->substr(end);
  url->swap(out);
  return true;
}

std::string part_url_template(const std::string &url) {
  std::string page = url;
  long ignored = 0;
  strip_part_parameter(&page, &ignored);
  size_t end = page.find('#');
  if (end == std::string::npos) end = page.size();
  std::string t;
  for (size_t i = 0; i < end; ++i) {
    if (page[i] == '%') t += '%';
    t += page[i];
  }
  if (t.find('?') == std::string::npos) t += '?';
  else if (t.back() != '?' && t.back() != '&') t += '&';
  t += kPartParameter;
  t += "=%d";
  return t;
}

long handset_deck_limit(const std::string &max_pdu, long configured) {
  // Blanks around the figure are allowed, nothing else.
  size_t b = max_pdu.find_first_not_of(" \t");
  size_t e = max_pdu.find_last_not_of(" \t");
  if (b != std::string::npos) {
    // Any run of digits is a figure; one past the largest (or past what a
    // long holds) is the largest.
    std::string digits = max_pdu.substr(b, e - b + 1);
    bool all_digits = digits.find_first_not_of("0123456789") == std::string::npos;
    if (all_digits) {
      size_t nz = digits.find_first_not_of('0');
      if (nz != std::string::npos) {
        if (digits.size() - nz > 6) return kLargestDeckLimit;
        long n = plain_number(digits.data() + nz, digits.size() - nz, 999999);
        if (n >= kSmallestDeckLimit) return n > kLargestDeckLimit ? kLargestDeckLimit : n;
      }
    }
  }
  return configured;
}

bool parse_max_deck_directive(const char *value, long *limit) {
  if (!value) return false;
  if (strcasecmp(value, "off") == 0) {
    *limit = 0;
    return true;
  }
  long n = plain_number(value, strlen(value), kLargestDeckLimit);
  if (n == 0) {
    *limit = 0;
    return true;
  }
  if (n < kSmallestDeckLimit) return false;
  *limit = n;
  return true;
}
