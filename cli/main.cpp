// SPDX-License-Identifier: Apache-2.0
// The console program: reads one page from a file or standard input and
// writes its deck (or a preview page that plays it) to standard output.
#include <errno.h>
#include <getopt.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "charset.h"
#include "conversion.h"
#include "preview.h"
#include "splitter.h"
#include "writer.h"

using tarnwick::conversion;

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
      "  --plain-forms        write forms as tarnwick 1.1 did: no prompts, input formats\n"
      "                       or chosen entries; image buttons and multiple lists as\n"
      "                       plain submit buttons and single lists\n"
      "  --preview            write a preview page (HTML) that plays the deck instead\n"
      "                       of the deck (with --split: every part of the chain,\n"
      "                       opening at --part)\n"
      "  --preview-deck       FILE is a deck: write the preview page that plays it\n"
      "  --screen=COLSxROWS   the preview's screen size in characters (default 10x10)\n"
      "  --max-deck=BYTES     the deck size a handset holds (default 1492): the\n"
      "                       preview's gauge; the size of each part with --split;\n"
      "                       otherwise a warning when the deck is larger\n"
      "  --split              a deck over --max-deck becomes a chain of decks, each\n"
      "                       within it; write part N (--part) and say on standard\n"
      "                       error how many parts there are\n"
      "  --part=N             the part to write (default 1); implies --split\n"
      "  --part-url=TEMPLATE  the URL of part N in the next-part links, %d for N, %%\n"
      "                       for a percent sign (default ?tarnwick-part=%d); implies\n"
      "                       --split\n"
      "  --split-label=TEXT   the next-part link's label, in Shift_JIS (default: \"next\"\n"
      "                       in Japanese); implies --split\n"
      "  --compact            write the deck in fewer bytes that play the same (on\n"
      "                       with --split)\n"
      "  --base-url=URL       the page's URL: the preview resolves the deck's links\n"
      "                       against it\n"
      "  --images=DIR         the preview shows the deck's images found in DIR as a\n"
      "                       handset gets them (through the image transcoder);\n"
      "                       sources resolve against the page's folder in DIR\n"
      "  --twin=DST           the preview shows the images and link targets as\n"
      "                       tarnwick-site's twin in DST serves them\n"
      "  --charset=NAME       the page's charset (default Shift_JIS); UTF-8, EUC-JP,\n"
      "                       ISO-2022-JP and others are converted to Shift_JIS first;\n"
      "                       auto: the page's <meta> within its first KB, else Shift_JIS\n"
      "  --image              FILE is a GIF, JPEG or PNG image: write the BMP a\n"
      "                       handset gets instead (tarnwick --image --help lists\n"
      "                       its options, which may also follow FILE)\n"
      "  --help               display this help and exit\n"
      "  --version            output version information and exit\n",
      to);
}

// Reports a failure to read the page and gives the exit status for it.
static int read_failed(const char *name) {
  fprintf(stderr, "tarnwick: error reading %s: %s\n", name, strerror(errno));
  return 1;
}

// Names a bad option value; the status for it is 2, as for a usage error.
static bool bad_value(const char *option, const char *value, const char *what) {
  fprintf(stderr, "tarnwick: bad value for %s: '%s' (%s)\nTry 'tarnwick --help' for more information.\n",
          option, value, what);
  return false;
}

// What the command line asks for.  Options come before the file; the first
// argument that is not an option is the file and the rest are ignored.
struct command_line {
  const char *file = nullptr; // nullptr or "-": standard input
  bool help = false, version = false;
  convertopt options = tarnwick::default_options;
  int pictographs = TARNWICK_PICTOGRAPHS_TEXT;
  bool plain_forms = false;  // --plain-forms
  bool preview = false, preview_deck = false; // preview page instead of the deck
  clientinfo screen = tarnwick::default_screen;          // the preview's screen
  const char *charset = nullptr; // --charset: nullptr for Shift_JIS as it is
  long max_deck = -1;            // --max-deck: -1 when not given
  const char *base_url = "";     // --base-url: the preview's page URL
  const char *images = nullptr;  // --images: the folder of the page's images
  const char *twin = nullptr;    // --twin: the folder of tarnwick-site's twin
  bool split = false;            // --split (or --part, --part-url, --split-label)
  bool compact = false;          // --compact
  tarnwick::split_options split_options;
};

// Parses the options; returns false (after the usage text on standard
// error) for an unknown option or a bad value.
static bool parse_command_line(int argc, char **argv, command_line *cl) {
  enum { opt_help = 256, opt_version, opt_keep_links, opt_no_images, opt_keep_gif, opt_image_alt,
         opt_pictographs, opt_preview, opt_preview_deck, opt_screen, opt_charset,
         opt_max_deck, opt_base_url, opt_images, opt_twin, opt_split, opt_part, opt_part_url,
         opt_split_label, opt_compact, opt_plain_forms };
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
      {"max-deck", required_argument, nullptr, opt_max_deck},
      {"base-url", required_argument, nullptr, opt_base_url},
      {"images", required_argument, nullptr, opt_images},
      {"twin", required_argument, nullptr, opt_twin},
      {"split", no_argument, nullptr, opt_split},
      {"part", required_argument, nullptr, opt_part},
      {"part-url", required_argument, nullptr, opt_part_url},
      {"split-label", required_argument, nullptr, opt_split_label},
      {"compact", no_argument, nullptr, opt_compact},
      {"plain-forms", no_argument, nullptr, opt_plain_forms},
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
        else
          return bad_value("--pictographs", optarg, "text or icons");
        break;
      case opt_preview: cl->preview = true; break;
      case opt_preview_deck: cl->preview = cl->preview_deck = true; break;
      case opt_screen:
        if (!preview_parse_screen(optarg, &cl->screen.column, &cl->screen.row))
          return bad_value("--screen", optarg, "COLUMNSxROWS, each 1 to 999");
        break;
      case opt_max_deck: {
        char *end = nullptr;
        errno = 0;
        long v = strtol(optarg, &end, 10);
        if (optarg[0] < '0' || optarg[0] > '9' || *end != '\0' || errno != 0 || v < 1 || v > 100000000)
          return bad_value("--max-deck", optarg, "a number of bytes, 1 or more");
        cl->max_deck = v;
        break;
      }
      case opt_split: cl->split = true; break;
      case opt_part: {
        char *end = nullptr;
        errno = 0;
        long v = strtol(optarg, &end, 10);
        if (optarg[0] < '0' || optarg[0] > '9' || *end != '\0' || errno != 0 || v < 1 || v > 1000000)
          return bad_value("--part", optarg, "a part's number, 1 or more");
        cl->split_options.part = (int)v;
        cl->split = true;
        break;
      }
      case opt_part_url:
        if (!tarnwick::part_url_has_number(optarg)) return bad_value("--part-url", optarg, "a URL with %d for the part's number");
        cl->split_options.part_url = optarg;
        cl->split = true;
        break;
      case opt_split_label:
        cl->split_options.label = optarg;
        cl->split = true;
        break;
      case opt_compact: cl->compact = true; break;
      case opt_base_url: cl->base_url = optarg; break;
      case opt_images: cl->images = optarg; break;
      case opt_twin: cl->twin = optarg; break;
      case opt_plain_forms: cl->plain_forms = true; break;
      case opt_charset:
        if (strcasecmp(optarg, "auto") != 0 && charset_lookup(optarg) == charset_unknown) {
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

// --image among the options before the file: the image transcoder's own
// program, tarnwick-image beside this one, takes over the command line.
static bool image_form(int argc, char **argv, int *status) {
  int i = 1;
  while (i < argc && argv[i][0] == '-' && argv[i][1] && strcmp(argv[i], "--") != 0 &&
         strcmp(argv[i], "--image") != 0)
    i++;
  if (i >= argc || strcmp(argv[i], "--image") != 0) return false;
#ifdef TARNWICK_IMAGE_PROGRAM
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string program = TARNWICK_IMAGE_PROGRAM;
  if (n > 0) {
    self[n] = '\0';
    std::string dir(self);
    program = dir.substr(0, dir.rfind('/') + 1) + TARNWICK_IMAGE_PROGRAM;
  }
  execv(program.c_str(), argv);
  fprintf(stderr, "tarnwick: --image: cannot run %s: %s\n", program.c_str(), strerror(errno));
#else
  fputs("tarnwick: --image: this build has no image transcoder "
        "(it needs libvips: apt-get install libvips-dev, then build again)\n", stderr);
#endif
  *status = 2;
  return true;
}

// The image transcoder's program beside this one (for --images), or ""
// when the build has none.
static std::string image_program() {
#ifdef TARNWICK_IMAGE_PROGRAM
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return TARNWICK_IMAGE_PROGRAM;
  self[n] = '\0';
  std::string dir(self);
  return dir.substr(0, dir.rfind('/') + 1) + TARNWICK_IMAGE_PROGRAM;
#else
  return "";
#endif
}

int main(int argc, char **argv) {
  int need_to_close = 1;
  int heap_used = 0;

  int image_status;
  if (image_form(argc, argv, &image_status)) return image_status;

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
  // A larger regular file is mapped and converted where it lies, not read
  // into a copy (bufsize - 1 is the page's length either way).
  void *mapped = MAP_FAILED;
  size_t mapped_len = 0;
  struct stat st;
  if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= (off_t)sizeof buf_stack &&
      (uintmax_t)st.st_size < SIZE_MAX && lseek(fileno(fp), 0, SEEK_CUR) == 0) {
    mapped_len = (size_t)st.st_size;
    mapped = mmap(nullptr, mapped_len, PROT_READ, MAP_PRIVATE, fileno(fp), 0);
    if (mapped != MAP_FAILED) madvise(mapped, mapped_len, MADV_SEQUENTIAL);
  }
  size_t count = 0;
  if (mapped != MAP_FAILED) {
    buf = static_cast<char *>(mapped);
    bufsize = mapped_len + 1;
  } else {
    count = fread(buf_stack, 1, sizeof buf_stack - 1, fp);
    buf_stack[count] = '\0';
    bufsize = count + 1;
  }
  if (mapped != MAP_FAILED) {
    // The whole page is there.
  } else if (ferror(fp)) {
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
  std::string charset = cl.charset ? cl.charset : "";
  if (status == 0 && !cl.preview_deck && strcasecmp(charset.c_str(), "auto") == 0) {
    // --charset=auto: as the gateway finds it without a Content-Type.
    charset = charset_detect("", buf, bufsize - 1);
    if (charset_lookup(charset) == charset_unknown) {
      fprintf(stderr, "tarnwick: unknown charset: %s\n", charset.c_str());
      status = 2;
    }
  }
  if (status == 0 && !cl.preview_deck && !charset.empty() &&
      charset_lookup(charset) != charset_shift_jis) {
    if (charset_to_cp932(charset, buf, bufsize - 1, &converted) != charset_ok) {
      fputs("tarnwick: out of memory while converting the page's charset\n", stderr);
      status = 1;
    } else {
      if (heap_used) free(buf);
      heap_used = 0;
      if (mapped != MAP_FAILED) munmap(mapped, mapped_len);
      mapped = MAP_FAILED;
      buf = &converted[0];
      bufsize = converted.size() + 1;
    }
  }

  // The workbench's panes beside the deck.
  preview_extras extras;
  if (cl.max_deck > 0) extras.max_deck = cl.max_deck;
  extras.base_url = cl.base_url;
  if (status == 0 && cl.preview_deck) {
    status = write_preview(stdout, buf, bufsize - 1, cl.screen.column, cl.screen.row, extras);
  } else if (status == 0) {
    conversion cv;
    // --preview: the messages go into the page too (and to standard error,
    // as without it).
    if (cl.preview) {
      cv.message = [](void *to, const char *text) {
        fprintf(stderr, "%s\n", text);
        static_cast<preview_extras *>(to)->messages.push_back(text);
      };
      cv.message_context = &extras;
    }
    tarnwick::warn_if_large_page(cv, bufsize - 1);
    if (bufsize - 1 > (size_t)0x7fffffff) {
      fputs("tarnwick: the page is too large\n", stderr);
      status = 1;
    } else {
      cv.options = cl.options;
      cv.pictograph_mode = cl.pictographs;
      cv.plain_forms = cl.plain_forms;
      // --preview: converted into memory, the deck and the messages go into
      // the page (the messages to standard error too); --max-deck: into
      // memory, to be measured.
      std::string deck;
      tarnwick::piece_origins origins;
      if (cl.preview) {
        cv.origins = &origins;
        tarnwick::sink_to_memory(cv, &deck);
      } else if (cl.max_deck > 0 || cl.split || cl.compact) {
        tarnwick::sink_to_memory(cv, &deck);
      } else {
        tarnwick::sink_to_stream(cv, stdout);
      }
      // A mapped page's memory pages go back as the scanner leaves them
      // behind (they are read from the file again if anything looks).
      if (mapped != MAP_FAILED && buf == mapped) {
        cv.page_done = [](void *base, size_t bytes) {
          const size_t page = (size_t)sysconf(_SC_PAGESIZE);
          if (bytes >= page) madvise(base, bytes / page * page, MADV_DONTNEED);
        };
        cv.page_done_context = mapped;
      }
      status = tarnwick::run_conversion(cv, buf, bufsize - 1);
      // --split: the deck's part N replaces the deck; --compact alone: the
      // deck in fewer bytes.
      if (status == 0 && cl.split) {
        tarnwick::split_options &so = cl.split_options;
        if (cl.max_deck > 0) so.max_deck = (size_t)cl.max_deck;
        so.compact = true;
        tarnwick::split_result part;
        // --preview: every part goes into the page, which opens at part N.
        if (cl.preview) {
          tarnwick::split_options each = so;
          tarnwick::split_result r;
          for (each.part = 1; tarnwick::split_deck(deck, each, &r) && each.part <= r.parts; each.part++) {
            extras.parts.push_back(r.deck);
            extras.part_urls.push_back(preview_part_url(so.part_url, each.part));
            if (each.part == r.parts) break;
          }
          extras.part = so.part;
        }
        if (tarnwick::split_deck(deck, so, &part)) {
          fprintf(stderr, "tarnwick: part %d of %d\n", so.part, part.parts);
          if (part.over)
            fprintf(stderr, "tarnwick: part %d is %zu bytes, over the limit of %zu: it cannot be made smaller\n", so.part,
                    part.deck.size(), so.max_deck);
          deck.swap(part.deck);
        } else {
          fprintf(stderr, "tarnwick: part %d of %d: no such part\n", so.part, part.parts);
          deck.clear();
          status = 1;
        }
      } else if (status == 0 && cl.compact) {
        deck = tarnwick::compact_deck(deck);
      }
      if (cl.preview) {
        extras.source = buf;
        extras.source_len = bufsize - 1;
        // The source pane's lines are the whole deck's.
        if (!cl.split && !cl.compact) extras.line_map = tarnwick::deck_line_origins(origins, deck);
        if (status == 0 && (cl.images || cl.twin)) {
          // --split: the images and links of every part the page holds.
          std::string every;
          for (const std::string &p : extras.parts) every += p;
          const std::string &deck_or_parts = extras.parts.empty() ? deck : every;
          // The page's folder in the site, and the site's host and path.
          std::string page_dir, page_rel;
          preview_link_rules rules;
          preview_place(cl.twin ? cl.twin : cl.images, cl.twin != nullptr, cl.file, cl.base_url, &page_dir,
                        &page_rel, &rules);
          if (cl.twin) {
            extras.twin = cl.twin;
            extras.twin_page = page_rel;
            extras.images = preview_twin_images(deck_or_parts, cl.twin, page_dir, rules);
            extras.twin_links = preview_twin_links(deck_or_parts, cl.twin, page_dir, rules);
          } else {
            std::string program = image_program();
            extras.images = preview_find_images(deck_or_parts, cl.images, program.empty() ? nullptr : program.c_str(),
                                                page_dir, rules);
          }
        }
        // A page that gives no deck still gets its page, which says why;
        // the status stays the conversion's.
        if (status == 0 || status == 1) {
          int written = write_preview(stdout, status == 0 ? deck.data() : nullptr, deck.size(),
                                      cl.screen.column, cl.screen.row, extras);
          if (written != 0) status = written;
        }
      } else if (cl.max_deck > 0 || cl.split || cl.compact) {
        if (status == 0 && !cl.split && cl.max_deck > 0 && deck.size() > (size_t)cl.max_deck)
          fprintf(stderr, "warning: deck is %zu bytes, over the limit of %ld.\n", deck.size(), cl.max_deck);
        if (status != 2 && (fwrite(deck.data(), 1, deck.size(), stdout) != deck.size() || fflush(stdout) != 0)) {
          fprintf(stderr, "tarnwick: error writing standard output: %s\n", strerror(errno));
          status = 1;
        }
      } else if (status != 2 && (fflush(stdout) != 0 || ferror(stdout))) {
        fprintf(stderr, "tarnwick: error writing standard output: %s\n", strerror(errno));
        status = 1;
      }
    }
  }
  if (heap_used) free(buf);
  if (mapped != MAP_FAILED) munmap(mapped, mapped_len);
  return status;
}

