// The entry points: the callable entries for host programs (func, func_deck
// and the converter object) and the console program, which reads one page
// from a file or standard input.
#include "strinput.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pthread.h>

#include <new>
#include <string>

#include "conversion.h"
#include "emoji.h"
#include "writer.h"

// The library's public functions; everything else is hidden.
#define TARNWICK_EXPORT __attribute__((visibility("default")))

using tarnwick::conversion;

namespace {

const clientinfo kDefaultScreen = {10, 10};
const convertopt kDefaultOptions = {1, 1, 1, 0};

// Deck texts collect in a string that keeps this much room between pages.
const size_t kDeckKept = 128 * 1024;

// The string that receives an in-memory deck, kept with the conversion.
struct kept_deck {
  std::string text;
  // Empties the text and keeps it at its usual size.
  void trim() {
    text.clear();
    if (text.capacity() > kDeckKept) text.shrink_to_fit();
    if (text.capacity() < kDeckKept) {
      try {
        text.reserve(kDeckKept);
      } catch (const std::bad_alloc &) {
      }
    }
  }
};

}  // namespace

// A converter: a conversion and the string its in-memory decks collect in.
// The converter object hands one to a host; func and func_deck keep one for
// each thread that calls them.
struct tarnwick_converter {
  conversion cv;
  kept_deck deck;
};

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

// Converts page[0 .. len) into the converter's deck string and hands the
// deck over as a NUL-terminated copy in *out; returns as run_conversion, or
// 2 when there is no memory for the copy.  The string is left at its usual
// size for the next page.
int convert_for_host(tarnwick_converter &c, const char *page, size_t len, char **out, size_t *out_len) {
  tarnwick::sink_to_memory(c.cv, &c.deck.text);
  int result = tarnwick::run_conversion(c.cv, page, len);
  tarnwick::sink_to_stream(c.cv, stdout);
  if (result == 0) {
    const std::string &text = c.deck.text;
    char *copy = static_cast<char *>(malloc(text.size() + 1));
    if (copy == nullptr) {
      tarnwick::report_message(c.cv, "tarnwick: out of memory");
      result = 2;
    } else {
      memcpy(copy, text.data(), text.size());
      copy[text.size()] = '\0';
      *out = copy;
      *out_len = text.size();
    }
  }
  c.deck.trim();
  return result;
}

// Sets up the thread's conversion as the callable entries convert: the
// host's records (NULL: the defaults), text pictographs, ./emoji.txt read
// for each deck and messages on standard error.
tarnwick_converter *entry_converter(const clientinfo *screen, const convertopt *options) {
  tarnwick_converter *converter = this_threads_converter();
  if (converter == nullptr) {
    fputs("tarnwick: out of memory\n", stderr);
    return nullptr;
  }
  conversion *cv = &converter->cv;
  cv->screen = screen ? *screen : kDefaultScreen;
  cv->options = options ? *options : kDefaultOptions;
  cv->pictograph_mode = TARNWICK_PICTOGRAPHS_TEXT;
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

TARNWICK_EXPORT int func(const char *buffer, int buf_len, clientinfo *clientinfo, convertopt *convertopt) {
  size_t len;
  if (!page_length(buffer, buf_len, &len)) return 1;
  tarnwick_converter *converter = entry_converter(clientinfo, convertopt);
  if (converter == nullptr) return 1;
  tarnwick::sink_to_stream(converter->cv, stdout);
  int result = tarnwick::run_conversion(converter->cv, buffer ? buffer : "", len);
  fflush(stdout);
  return result == 0 ? 0 : 1;
}

TARNWICK_EXPORT int func_deck(const char *buffer, int buf_len, clientinfo *clientinfo, convertopt *convertopt,
                              char **deck, size_t *deck_len) {
  if (deck == nullptr || deck_len == nullptr) return 1;
  *deck = nullptr;
  *deck_len = 0;
  size_t len;
  if (!page_length(buffer, buf_len, &len)) return 1;
  tarnwick_converter *converter = entry_converter(clientinfo, convertopt);
  if (converter == nullptr) return 1;
  return convert_for_host(*converter, buffer ? buffer : "", len, deck, deck_len) == 0 ? 0 : 1;
}

TARNWICK_EXPORT void func_free_deck(char *deck) { free(deck); }

}  // extern "C"

extern "C" {

TARNWICK_EXPORT void tarnwick_options_init(tarnwick_options *options) {
  if (options == nullptr) return;
  options->a_href_tarnwick = kDefaultOptions.a_href_tarnwick;
  options->img = kDefaultOptions.img;
  options->img_src_gif2bmp = kDefaultOptions.img_src_gif2bmp;
  options->img_alt = kDefaultOptions.img_alt;
  options->row = kDefaultScreen.row;
  options->column = kDefaultScreen.column;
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
  cv.screen = {options->row, options->column};
  cv.options = {options->a_href_tarnwick, options->img, options->img_src_gif2bmp, options->img_alt};
  cv.pictograph_mode = options->pictographs;
  cv.message = options->message;
  cv.message_context = options->message_context;
  cv.emoji.read_working_dir = false;
  try {
    if (options->emoji_file != nullptr && tarnwick::read_emoji_file(options->emoji_file, cv.emoji.fixed) != 0) {
      int saved = errno;
      delete converter;
      errno = saved;
      return nullptr;
    }
    converter->deck.trim();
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
  if (len > 1500) tarnwick::report_message(cv, "warning: input HTML is over 1500bytes.");
  return convert_for_host(*converter, page ? page : "", len, deck, deck_len);
}

TARNWICK_EXPORT void tarnwick_free_deck(char *deck) { free(deck); }

TARNWICK_EXPORT void tarnwick_converter_free(tarnwick_converter *converter) { delete converter; }

}  // extern "C"

#ifndef TARNWICK_NO_MAIN

#include <getopt.h>

#include "charset.h"
#include "preview.h"

static void usage(FILE *to) {
  fputs(
      "Usage: tarnwick [OPTION]... [FILE]\n"
      "Convert one i-mode HTML page (Shift_JIS) into an HDML 3.0 deck on standard output.\n"
      "With no FILE, or when FILE is -, read standard input.\n"
      "\n"
      "  --keep-links         keep link targets as written (no .html -> .hdml)\n"
      "  --no-images          write nothing for images\n"
      "  --keep-gif           keep image sources as written (no .gif -> .bmp)\n"
      "  --image-alt          write an image as its ALT text in brackets\n"
      "  --pictographs=MODE   how pictographs are written: text (default), short texts;\n"
      "                       or icons, <IMG ICON=\"n\"> where every HDML handset has one\n"
      "  --preview            write a preview page (HTML) that plays the deck instead\n"
      "                       of the deck\n"
      "  --preview-deck       FILE is a deck: write the preview page that plays it\n"
      "  --screen=COLSxROWS   the preview's screen size in characters (default 10x10)\n"
      "  --charset=NAME       the page's charset (default Shift_JIS); UTF-8, EUC-JP,\n"
      "                       ISO-2022-JP and others are converted to Shift_JIS first\n"
      "  --help               display this help and exit\n"
      "  --version            output version information and exit\n",
      to);
}

// Reports a failure to read the page and gives the exit status for it.
static int read_failed(const char *name) {
  fprintf(stderr, "tarnwick: error reading %s: %s\n", name, strerror(errno));
  return 1;
}

// What the command line asks for.  Options come before the file; the first
// argument that is not an option is the file and the rest are ignored.
struct command_line {
  const char *file = nullptr; // nullptr or "-": standard input
  bool help = false, version = false;
  convertopt options = kDefaultOptions;
  int pictographs = TARNWICK_PICTOGRAPHS_TEXT;
  bool preview = false, preview_deck = false; // preview page instead of the deck
  clientinfo screen = kDefaultScreen;          // the preview's screen
  const char *charset = nullptr; // --charset: nullptr for Shift_JIS as it is
};

// Parses the options; returns false (after the usage text on standard
// error) for an unknown option or a bad value.
static bool parse_command_line(int argc, char **argv, command_line *cl) {
  enum { opt_help = 256, opt_version, opt_keep_links, opt_no_images, opt_keep_gif, opt_image_alt,
         opt_pictographs, opt_preview, opt_preview_deck, opt_screen, opt_charset };
  static const struct option longopts[] = {
      {"help", no_argument, nullptr, opt_help},
      {"version", no_argument, nullptr, opt_version},
      {"keep-links", no_argument, nullptr, opt_keep_links},
      {"no-images", no_argument, nullptr, opt_no_images},
      {"keep-gif", no_argument, nullptr, opt_keep_gif},
      {"image-alt", no_argument, nullptr, opt_image_alt},
      {"pictographs", required_argument, nullptr, opt_pictographs},
      {"preview", no_argument, nullptr, opt_preview},
      {"preview-deck", no_argument, nullptr, opt_preview_deck},
      {"screen", required_argument, nullptr, opt_screen},
      {"charset", required_argument, nullptr, opt_charset},
      {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, "+", longopts, nullptr)) != -1) {
    switch (c) {
      case opt_help: cl->help = true; return true;
      case opt_version: cl->version = true; return true;
      case opt_keep_links: cl->options.a_href_tarnwick = 0; break;
      case opt_no_images: cl->options.img = 0; break;
      case opt_keep_gif: cl->options.img_src_gif2bmp = 0; break;
      case opt_image_alt: cl->options.img_alt = 1; break;
      case opt_pictographs:
        if (strcmp(optarg, "text") == 0)
          cl->pictographs = TARNWICK_PICTOGRAPHS_TEXT;
        else if (strcmp(optarg, "icons") == 0)
          cl->pictographs = TARNWICK_PICTOGRAPHS_ICONS;
        else {
          usage(stderr);
          return false;
        }
        break;
      case opt_preview: cl->preview = true; break;
      case opt_preview_deck: cl->preview = cl->preview_deck = true; break;
      case opt_screen:
        if (!preview_parse_screen(optarg, &cl->screen.column, &cl->screen.row)) {
          usage(stderr);
          return false;
        }
        break;
      case opt_charset:
        if (charset_lookup(optarg) == charset_unknown) {
          fprintf(stderr, "tarnwick: unknown charset: %s\n", optarg);
          return false;
        }
        cl->charset = optarg;
        break;
      default: usage(stderr); return false;
    }
  }
  if (optind < argc) cl->file = argv[optind];
  return true;
}

int main(int argc, char **argv) {
  int need_to_close = 1;
  int heap_used = 0;

  command_line cl;
  if (!parse_command_line(argc, argv, &cl)) return 2;
  if (cl.help) {
    usage(stdout);
    return 0;
  }
  if (cl.version) {
    printf("tarnwick %s\n", TARNWICK_VERSION);
    return 0;
  }

  FILE *fp = stdin;
  const char *name = "standard input";
  if (cl.file && strcmp(cl.file, "-") != 0) {
    fp = fopen(cl.file, "rb");
    if (!fp) {
      fprintf(stderr, "tarnwick: cannot open %s: %s\n", cl.file, strerror(errno));
      return 1;
    }
    name = cl.file;
  } else {
    need_to_close = 0;
  }

  // Pages of up to 4095 bytes are converted straight from this buffer.
  char buf_stack[4096];
  char *buf = buf_stack;
  size_t bufsize;
  int status = 0;
  size_t count = fread(buf_stack, 1, sizeof buf_stack - 1, fp);
  buf_stack[count] = '\0';
  bufsize = count + 1;
  if (ferror(fp)) {
    status = read_failed(name);
  } else if (!feof(fp)) {
    heap_used = 1;
    buf = (char *)malloc(bufsize);
    if (buf) memcpy(buf, buf_stack, count);
    while (buf && !feof(fp)) {
      count = fread(buf_stack, 1, sizeof buf_stack - 1, fp);
      if (ferror(fp)) break;
      if (count == 0) continue;
      char *grown = (char *)realloc(buf, bufsize + count);
      if (!grown) {
        free(buf);
        buf = nullptr;
        break;
      }
      buf = grown;
      memcpy(buf + bufsize - 1, buf_stack, count);
      bufsize += count;
    }
    if (!buf) {
      fputs("tarnwick: out of memory while reading the page\n", stderr);
      status = 1;
    } else if (ferror(fp)) {
      status = read_failed(name);
    } else {
      buf[bufsize - 1] = '\0';
    }
  }
  if (need_to_close) fclose(fp);

  // --charset: the page in Shift_JIS (CP932) replaces the bytes read.
  std::string converted;
  if (status == 0 && !cl.preview_deck && cl.charset &&
      charset_lookup(cl.charset) != charset_shift_jis) {
    if (charset_to_cp932(cl.charset, buf, bufsize - 1, &converted) != charset_ok) {
      fputs("tarnwick: out of memory while converting the page's charset\n", stderr);
      status = 1;
    } else {
      if (heap_used) free(buf);
      heap_used = 0;
      buf = &converted[0];
      bufsize = converted.size() + 1;
    }
  }

  if (status == 0 && cl.preview_deck) {
    status = write_preview(stdout, buf, bufsize - 1, cl.screen.column, cl.screen.row);
  } else if (status == 0) {
    if (bufsize - 1 > 1500) fputs("warning: input HTML is over 1500bytes.\n", stderr);
    if (bufsize - 1 > (size_t)0x7fffffff) {
      fputs("tarnwick: the page is too large\n", stderr);
      status = 1;
    } else {
      conversion cv;
      cv.options = cl.options;
      cv.pictograph_mode = cl.pictographs;
      std::string deck; // --preview: converted into memory; the deck goes into the page
      if (cl.preview) {
        cv.screen = cl.screen;
        tarnwick::sink_to_memory(cv, &deck);
      } else {
        tarnwick::sink_to_stream(cv, stdout);
      }
      status = tarnwick::run_conversion(cv, buf, bufsize - 1);
      if (cl.preview) {
        if (status == 0)
          status = write_preview(stdout, deck.data(), deck.size(), cl.screen.column, cl.screen.row);
      } else if (status != 2 && (fflush(stdout) != 0 || ferror(stdout))) {
        fprintf(stderr, "tarnwick: error writing standard output: %s\n", strerror(errno));
        status = 1;
      }
    }
  }
  if (heap_used) free(buf);
  return status;
}

#endif
