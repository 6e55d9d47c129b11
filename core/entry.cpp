// SPDX-License-Identifier: Apache-2.0
// The library's entry points: the callable entries for host programs (func,
// func_deck) and the converter object.
#include "strinput.h"
#include "forms.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pthread.h>

#include <new>
#include <string>

#include "conversion.h"
#include "converter.h"
#include "emoji.h"
#include "support.h"
#include "writer.h"

// The library's public functions; everything else is hidden.
#define TARNWICK_EXPORT __attribute__((visibility("default")))

using tarnwick::conversion;

namespace {

// A deck handed to a host is the writer's buffer itself, made this much
// larger than twice the page (a deck is seldom larger) and shrunk to the
// deck when it is handed over.
const size_t kDeckSlack = 4096;

}  // namespace

// A converter (converter.h): the conversion that the converter object hands
// to a host; func and func_deck keep one for each thread that calls them.

namespace {

// Each thread's converter for func and func_deck: made at its first call,
// released when the thread ends.  A thread-specific key rather than a
// thread_local object: registering a thread_local's destructor allocates,
// and the C library aborts the process when that fails.
thread_local tarnwick_converter *this_thread = nullptr;

// Set once, before any thread's converter exists.
pthread_key_t thread_key;
bool thread_key_made = false;
pthread_once_t thread_key_once = PTHREAD_ONCE_INIT;

void release_thread_converter(void *converter) {
  delete static_cast<tarnwick_converter *>(converter);
  this_thread = nullptr;
}

void make_thread_key() { thread_key_made = pthread_key_create(&thread_key, release_thread_converter) == 0; }

tarnwick_converter *this_threads_converter() {
  if (this_thread != nullptr) return this_thread;
  pthread_once(&thread_key_once, make_thread_key);
  if (!thread_key_made) return nullptr;
  tarnwick_converter *converter = new (std::nothrow) tarnwick_converter();
  if (converter == nullptr) return nullptr;
  if (pthread_setspecific(thread_key, converter) != 0) {
    delete converter;
    return nullptr;
  }
  this_thread = converter;
  return converter;
}

// Converts page[0 .. len) and hands the deck over in *out (NUL-terminated,
// for free()): the writer's own buffer, not a copy.  Returns as
// run_conversion, or 2 when there is no memory to hand it over.
int convert_for_host(tarnwick_converter &c, const char *page, size_t len, char **out, size_t *out_len) {
  int result;
  try {
    tarnwick::sink_to_deck(c.cv, len + len + kDeckSlack);
    result = tarnwick::run_conversion(c.cv, page, len);
    if (result == 0) tarnwick::sink_take_deck(c.cv, out, out_len);
  } catch (const std::bad_alloc &) {
    tarnwick::report_message(c.cv, "tarnwick: out of memory");
    result = 2;
  }
  tarnwick::sink_to_stream(c.cv, stdout);
  tarnwick::sink_trim(c.cv);
  return result;
}

// Sets up the thread's conversion as the callable entries convert: the
// host's switches (NULL: the defaults), text pictographs, ./emoji.txt read
// for each deck and messages on standard error.  The host's screen record is
// not needed for that.
tarnwick_converter *entry_converter(const convertopt *options) {
  tarnwick_converter *converter = this_threads_converter();
  if (converter == nullptr) {
    fputs("tarnwick: out of memory\n", stderr);
    return nullptr;
  }
  conversion *cv = &converter->cv;
  cv->options = options ? *options : tarnwick::default_options;
  cv->pictograph_mode = TARNWICK_PICTOGRAPHS_TEXT;
  cv->plain_forms = false;
  cv->emoji.read_working_dir = true;
  cv->message = nullptr;
  cv->message_context = nullptr;
  return converter;
}

// A negative length counts as an empty page; a NULL page of positive length
// is refused.
bool page_length(const char *buffer, int buf_len, size_t *len) {
  *len = buf_len < 0 ? 0 : (size_t)buf_len;
  return buffer != nullptr || *len == 0;
}

}  // namespace

extern "C" {

TARNWICK_EXPORT int set_default_opt(void) { return 0; }

TARNWICK_EXPORT int func(const char *buffer, int buf_len, clientinfo * /*screen: not read*/, convertopt *convertopt) {
  size_t len;
  if (!page_length(buffer, buf_len, &len)) return 1;
  tarnwick_converter *converter = entry_converter(convertopt);
  if (converter == nullptr) return 1;
  tarnwick::sink_to_stream(converter->cv, stdout);
  int result = tarnwick::run_conversion(converter->cv, buffer ? buffer : "", len);
  fflush(stdout);
  return result == 0 ? 0 : 1;
}

TARNWICK_EXPORT int func_deck(const char *buffer, int buf_len, clientinfo * /*screen: not read*/, convertopt *convertopt,
                              char **deck, size_t *deck_len) {
  if (deck == nullptr || deck_len == nullptr) return 1;
  *deck = nullptr;
  *deck_len = 0;
  size_t len;
  if (!page_length(buffer, buf_len, &len)) return 1;
  tarnwick_converter *converter = entry_converter(convertopt);
  if (converter == nullptr) return 1;
  return convert_for_host(*converter, buffer ? buffer : "", len, deck, deck_len) == 0 ? 0 : 1;
}

TARNWICK_EXPORT void func_free_deck(char *deck) { free(deck); }

}  // extern "C"

extern "C" {

TARNWICK_EXPORT void tarnwick_options_init(tarnwick_options *options) {
  if (options == nullptr) return;
  options->a_href_tarnwick = tarnwick::default_options.a_href_tarnwick;
  options->img = tarnwick::default_options.img;
  options->img_src_gif2bmp = tarnwick::default_options.img_src_gif2bmp;
  options->img_alt = tarnwick::default_options.img_alt;
  options->row = tarnwick::default_screen.row;
  options->column = tarnwick::default_screen.column;
  options->emoji_file = nullptr;
  options->pictographs = TARNWICK_PICTOGRAPHS_TEXT;
  options->message = nullptr;
  options->message_context = nullptr;
}

TARNWICK_EXPORT tarnwick_converter *tarnwick_converter_new(const tarnwick_options *options) {
  tarnwick_options defaults;
  if (options == nullptr) {
    tarnwick_options_init(&defaults);
    options = &defaults;
  }
  tarnwick_converter *converter = new (std::nothrow) tarnwick_converter();
  if (converter == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  conversion &cv = converter->cv;
  cv.options = {options->a_href_tarnwick, options->img, options->img_src_gif2bmp, options->img_alt};
  cv.pictograph_mode = options->pictographs;
  cv.message = options->message;
  cv.message_context = options->message_context;
  cv.emoji.read_working_dir = false;
  try {
    if (options->emoji_file != nullptr && tarnwick::read_emoji_file(options->emoji_file, cv.emoji.fixed, &cv.emoji.fixed_count) != 0) {
      int saved = errno;
      delete converter;
      errno = saved;
      return nullptr;
    }
  } catch (const std::bad_alloc &) {
    delete converter;
    errno = ENOMEM;
    return nullptr;
  }
  return converter;
}

TARNWICK_EXPORT int tarnwick_convert(tarnwick_converter *converter, const char *page, size_t len, char **deck,
                                     size_t *deck_len) {
  if (deck != nullptr) *deck = nullptr;
  if (deck_len != nullptr) *deck_len = 0;
  if (converter == nullptr || deck == nullptr || deck_len == nullptr) return 1;
  if (page == nullptr && len > 0) return 1;
  conversion &cv = converter->cv;
  tarnwick::warn_if_large_page(cv, len);
  return convert_for_host(*converter, page ? page : "", len, deck, deck_len);
}

TARNWICK_EXPORT void tarnwick_free_deck(char *deck) { free(deck); }

TARNWICK_EXPORT void tarnwick_converter_free(tarnwick_converter *converter) { delete converter; }

TARNWICK_EXPORT int tarnwick_converter_set_plain_forms(tarnwick_converter *converter, int plain) {
  if (converter == nullptr) return 1;
  converter->cv.plain_forms = plain == 1;
  return 0;
}

}  // extern "C"
