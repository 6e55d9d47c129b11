// SPDX-License-Identifier: Apache-2.0
// The emoji table: the built-in replacement text of every emoji code (its
// texts, default_emoji_table, are generated into pictographs.cpp from data/),
// and the overrides that an emoji file and ./emoji.txt may give.
#include "emoji.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <errno.h>

#include "conversion.h"
#include "support.h"

namespace tarnwick {

namespace {

// Returns true for the bytes that may stand between the number and the text
// of an emoji.txt line, and before the number.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Applies one line of an emoji file to texts: "<number> <text>" sets entry
// number to a copy of text and counts it in *applied; any other line is
// ignored.
void apply_line(char *line, char **texts, int *applied) {
  size_t len = strlen(line);
  while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) {
    line[--len] = '\0';
  }
  const char *p = line;
  while (is_separator(*p)) ++p;
  if (*p < '0' || *p > '9') return;
  int number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Any number past the table stays past it, however many digits follow.
    if (number < sizeof_emoji_table) number = number * 10 + (*p - '0');
  }
  if (number < 1 || number >= sizeof_emoji_table) return;
  if (!is_separator(*p)) return;
  while (is_separator(*p)) ++p;
  char *text = checked_strdup(p);
  free(texts[number]);
  texts[number] = text;
  ++*applied;
}

void free_texts(char **texts) {
  for (int i = 0; i < sizeof_emoji_table; ++i) {
    free(texts[i]);
    texts[i] = nullptr;
  }
}

}  // namespace

int read_emoji_file(const char *path, char **texts, int *applied) {
  FILE *fp = fopen(path, "r");
  if (fp == NULL) {
    if (errno == ENOMEM) throw out_of_memory();
    return -1;
  }
  // Longer lines arrive in pieces of 2047 bytes, each applied as a line.
  char line[2048];
  try {
    while (fgets(line, sizeof line, fp) != NULL) apply_line(line, texts, applied);
  } catch (...) {
    fclose(fp);
    throw;
  }
  int failed = ferror(fp);
  fclose(fp);
  return failed ? -1 : 0;
}

void set_emoji_table(conversion &cv) {
  emoji_state &e = cv.emoji;
  free_emoji_table(cv);
  if (e.fixed_count != 0) {
    for (int i = 0; i < sizeof_emoji_table; ++i) {
      if (e.fixed[i]) e.table[i] = e.fixed[i];
    }
  }
  if (!e.read_working_dir) return;
  // Mostly there is no such file, and the built-in table stands as it is.
  read_emoji_file("emoji.txt", e.read, &e.read_count);
  if (e.read_count == 0) return;
  for (int i = 0; i < sizeof_emoji_table; ++i) {
    if (e.read[i]) e.table[i] = e.read[i];
  }
}

std::string_view emoji_code(conversion &cv, const char *text) {
  const int code = 63000 + (text[4] - '0') * 100 + (text[5] - '0') * 10 + (text[6] - '0');
  char *bytes = cv.scan.emoji_text;
  bytes[0] = (char)(code / 256);
  bytes[1] = (char)(code % 256);
  return std::string_view(bytes, bytes[1] ? 2 : 1);
}

int emoji_index(unsigned char hi, unsigned char lo) {
  if (!is_trail_byte(lo)) return 0;
  if (hi == 0xF8) return lo >= 0x9F ? lo - 0x9E : 0;
  if (hi != 0xF9) return 0;
  if (lo <= 0x49) return lo + 0x1F;
  if (lo >= 0x72 && lo <= 0x7E) return lo - 9;
  if (lo >= 0x80 && lo <= 0x90) return lo - 10;
  // F9B0 comes before F991..F9AF in the table.
  if (lo == 0xB0) return 135;
  if (lo >= 0x91 && lo <= 0xAF) return lo - 9;
  return 0;
}

void free_emoji_table(conversion &cv) {
  emoji_state &e = cv.emoji;
  // Only a file's texts can have changed the table.
  if (e.read_count != 0 || e.fixed_count != 0) {
    for (int i = 0; i < sizeof_emoji_table; ++i) e.table[i] = default_emoji_table[i];
  }
  if (e.read_count != 0) {
    free_texts(e.read);
    e.read_count = 0;
  }
  e.ready = false;
}

void free_fixed_emoji_texts(conversion &cv) { free_texts(cv.emoji.fixed); }

}  // namespace tarnwick
