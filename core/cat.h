// SPDX-License-Identifier: Apache-2.0
// Building a deck's fragments: texts joined in one allocation, instead of a
// temporary string for every '+'.
#ifndef TARNWICK_CAT_H
#define TARNWICK_CAT_H

#include <string.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnwick {

// Appends every part to out, making room once and copying each part
// straight into place.  No part may show out's own bytes.
inline void append_cat(std::string &out, std::initializer_list<std::string_view> parts) {
  size_t at = out.size(), n = at;
  for (std::string_view p : parts) n += p.size();
  out.resize(n);
  for (std::string_view p : parts) {
    if (p.size() == 1) {
      out[at] = p[0];
    } else if (!p.empty()) {
      memcpy(&out[at], p.data(), p.size());
    }
    at += p.size();
  }
}

// The parts joined.
inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  append_cat(out, parts);
  return out;
}

}  // namespace tarnwick

#endif
