// SPDX-License-Identifier: Apache-2.0
// Pictographs as the handset's own icons.  An HDML handset has built-in
// pictographs, shown by number with <IMG ICON="n">; a tag can stand only in
// the display card's formatted text, so the title, a choice item's label and
// value, a text area's initial value and every attribute or variable value
// keep the pictograph's text.
#include "icons.h"

#include <stdio.h>

#include <string>

#include "conversion.h"
#include "emoji.h"
#include "hdmlstruct.h"
#include "pictographs.h"

namespace tarnwick {

namespace {

// The icon tags of every table entry that has them, in table order; empty
// for the others.  Built once, in place, so that no conversion leaves heap
// memory behind.
struct IconTags {
  char tags[sizeof_pictograph_table][40];
  IconTags() {
    for (int i = 0; i < sizeof_pictograph_table; i++) {
      const pictograph &p = pictograph_table[i];
      char *o = tags[i];
      *o = '\0';
      if (p.match == au_none || !p.on_every_handset) continue;
      for (unsigned short icon : p.icon) {
        if (icon != 0) o += snprintf(o, tags[i] + sizeof tags[i] - o, "<IMG ICON=\"%u\">", icon);
      }
    }
  }
};

const IconTags &icon_table() {
  static const IconTags table;
  return table;
}

// The icon tags for the code (hi, lo) in icon mode: "<IMG ICON=\"n\">" (two
// tags for a pair), when its au icon, exact or best fit, is one that every
// handset shows; nullptr otherwise (and always in text mode).
const char *icon_tags(const conversion &cv, unsigned char hi, unsigned char lo) {
  if (!icon_mode(cv)) return nullptr;
  const pictograph *p = find_pictograph(hi, lo);
  if (p == nullptr) return nullptr;
  const char *tags = icon_table().tags[p - pictograph_table];
  return tags[0] != '\0' ? tags : nullptr;
}

}  // namespace

bool icon_mode(const conversion &cv) { return cv.pictograph_mode == TARNWICK_PICTOGRAPHS_ICONS; }

const char *pictograph_text(const conversion &cv, unsigned char hi, unsigned char lo) {
  const int index = emoji_index(hi, lo);
  if (index == 0) {
    // An added or extended pictograph: docomo's name with icons, else its
    // short text.
    if (const pictograph *p = find_pictograph(hi, lo)) {
      return icon_mode(cv) ? p->name : pictograph_short_text[p - pictograph_table];
    }
  }
  return cv.emoji.table[index];
}

void add_content_text(conversion &cv, hdmloutput output, const char *text, size_t len) {
  if (!icon_mode(cv) ||
      !(output == enum_body || (output == enum_current && is_current_output(cv, enum_body)))) {
    add_piece_bytes(cv, output, text, len);
    return;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *const end = p + len;
  const unsigned char *run = p;
  while (p < end) {
    if (!is_lead_byte(*p) || p + 1 == end || !is_trail_byte(p[1])) {
      // A single byte, or a first byte that the writer drops.
      ++p;
      continue;
    }
    const char *tags = (*p == 0xF8 || *p == 0xF9) ? icon_tags(cv, p[0], p[1]) : nullptr;
    if (tags != nullptr) {
      if (p != run)
        add_piece_bytes(cv, output, reinterpret_cast<const char *>(run), (size_t)(p - run));
      add_piece(cv, output, tags);
      run = p + 2;
    }
    p += 2;
  }
  if (run == reinterpret_cast<const unsigned char *>(text)) {
    add_piece_bytes(cv, output, text, len);
  } else if (p != run) {
    add_piece_bytes(cv, output, reinterpret_cast<const char *>(run), (size_t)(p - run));
  }
}

}  // namespace tarnwick
