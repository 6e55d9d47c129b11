// SPDX-License-Identifier: Apache-2.0
// The docomo pictographs F89F..F9FC (the 166 basic ones, the 10 added to the
// basic set later and the 76 extended ones) with their au (EZweb) icons.
#ifndef TARNWICK_PICTOGRAPHS_H
#define TARNWICK_PICTOGRAPHS_H

namespace tarnwick {

enum { sizeof_pictograph_table = 252 };

enum pictograph_group { pictograph_basic, pictograph_added, pictograph_extended };
enum au_match { au_exact, au_best_fit, au_none };

struct pictograph {
  unsigned short code;         // Shift_JIS code, e.g. 0xF89F
  unsigned short number;       // docomo's number: 1..176, or 1..76 in the extended set
  enum pictograph_group group;
  const char *name;            // docomo's name, Shift_JIS (CP932) bytes
  unsigned int unicode[2];     // the standard character(s), 0 where there is none
  enum au_match match;         // how close the au icon is
  unsigned short icon[2];      // au icon number(s) for <IMG ICON="n">; 0 where none
  bool on_every_handset;       // every icon number is in 1..334 or 500..518
};

// Sorted by code.
extern const pictograph pictograph_table[sizeof_pictograph_table];

// The text-mode text of each entry that is not a basic pictograph (the
// basic ones' are the emoji table's): docomo's name or a shorter one; "" for
// the basic ones.  In the order of pictograph_table.
extern const char *const pictograph_short_text[sizeof_pictograph_table];

// The entry for the two-byte code (hi, lo), or nullptr when it names none.
const pictograph *find_pictograph(unsigned char hi, unsigned char lo);

}  // namespace tarnwick

#endif
