// SPDX-License-Identifier: Apache-2.0
// Building a deck's fragments: texts joined in one allocation, instead of a
// temporary string for every '+'.
#ifndef TARNWICK_CAT_H
#define TARNWICK_CAT_H

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnwick {

// Appends every part to out, making room once.
inline void append_cat(std::string &out, std::initializer_list<std::string_view> parts) {
  size_t n = out.size();
  for (std::string_view p : parts) n += p.size();
  out.reserve(n);
  for (std::string_view p : parts) out.append(p.data(), p.size());
}

// The parts joined.
inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  append_cat(out, parts);
  return out;
}

}  // namespace tarnwick

#endif
