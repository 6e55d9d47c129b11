// SPDX-License-Identifier: Apache-2.0
// ASCII letters compared and folded without regard to case, the same in
// every locale (HTML's element, attribute and keyword names, charset names).
#ifndef TARNWICK_ASCII_H
#define TARNWICK_ASCII_H

#include <string.h>

#include <string>

namespace tarnwick {

// c with an ASCII capital letter made small; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Returns true if s begins with prefix, ASCII letters compared without
// regard to case.
inline bool starts_nocase(const char *s, const char *prefix) {
  for (; *prefix; ++s, ++prefix) {
    if (ascii_lower(*s) != ascii_lower(*prefix)) return false;
  }
  return true;
}

// Returns true if a equals b, ASCII letters compared without regard to case.
inline bool equal_nocase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

// Returns true if s ends with suffix, byte for byte.
inline bool ends_with(const std::string &s, const char *suffix) {
  const size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace tarnwick

#endif
