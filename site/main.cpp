// SPDX-License-Identifier: Apache-2.0
// tarnwick-site SRC DST: the HDML twin of a site of i-mode pages.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "charset.h"
#include "image_options.h"
#include "site.h"

using namespace tarnwick_site;

// The caller picks the stream: standard output when --help asked for the text, standard error
// after a usage error. The defaults named in the text (1492 bytes, 96 pixels and so on) are plain
// words here, not read from the option structs, so a changed default has to be changed here by
// hand too.
static void usage(FILE *to) {
  fputs(
      "Usage: tarnwick-site [OPTION]... SRC DST\n"
      "       tarnwick-site --print-nginx[=host] | --print-apache[=host] [DST]\n"
      "       tarnwick-site --print-nginx=beside | --print-apache=beside DST\n"
      "Convert a site of i-mode pages into its HDML twin: every .html (.htm) page of\n"
      "SRC becomes an HDML deck .hdml (.hdm) at the same place in DST, every image a\n"
      "BMP for HDML handsets, every other file is copied; DST/tarnwick-report.html\n"
      "says what a handset will meet.  Nothing in SRC is written.\n"
      "\n"
      "  --force              convert every file, also those whose twin is newer\n"
      "  --jobs=N             convert on N threads (default: every core)\n"
      "  --charset=NAME       the pages' charset; auto (default): each page's <meta>,\n"
      "                       else Shift_JIS\n"
      "  --max-deck=N         report decks larger than N bytes (default 1492); with\n"
      "                       --split, the most bytes a part may have\n"
      "  --split              a deck over --max-deck becomes a chain of decks, each\n"
      "                       within it: page.hdml, page-2.hdml, ..., each part\n"
      "                       linking the next (a deck that fits stays one file)\n"
      "  --split-label=TEXT   the next-part link's label, in Shift_JIS (default: \"next\"\n"
      "                       in Japanese); implies --split\n"
      "  --compact            write the decks in fewer bytes that play the same (on\n"
      "                       with --split)\n"
      "  --json               write the report as JSON to standard output too\n"
      "  --no-progress        no progress bar or lines on standard error\n"
      "  --delete             remove from DST the files an earlier run made whose\n"
      "                       source SRC no longer has (else the report lists them)\n"
      "  --site-host=HOST     a host name of the site (repeatable): absolute links\n"
      "                       to it (http://HOST/...) are checked as the site's own\n"
      "  --sub-path=PATH      the path the twin is served under (default /): absolute\n"
      "                       links outside it are reported\n"
      "  --previews           write a preview page of each deck (the images as the\n"
      "                       twin serves them) into DST/.tarnwick/preview, linked\n"
      "                       from the report\n"
      "  --ttl=SECONDS        the decks' TTL, how long a handset may keep them\n"
      "                       (default 0, the converter's: fetched again every time)\n"
      "The converter's switches, as for tarnwick (links always get the HDML endings):\n"
      "  --no-images, --keep-gif, --image-alt, --pictographs=text|icons\n"
      "  --emoji-file=FILE    emoji texts in the emoji.txt format (default: the built-in\n"
      "                       table; the working folder's emoji.txt is not read)\n"
      "The images' (as for tarnwick --image):\n"
      "  --screen-pixels=WxH  scale images down to the width W (default 96)\n"
      "  --depth=1|2|4        2, 4 or 16 greys (default 1: black and white)\n"
      "  --max-bytes=N        the largest BMP (default 1492; 0: no limit)\n"
      "\n"
      "  --print-nginx[=FORM] print the nginx configuration that serves DST and exit;\n"
      "                       FORM host (default): the twin is a host of its own;\n"
      "                       beside: the twin beside the original site on one host,\n"
      "                       handsets by Accept or User-Agent (needs DST)\n"
      "  --print-apache[=FORM] the same for Apache\n"
      "  --help               display this help and exit\n"
      "  --version            output version information and exit\n"
      "\n"
      "Exit status: 0 when every page gave a deck, 1 when a page gave none (named on\n"
      "standard error), 2 for a usage error or a file that could not be read or written.\n",
      to);
}

// Returns false so that parse can report a wrong value and give up in one statement, return
// bad(...); main then turns that false into exit status 2.
static bool bad(const char *option, const char *value) {
  fprintf(stderr, "tarnwick-site: bad %s: %s\n", option, value);
  return false;
}

// What --print-nginx and --print-apache print.
struct print_request {
  // Points at a string literal set in parse, so nothing has to free it.
  const char *server = nullptr;  // "nginx", "apache" or null: convert
  // True for the form that serves the twin next to the original site on one host; parse then
  // insists on a DST.
  bool beside = false;
  // Absolute path of the twin's folder, or empty when the command line named none, which the host
  // form allows.
  std::string dst;
};

// Fills o and print from the command line; false means the reason is already on standard error.
// Fields whose switches are absent stay untouched, so the caller has to set the defaults first.
// When a switch is repeated the later one wins, except --site-host, which adds to a list. Checks
// that involve two switches wait until the loop is over, because the switches may come in either
// order.
static bool parse(int argc, char **argv, site_options *o, print_request *print, bool *help,
                  bool *version) {
  // Counting starts at 256, above any character code, so no option can be mistaken for the '?'
  // that getopt_long returns on an error.
  enum { o_force = 256, o_jobs, o_charset, o_max_deck, o_json, o_no_progress, o_no_images,
         o_keep_gif, o_image_alt, o_pictographs, o_screen_pixels, o_depth, o_max_bytes,
         o_print_nginx, o_print_apache, o_help, o_version, o_emoji_file, o_delete,
         o_site_host, o_sub_path, o_ttl, o_previews, o_split, o_split_label, o_compact };
  static const struct option longopts[] = {
      {"force", no_argument, nullptr, o_force},
      {"jobs", required_argument, nullptr, o_jobs},
      {"charset", required_argument, nullptr, o_charset},
      {"max-deck", required_argument, nullptr, o_max_deck},
      {"json", no_argument, nullptr, o_json},
      {"no-progress", no_argument, nullptr, o_no_progress},
      {"no-images", no_argument, nullptr, o_no_images},
      {"keep-gif", no_argument, nullptr, o_keep_gif},
      {"image-alt", no_argument, nullptr, o_image_alt},
      {"pictographs", required_argument, nullptr, o_pictographs},
      {"screen-pixels", required_argument, nullptr, o_screen_pixels},
      {"depth", required_argument, nullptr, o_depth},
      {"max-bytes", required_argument, nullptr, o_max_bytes},
      {"print-nginx", optional_argument, nullptr, o_print_nginx},
      {"print-apache", optional_argument, nullptr, o_print_apache},
      {"delete", no_argument, nullptr, o_delete},
      {"site-host", required_argument, nullptr, o_site_host},
      {"sub-path", required_argument, nullptr, o_sub_path},
      {"ttl", required_argument, nullptr, o_ttl},
      {"previews", no_argument, nullptr, o_previews},
      {"split", no_argument, nullptr, o_split},
      {"split-label", required_argument, nullptr, o_split_label},
      {"compact", no_argument, nullptr, o_compact},
      {"version", no_argument, nullptr, o_version},
      {"emoji-file", required_argument, nullptr, o_emoji_file},
      {"help", no_argument, nullptr, o_help},
      {nullptr, 0, nullptr, 0}};
  // Keeps getopt_long from printing messages of its own; the default case below reports the error
  // under the program's name instead.
  opterr = 0;
  int c;
  unsigned long long n;
  while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
    switch (c) {
      case o_force: o->force = true; break;
      case o_jobs:
        // Zero threads is refused: --jobs=0 ends with "bad --jobs: 0" and exit status 2.
        if (!parse_decimal(optarg, 1024, &n) || n < 1) return bad("--jobs", optarg);
        o->jobs = (unsigned)n;
        break;
      case o_charset:
        // The word auto is let through before the lookup because it is not a charset but a request
        // to decide page by page. A misspelt name stops the run here, before a file is touched.
        if (strcmp(optarg, "auto") != 0 && charset_lookup(optarg) == charset_unknown) {
          fprintf(stderr, "tarnwick-site: unknown charset: %s\n", optarg);
          return false;
        }
        o->charset = optarg;
        break;
      case o_max_deck:
        // A limit of 0 is not refused at this point, since it matters only together with --split,
        // which may still follow; the check after the loop deals with it.
        if (!parse_decimal(optarg, 1ull << 40, &n)) return bad("--max-deck", optarg);
        o->max_deck = (size_t)n;
        break;
      case o_json: o->json = true; break;
      case o_no_progress: o->progress = false; break;
      case o_no_images: o->converter.img = 0; break;
      case o_keep_gif: o->converter.img_src_gif2bmp = 0; break;
      case o_image_alt: o->converter.img_alt = 1; break;
      case o_pictographs:
        if (strcmp(optarg, "text") == 0) o->converter.pictographs = TARNWICK_PICTOGRAPHS_TEXT;
        else if (strcmp(optarg, "icons") == 0) o->converter.pictographs = TARNWICK_PICTOGRAPHS_ICONS;
        else return bad("--pictographs", optarg);
        break;
      case o_screen_pixels:
        if (!parse_screen_pixels(optarg, &o->image)) return bad("--screen-pixels", optarg);
        break;
      case o_depth:
        if (!parse_depth(optarg, &o->image)) return bad("--depth", optarg);
        break;
      case o_max_bytes:
        if (!parse_max_bytes(optarg, &o->image)) return bad("--max-bytes", optarg);
        break;
      case o_print_nginx:
      case o_print_apache:
        // The two options share this case and differ only in the server's name. Both fields are
        // set again for each such option, so --print-nginx=beside --print-apache ends as apache in
        // the host form.
        print->server = c == o_print_nginx ? "nginx" : "apache";
        // An optional argument counts only when joined with '='. In "--print-nginx host" optarg is
        // null, the form is the default, and "host" is left over as DST.
        if (!optarg || strcmp(optarg, "host") == 0) print->beside = false;
        else if (strcmp(optarg, "beside") == 0) print->beside = true;
        else return bad(c == o_print_nginx ? "--print-nginx" : "--print-apache", optarg);
        break;
      case o_delete: o->remove_leftovers = true; break;
      case o_previews: o->previews = true; break;
      case o_split: o->split = true; break;
      case o_split_label:
        // An empty label would give a link with nothing to show or choose, so it is an error and
        // not a way back to the default.
        if (!*optarg) return bad("--split-label", optarg);
        o->split_label = optarg;
        o->split = true;
        break;
      case o_compact: o->compact = true; break;
      case o_site_host: {
        std::string h = optarg;
        for (char &ch : h)
          if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
        if (h.empty() || h.find_first_of("/?#@ ") != std::string::npos)
          return bad("--site-host", optarg);
        o->links.hosts.push_back(h);
        break;
      }
      case o_sub_path: {
        std::string p = optarg;
        if (p.empty() || p[0] != '/' || p.find_first_of("?#") != std::string::npos ||
            p.find("/../") != std::string::npos || p.find("/./") != std::string::npos)
          return bad("--sub-path", optarg);
        // The stored path ends in '/', which error_deck, htaccess_text and nginx_text rely on when
        // they append names to it: "/i" becomes "/i/", then "/i/.tarnwick/404.hdml". A lone "/"
        // stays as it is. The empty string was refused above, so back() has a character to read.
        if (p.back() != '/') p += '/';
        o->links.sub_path = p;
        break;
      }
      case o_ttl:
        if (!parse_decimal(optarg, 1ull << 31, &n)) return bad("--ttl", optarg);
        o->ttl = (long)n;
        break;
      // Returning at once, as --help does too, skips the operand checks, so neither option needs
      // SRC and DST. Switches further right are not looked at, but a wrong one further left has
      // already failed.
      case o_version: *version = true; return true;
      case o_emoji_file: o->converter.emoji_file = optarg; break;
      case o_help: *help = true; return true;
      default:
        fprintf(stderr, "tarnwick-site: unknown option %s\n", argv[optind - 1]);
        usage(stderr);
        return false;
    }
  }
  if (print->server) {
    // Printing takes one operand at most, the twin's folder. The beside form writes that folder
    // into its rules and so cannot do without it.
    if (argc - optind > 1 || (print->beside && argc - optind != 1)) {
      usage(stderr);
      return false;
    }
    // Server configuration needs an absolute path, as the server does not run in this working
    // folder. The path is tidied as text, so "../twin/./" works even when the folder does not
    // exist yet. A slash at the end may survive; nginx_text and apache_text strip it where they
    // use the path.
    if (argc - optind == 1) print->dst = fs::absolute(argv[optind]).lexically_normal().string();
    // A twin under a sub-path is reached by an alias, which has to name a folder. The beside form
    // is left out of the test because its missing DST was caught above.
    if (o->links.sub_path != "/" && print->dst.empty() && !print->beside) {
      fprintf(stderr, "tarnwick-site: --sub-path with %s needs DST\n",
              strcmp(print->server, "nginx") == 0 ? "--print-nginx" : "--print-apache");
      return false;
    }
    return true;
  }
  if (argc - optind != 2) {
    usage(stderr);
    return false;
  }
  // Tested here so that --split --max-deck=0 and --max-deck=0 --split fail alike. --split-label
  // counts as well, since it turns split on. No part could fit in 0 bytes.
  if (o->split && o->max_deck == 0) {
    fprintf(stderr, "tarnwick-site: --split needs a --max-deck of 1 or more\n");
    return false;
  }
  o->src = argv[optind];
  o->dst = argv[optind + 1];
  return true;
}

// Runs in one of two ways: print a server configuration and leave, or convert the site, write the
// report into DST and sum up. The exit status is 2 for usage and file errors, 1 when a page gave
// no deck, else 0.
int main(int argc, char **argv) {
  // The site's files are spread over the cores already: each image is
  // decoded on one thread, and libvips' warnings (the report has the error)
  // stay off the terminal.
  setenv("VIPS_CONCURRENCY", "1", 0);
  // The final 0 in both calls keeps a value the user has already exported, so VIPS_CONCURRENCY=4
  // in the environment still counts. They come first in main because libvips has to find them when
  // it starts, and because setenv should not run beside other threads.
  setenv("VIPS_WARNING", "0", 0);

  site_options o;
  // The defaults go in before parse, which then overwrites just the fields whose switches were
  // given.
  tarnwick_options_init(&o.converter);
  tarnwick_image_options_init(&o.image);
  print_request print;
  bool help = false, version = false;
  if (!parse(argc, argv, &o, &print, &help, &version)) return 2;
  if (help) {
    usage(stdout);
    return 0;
  }
  if (version) {
    printf("tarnwick-site %s\n", TARNWICK_VERSION);
    // Output is buffered, so a full disk or a closed pipe may show up only at the flush; without
    // this test the program would report success for text that never arrived.
    return fflush(stdout) == 0 ? 0 : 2;
  }
  if (print.server) {
    bool nginx = strcmp(print.server, "nginx") == 0;
    const std::string &sub = o.links.sub_path;
    std::string text = nginx ? nginx_text(print.beside, print.dst, sub)
                             : apache_text(print.beside, print.dst);
    // In the host form at "/", nginx_text leaves out the folder, so a known DST is put in front as
    // the root line. Under a sub-path the locations carry their own alias and need no root.
    if (!print.beside && !print.dst.empty() && nginx && sub == "/")
      text = "root " + print.dst + ";\n" + text;
    // For /i/ and /srv/twin this gives the line # Under /i/: Alias /i/ "/srv/twin/". It starts
    // with '#', so Apache skips it and the site's owner has to copy the Alias into place.
    if (!print.beside && !nginx && sub != "/")
      text = "# Under " + sub + ": Alias " + sub + " \"" + print.dst + "/\"\n" + text;
    fputs(text.c_str(), stdout);
    return fflush(stdout) == 0 ? 0 : 2;
  }

  site_result r;
  int status = convert_site(o, &r);
  // A conversion that could not be carried out ends here with its own status; no report is written
  // and no summary printed.
  if (status != 0) return status;
  // canonical throws when a path does not exist, so it waits until the conversion has succeeded.
  // From here on, messages and the report show full paths, whatever folder the program was started
  // in.
  o.src = fs::canonical(o.src);
  o.dst = fs::canonical(o.dst);

  size_t pages = 0, over = 0, no_deck = 0, images = 0, scaled = 0, image_failed = 0, copied = 0,
         broken = 0, dynamic = 0, up_to_date = 0;
  bool io_error = false;
  for (const file_job &f : r.files) {
    // This count runs across the kinds and is not a group of its own: ten pages of which four were
    // skipped show as 10 pages and 4 up to date.
    if (f.skipped) up_to_date++;
    if (f.io_error) {
      io_error = true;
      fprintf(stderr, "tarnwick-site: %s\n", f.error.c_str());
    }
    if (f.kind == kind_page) {
      pages++;
      // A file error was printed just above and leads to status 2, so it is kept out of no_deck;
      // otherwise the page would be named twice.
      if (f.failed && !f.io_error) {
        no_deck++;
        fprintf(stderr, "tarnwick-site: %s: %s\n", (o.src / f.rel).string().c_str(),
                f.error.c_str());
      } else if (largest_deck(f) > o.max_deck) {
        over++;
      }
      broken += f.broken.size();
      dynamic += f.dynamic.size();
    } else if (f.kind == kind_image) {
      images++;
      // A failed image is named and counted but does not change the exit status, which speaks of
      // decks and of file errors.
      if (f.failed && !f.io_error) {
        image_failed++;
        fprintf(stderr, "tarnwick-site: %s: %s\n", (o.src / f.rel).string().c_str(),
                f.error.c_str());
      }
      if (f.image.scaled_to_fit) scaled++;
    } else {
      copied++;
    }
  }
  // Built even when files failed, since the report is where the failures are explained.
  std::string report = report_html(o, r), error;
  fs::path report_path = o.dst / report_name;
  if (!write_if_changed(report_path, report, &error)) {
    fprintf(stderr, "tarnwick-site: %s\n", error.c_str());
    return 2;
  }
  FILE *summary = stdout;
  // With --json, standard output carries the JSON alone so that another program can parse it; the
  // summary line moves to standard error.
  if (o.json) {
    std::string j = report_json(o, r);
    fwrite(j.data(), 1, j.size(), stdout);
    summary = stderr;
  }
  fprintf(summary,
          "tarnwick-site: %zu pages (%zu over %zu bytes, %zu without a deck), %zu images "
          "(%zu scaled to fit, %zu failed), %zu files copied, %zu broken links, %zu links to "
          "programs, %zu up to date; %.2f s; report: %s\n",
          pages, over, o.max_deck, no_deck, images, scaled, image_failed, copied, broken,
          dynamic, up_to_date, r.seconds, report_path.c_str());
  if (fflush(stdout) != 0) return 2;
  // File errors outrank missing decks: one unreadable file and three pages without a deck give 2,
  // not 1.
  if (io_error) return 2;
  return no_deck ? 1 : 0;
}
