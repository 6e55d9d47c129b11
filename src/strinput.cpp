// The entry points: the console program, which reads one page from a file or
// standard input, and the callable entry for host programs.
#include "strinput.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "hdmlstruct.h"
#include "tarnwick.h"

clientinfo gl_clientinfo;
convertopt gl_convertopt;
int gl_pictograph_mode;

const char *myinputptr;
const char *myinputlim;

int set_inputstr(const char *input, int inputlen) {
  myinputptr = input;
  myinputlim = input + inputlen;
  return 0;
}

int set_default_opt(void) {
  gl_clientinfo.row = 10;
  gl_clientinfo.column = 10;
  gl_convertopt.a_href_tarnwick = 1;
  gl_convertopt.img = 1;
  gl_convertopt.img_src_gif2bmp = 1;
  gl_convertopt.img_alt = 0;
  gl_pictograph_mode = TARNWICK_PICTOGRAPHS_TEXT;
  return 0;
}

// Runs one conversion of page[0 .. len) with the options in force.
static int convert_page(const char *page, int len) {
  if (len < 0) len = 0;
  set_inputstr(page, len);
  return parse_html();
}

// Copies a host's options, field by field, into the options in force.
static void take_options(const clientinfo *clientinfo, const convertopt *convertopt) {
  gl_clientinfo.row = clientinfo->row;
  gl_clientinfo.column = clientinfo->column;
  gl_convertopt.a_href_tarnwick = convertopt->a_href_tarnwick;
  gl_convertopt.img = convertopt->img;
  gl_convertopt.img_src_gif2bmp = convertopt->img_src_gif2bmp;
  gl_convertopt.img_alt = convertopt->img_alt;
}

int func(const char *buffer, int buf_len, clientinfo *clientinfo, convertopt *convertopt) {
  take_options(clientinfo, convertopt);
  sink_to_stream(stdout);
  int result = convert_page(buffer, buf_len);
  fflush(stdout);
  return result;
}

int func_deck(const char *buffer, int buf_len, clientinfo *clientinfo, convertopt *convertopt,
              char **deck, size_t *deck_len) {
  take_options(clientinfo, convertopt);
  std::string out;
  sink_to_memory(&out);
  int result = convert_page(buffer, buf_len);
  sink_to_stream(stdout);
  *deck = nullptr;
  *deck_len = 0;
  if (result == 0) {
    *deck = (char *)malloc(out.size() + 1);
    if (!*deck) return 1;
    memcpy(*deck, out.data(), out.size());
    (*deck)[out.size()] = '\0';
    *deck_len = out.size();
  }
  return result;
}

void func_free_deck(char *deck) { free(deck); }

// Provisional converter object: a record of options over the shared entry.
struct tarnwick_converter {
  tarnwick_options options;
};

void tarnwick_options_init(tarnwick_options *options) {
  options->a_href_tarnwick = 1;
  options->img = 1;
  options->img_src_gif2bmp = 1;
  options->img_alt = 0;
  options->row = 10;
  options->column = 10;
  options->emoji_file = nullptr;
  options->pictographs = TARNWICK_PICTOGRAPHS_TEXT;
  options->message = nullptr;
  options->message_context = nullptr;
}

tarnwick_converter *tarnwick_converter_new(const tarnwick_options *options) {
  tarnwick_converter *cv = (tarnwick_converter *)malloc(sizeof *cv);
  if (!cv) return nullptr;
  if (options)
    cv->options = *options;
  else
    tarnwick_options_init(&cv->options);
  return cv;
}

int tarnwick_convert(tarnwick_converter *cv, const char *page, size_t len, char **deck,
                     size_t *deck_len) {
  if (!cv || !deck || !deck_len) return 1;
  clientinfo screen = {cv->options.row, cv->options.column};
  convertopt opt = {cv->options.a_href_tarnwick, cv->options.img, cv->options.img_src_gif2bmp,
                    cv->options.img_alt};
  gl_pictograph_mode = cv->options.pictographs;
  int result = func_deck(page, (int)len, &screen, &opt, deck, deck_len);
  gl_pictograph_mode = TARNWICK_PICTOGRAPHS_TEXT;
  return result;
}

void tarnwick_free_deck(char *deck) { free(deck); }

void tarnwick_converter_free(tarnwick_converter *cv) { free(cv); }

#ifndef TARNWICK_NO_MAIN

#include <getopt.h>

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
      "  --pictographs=MODE   how pictographs are written: text (default) or icons\n"
      "  --preview            write a preview page (HTML) that plays the deck instead\n"
      "                       of the deck\n"
      "  --preview-deck       FILE is a deck: write the preview page that plays it\n"
      "  --screen=COLSxROWS   the preview's screen size in characters (default 10x10)\n"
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
  bool preview = false, preview_deck = false; // preview page instead of the deck
};

// Parses the options; returns false (after the usage text on standard
// error) for an unknown option or a bad value.
static bool parse_command_line(int argc, char **argv, command_line *cl) {
  enum { opt_help = 256, opt_version, opt_keep_links, opt_no_images, opt_keep_gif, opt_image_alt,
         opt_pictographs, opt_preview, opt_preview_deck, opt_screen };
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
      {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, "+", longopts, nullptr)) != -1) {
    switch (c) {
      case opt_help: cl->help = true; return true;
      case opt_version: cl->version = true; return true;
      case opt_keep_links: gl_convertopt.a_href_tarnwick = 0; break;
      case opt_no_images: gl_convertopt.img = 0; break;
      case opt_keep_gif: gl_convertopt.img_src_gif2bmp = 0; break;
      case opt_image_alt: gl_convertopt.img_alt = 1; break;
      case opt_pictographs:
        if (strcmp(optarg, "text") == 0)
          gl_pictograph_mode = TARNWICK_PICTOGRAPHS_TEXT;
        else if (strcmp(optarg, "icons") == 0)
          gl_pictograph_mode = TARNWICK_PICTOGRAPHS_ICONS;
        else {
          usage(stderr);
          return false;
        }
        break;
      case opt_preview: cl->preview = true; break;
      case opt_preview_deck: cl->preview = cl->preview_deck = true; break;
      case opt_screen:
        if (!preview_parse_screen(optarg, &gl_clientinfo.column, &gl_clientinfo.row)) {
          usage(stderr);
          return false;
        }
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
  set_default_opt();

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

  if (status == 0 && cl.preview_deck) {
    status = write_preview(stdout, buf, bufsize - 1, gl_clientinfo.column, gl_clientinfo.row);
  } else if (status == 0) {
    if (bufsize - 1 > 1500) fputs("warning: input HTML is over 1500bytes.\n", stderr);
    if (bufsize - 1 > (size_t)0x7fffffff) {
      fputs("tarnwick: the page is too large\n", stderr);
      status = 1;
    } else if (cl.preview) {
      // Converted into memory; the deck goes into the page.
      std::string deck;
      sink_to_memory(&deck);
      status = convert_page(buf, (int)(bufsize - 1));
      sink_to_stream(stdout);
      if (status == 0)
        status = write_preview(stdout, deck.data(), deck.size(), gl_clientinfo.column,
                               gl_clientinfo.row);
    } else {
      sink_to_stream(stdout);
      status = convert_page(buf, (int)(bufsize - 1));
      if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "tarnwick: error writing standard output: %s\n", strerror(errno));
        status = 1;
      }
    }
  }
  if (heap_used) free(buf);
  return status;
}

#endif
