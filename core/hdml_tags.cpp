// SPDX-License-Identifier: Apache-2.0
// Reading a written deck's tags (hdml_tags.h).
#include "hdml_tags.h"

namespace tarnwick {
namespace hdml {

bool read_tag(std::string_view s, size_t i, tag_info *t, bool opts) {
  const size_t n = s.size();
  size_t j = i + 1;
  t->b = i;
  t->end = false;
  t->name.clear();
  t->opts.clear();
  if (j < n && s[j] == '/') {
    t->end = true;
    j++;
  }
  if (j >= n || !is_alpha(s[j])) return false;
  while (j < n && is_alnum(s[j])) t->name.add(s[j++]);
  for (;;) {
    j = skip_space(s, j);
    if (j >= n) return false;
    if (s[j] == '>') {
      t->e = j + 1;
      return true;
    }
    size_t kb = j;
    while (j < n && !is_space(s[j]) && s[j] != '=' && s[j] != '>') j++;
    if (j == kb) {  // a stray '='
      j++;
      continue;
    }
    option_span o;
    if (opts)
      for (size_t k = kb; k < j; k++) o.key.add(s[k]);
    size_t k = skip_space(s, j);
    if (k < n && s[k] == '=') {
      k = skip_space(s, k + 1);
      if (k < n && (s[k] == '\'' || s[k] == '"')) {
        // No second byte of a Shift_JIS character is a quote, a space or
        // '>' (they are 0x40 and up), so bytes can be looked for as they are.
        const void *q = memchr(s.data() + k + 1, s[k], n - k - 1);
        if (q == nullptr) return false;
        size_t e = (size_t)(static_cast<const char *>(q) - s.data());
        o.vb = k + 1;
        o.ve = e;
        o.value = s.substr(o.vb, o.ve - o.vb);
        j = e + 1;
      } else {
        size_t e = k;
        while (e < n && !is_space(s[e]) && s[e] != '>') e++;
        o.vb = k;
        o.ve = e;
        o.value = s.substr(o.vb, o.ve - o.vb);
        j = e;
      }
    } else {
      o.vb = o.ve = j;
    }
    if (opts) t->opts.push_back(o);
  }
}


}  // namespace hdml
}  // namespace tarnwick
