// SPDX-License-Identifier: Apache-2.0
// tarnwick-site: converts a folder of i-mode pages and their images into
// the HDML twin of the site (decks, BMPs, the other files copied), with a
// report of what a handset will meet.
#ifndef TARNWICK_SITE_SITE_H
#define TARNWICK_SITE_SITE_H

#include <stddef.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image.h"
#include "strinput.h"

namespace tarnwick_site {

namespace fs = std::filesystem;

struct site_options {
  fs::path src, dst;
  tarnwick_options converter;        // the converter's switches (defaults: the console program's)
  tarnwick_image_options image;      // the transcoder's
  std::string charset = "auto";      // "auto": each page's <meta>; else one name for all
  size_t max_deck = 1492;            // a deck larger than this is reported
  unsigned jobs = 0;                 // 0: every core
  bool force = false;                // convert even what is up to date
  bool json = false;                 // the report as JSON on standard output too
  bool progress = true;              // a bar (terminal) or plain lines
};

enum file_kind { kind_page, kind_image, kind_copy };

// One file of SRC and what became of it.
struct file_job {
  fs::path rel;      // its place in SRC
  file_kind kind;
  fs::path out_rel;  // its place in DST
  // Results.
  bool skipped = false;  // up to date, not made again
  bool failed = false;   // no deck, no BMP, or the file could not be read or written
  bool io_error = false;
  std::string error;
  size_t out_bytes = 0;
  std::string charset;                // the page's charset, when not Shift_JIS
  std::vector<std::string> messages;  // the converter's, in order
  std::vector<std::string> missing;   // the page's links to files that SRC does not have
  std::vector<std::string> not_made;  // the deck's links to files that DST does not get
  tarnwick_image_info image{};        // an image's sizes and message
};

struct site_result {
  std::vector<file_job> files;
  std::vector<std::string> notes;  // about the site as a whole (files left out, ...)
  double seconds = 0;
};

// The name a file of SRC gets in DST, and how it is made.
file_kind kind_of(const fs::path &rel, const tarnwick_options &converter, fs::path *out_rel);

// The local links of a page or deck: the values of href and src (a page) or
// dest and src (a deck) attributes that name a file of the site, resolved
// against `dir` (the page's folder, relative to the site's top), without
// their #fragment and ?query.  Links out of the site (a scheme, //host) are
// left out; a link that climbs above the top is given as "../...".
std::vector<std::string> local_links(const std::string &markup, const fs::path &dir,
                                     bool deck);

// Converts the site; returns 2 for usage or I/O errors that stop it early
// (after a message on standard error), else 0 with *result filled in.
int convert_site(const site_options &options, site_result *result);

// The report, as HTML and as JSON.
std::string report_html(const site_options &options, const site_result &result);
std::string report_json(const site_options &options, const site_result &result);

// The server configuration: DST/.htaccess and --print-nginx.
extern const char htaccess_text[];
extern const char nginx_text[];

}  // namespace tarnwick_site

#endif
