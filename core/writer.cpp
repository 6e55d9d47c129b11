// The byte writer: pieces become the deck's bytes (CR LF line ends, "&dol;",
// Shift_JIS pairs, emoji texts), collected in one buffer that goes to a
// stream in large chunks or to a string.
#include "writer.h"

#include <stdlib.h>
#include <string.h>

#include "conversion.h"
#include "emoji.h"
#include "hdmlstruct.h"
#include "icons.h"
#include "support.h"

namespace tarnwick {

namespace {

// The buffer's first size; a stream sink is written out whenever a chunk of
// it is full.
const size_t kChunk = 64 * 1024;
const size_t kFirstSize = kChunk * 2;

// Hands what the writer has collected to the sink.
void write_out(conversion &cv) {
  writer_sink &w = cv.sink;
  if (w.len == 0) return;
  if (w.memory != nullptr) {
    w.memory->append(w.data, w.len);
  } else {
    FILE *fp = w.stream ? w.stream : stdout;
    if (fwrite(w.data, 1, w.len, fp) != w.len) w.error = true;
  }
  w.len = 0;
}

// Makes room for n more bytes at the end of the writer's buffer.
inline void out_reserve(writer_sink &w, size_t n) {
  if (w.len + n > w.cap) {
    size_t cap = w.cap ? w.cap : kFirstSize;
    while (cap < w.len + n) cap *= 2;
    w.data = static_cast<char *>(checked_realloc(w.data, cap));
    w.cap = cap;
  }
}

// Bytes that the writer copies as they stand, in runs: everything but the
// terminating NUL, line feed, '$' and the first bytes of two-byte characters
// (0x81..0x9F, 0xE0..0xFC, emoji codes included).
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int c = 0; c < 256; ++c) {
      plain[c] = !(c == 0 || c == '\n' || c == '$' || is_lead_byte(static_cast<unsigned char>(c)));
    }
  }
};
constexpr PlainBytes kPlain;

}  // namespace

void print_all(conversion &cv, hdmloutput output) {
  if (output < enum_current || output > enum_select_selected) {
    report_internal(cv, refused_list::write_from);
    return;
  }
  for (HDMLblock *block = list_block(cv, output); block != nullptr; block = block->next) {
    for (HDMLpiece *piece = block->top; piece != nullptr; piece = piece->next) {
      if (cv.origins != nullptr) {
        auto made = cv.origins->made.find(piece);
        if (made != cv.origins->made.end())
          cv.origins->written.emplace_back((cv.sink.memory ? cv.sink.memory->size() : 0) + cv.sink.len, made->second);
      }
      if (block->remove_last_amp == 1 && piece->next == nullptr) {
        size_t len = strlen(piece->str);
        if (len > 0 && piece->str[len - 1] == '&') {
          std::string text(piece->str, len - 1);
          print_str(cv, text.c_str(), piece->including_sp_char);
          continue;
        }
      }
      print_str(cv, piece->str, piece->including_sp_char);
    }
  }
  write_out(cv);
}

void print_str(conversion &cv, const char *str, int sp_char) {
  if (!cv.emoji.ready) {
    set_emoji_table(cv);
    cv.emoji.ready = true;
  }
  writer_sink &w = cv.sink;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(str);
  const unsigned char *end = p + strlen(str);
  // Every byte but an emoji code writes at most five ("&dol;").
  out_reserve(w, (end - p) * 5);
  char *o = w.data + w.len;
  for (;;) {
    const unsigned char *run = p;
    while (kPlain.plain[*p]) ++p;
    if (p != run) {
      memcpy(o, run, p - run);
      o += p - run;
      w.prevchar_ret = 0;
    }
    const unsigned char c = *p;
    if (c == '\0') break;
    if (c == '\n') {
      // A run of line feeds, also across pieces, gives one CR LF.
      if (!w.prevchar_ret) {
        *o++ = '\r';
        *o++ = '\n';
      }
      w.prevchar_ret = 1;
      ++p;
      continue;
    }
    w.prevchar_ret = 0;
    if (c == '$') {
      if (sp_char == 1) {
        *o++ = '$';
      } else {
        memcpy(o, "&dol;", 5);
        o += 5;
      }
      ++p;
      continue;
    }
    // The first byte of a two-byte character: kept with a valid second byte,
    // dropped otherwise (the next byte then stands on its own).
    const unsigned char c2 = p[1];
    if (!is_trail_byte(c2)) {
      ++p;
      continue;
    }
    if (c == 0xF8 || c == 0xF9) {
      const char *text = pictograph_text(cv, c, c2);
      const size_t n = strlen(text);
      w.len = o - w.data;
      out_reserve(w, n + (end - p) * 5);
      o = w.data + w.len;
      memcpy(o, text, n);
      o += n;
    } else {
      *o++ = static_cast<char>(c);
      *o++ = static_cast<char>(c2);
    }
    p += 2;
  }
  w.len = o - w.data;
  if (w.memory != nullptr || w.len >= kChunk) write_out(cv);
}

void sink_to_stream(conversion &cv, FILE *fp) {
  write_out(cv);
  cv.sink.memory = nullptr;
  cv.sink.stream = fp;
}

void sink_to_memory(conversion &cv, std::string *out) {
  write_out(cv);
  cv.sink.memory = out;
}

int sink_flush(conversion &cv) {
  writer_sink &w = cv.sink;
  write_out(cv);
  if (w.memory == nullptr && fflush(w.stream ? w.stream : stdout)) w.error = true;
  int result = w.error ? -1 : 0;
  w.error = false;
  return result;
}

void sink_trim(conversion &cv) {
  writer_sink &w = cv.sink;
  w.len = 0;
  w.error = false;
  // A large deck's buffer shrinks back, so that a converter keeps the same
  // memory between pages whatever it converted.
  if (w.cap > kFirstSize) {
    if (char *smaller = static_cast<char *>(realloc(w.data, kFirstSize))) {
      w.data = smaller;
      w.cap = kFirstSize;
    }
  }
}

void sink_free(conversion &cv) {
  free(cv.sink.data);
  cv.sink.data = nullptr;
  cv.sink.len = 0;
  cv.sink.cap = 0;
}

}  // namespace tarnwick
