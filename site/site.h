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
#include "preview.h"
#include "strinput.h"

namespace tarnwick_site {

namespace fs = std::filesystem;

// How a link's URL maps onto the twin: the hosts that are the site's own
// and the path the twin is served under (preview.h; the workbench resolves
// links by the same rules).
using link_rules = preview_link_rules;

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
  bool remove_leftovers = false;     // --delete: remove what SRC no longer has
  long ttl = -1;                     // the decks' TTL in seconds; -1: the converter's (0)
  bool previews = false;             // a preview page of each deck, linked from the report
  // --split: a deck over max_deck becomes a chain of decks (page.hdml,
  // page-2.hdml, ...), each within it, linked by the next-part links.
  bool split = false;
  bool compact = false;     // --compact: decks in fewer bytes (on with --split)
  std::string split_label;  // the next-part link's label (Shift_JIS); "": the default
  link_rules links;
};

enum file_kind { kind_page, kind_image, kind_copy };

// What a deck's link leads to, as the web server serving DST answers it.
enum target_class {
  target_deck,          // a deck (or a folder with an index deck)
  target_image,         // a BMP
  target_external,      // another host: not checked
  target_dynamic,       // a program (.php, .cgi, ...): the origin answers it
  // Broken: a handset cannot show what it gets.
  target_missing,       // no such file in DST: 404
  target_no_index,      // a folder without an index deck: 403
  target_failed_image,  // an image whose conversion failed: 404
  target_failed_page,   // a page that gave no deck: 404
  target_other_file,    // a file a handset cannot show (a PDF, a style sheet, ...)
  target_not_image,     // an image link to something that is not a BMP
  target_above_top,     // climbs above the site's top folder
  target_off_sub_path,  // an absolute link outside the path the twin is served under
  target_leftover,      // a file of an earlier run whose source SRC no longer has
};
bool target_is_broken(target_class c);
const char *target_class_name(target_class c);

// One link of a deck, checked.
struct checked_link {
  std::string link;    // as the deck writes it
  std::string target;  // the file of DST it names ("" for the top folder)
  target_class what;
  std::string why;     // said for the site's author
  bool image = false;  // an IMG's SRC
};

// A message of a page's conversion: the converter's line, and for a
// syntax error the page's line it names (UTF-8, shortened).
struct page_message {
  std::string text;
  std::string line;
};

// A link the deck holds: the attribute's value and whether it is an image.
using deck_link = preview_deck_link;

// One deck of a split page's chain.
struct deck_part {
  fs::path out_rel;  // its place in DST
  size_t bytes = 0;
};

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
  std::string charset;                    // the page's charset, when not Shift_JIS
  std::vector<page_message> messages;     // the converter's, then what the deck lost
  std::vector<deck_link> deck_links;      // every link of the deck, in order
  size_t links_checked = 0;               // links into the site
  std::vector<checked_link> broken;       // those a handset cannot follow
  std::vector<checked_link> dynamic;      // those to programs of the origin
  std::vector<std::string> hints;         // about the images the deck shows
  tarnwick_image_info image{};            // an image's sizes and message
  // --split, a page whose deck was over the limit: every part of its chain
  // in order (the first is out_rel, out_bytes), and its one deck's size.
  std::vector<deck_part> parts;
  size_t whole_bytes = 0;
  std::vector<std::string> largest;       // a deck over the limit: its five largest items (Shift_JIS)
};

// The largest deck a page's file or chain gives a handset.
size_t largest_deck(const file_job &f);

// The name of part n (from 2) of the chain of the deck `deck` in DST:
// "page.hdml" -> "page-2.hdml", "news/index.hdm" -> "news/index-2.hdm".
fs::path part_name(const fs::path &deck, int n);
// The URL template (%d for the part's number, %% a percent sign) by which
// each part names the next: relative, the part's file name with every byte
// a URL path may not hold as it is written %XX, so that it leads to the
// file both in DST's folders and as a web server serves them.
std::string part_url_template(const fs::path &deck);

struct site_result {
  std::vector<file_job> files;
  std::vector<std::string> notes;      // about the site as a whole (files left out, ...)
  std::vector<std::string> leftovers;  // files of DST from earlier runs that SRC no longer has
  std::vector<std::string> deleted;    // those --delete removed
  size_t absolute_links = 0;           // links that start with '/' or name a site host
  double seconds = 0;
};

// The name a file of SRC gets in DST, and how it is made.
file_kind kind_of(const fs::path &rel, const tarnwick_options &converter, fs::path *out_rel);

// Where a link of a page in the folder `dir` (relative to the site's top)
// leads: the page itself (only a #fragment or ?query), a file or folder of
// the site, another host, above the site's top, or outside the twin's
// sub-path.  *path receives the site-relative path ("" for the top), with
// no #fragment, ?query or trailing '/'; *folder whether the link names a
// folder by its form (a trailing '/', "." or "..").
enum link_place {
  place_self = preview_place_self,
  place_site = preview_place_site,
  place_external = preview_place_external,
  place_above_top = preview_place_above_top,
  place_off_sub_path = preview_place_off_sub_path
};
link_place resolve_link(const std::string &value, const fs::path &dir, const link_rules &rules,
                        std::string *path, bool *folder, bool *absolute = nullptr);

// The links of a deck: every DEST and NEXT, and IMG's SRC.
std::vector<deck_link> deck_links(const std::string &deck);

// Whether a site-relative path names a program that the origin runs.
bool is_dynamic(const std::string &path);

// A file's type as an author knows it, from its name ("a PDF document").
std::string file_type_name(const std::string &path);

// Text for the report, in UTF-8: as it is when it is UTF-8, else read as
// CP932 (a deck's or page's bytes), else with U+FFFD for each stray byte.
std::string readable(const std::string &s);

// Why a deck over max_deck is big: its five largest items as the preview
// names them ("choice card #3 (...) 2,310 bytes"), in Shift_JIS as the deck
// has them (the report writes them in UTF-8); none for a deck within the
// limit.
std::vector<std::string> deck_largest(const std::string &deck, size_t max_deck);
bool cp932_to_utf8(const std::string &in, std::string *out);

// Converts the site; returns 2 for usage or I/O errors that stop it early
// (after a message on standard error), else 0 with *result filled in.
int convert_site(const site_options &options, site_result *result);

// The report, as HTML and as JSON.  The explanation of a page's message,
// for its author.
std::string report_html(const site_options &options, const site_result &result);
std::string report_json(const site_options &options, const site_result &result);
std::string explain(const page_message &m, const file_job &f, const site_options &options);

// Writes the file only when its bytes differ from what it holds; false
// (with *error) when it could not be written.
bool write_if_changed(const fs::path &p, const std::string &data, std::string *error);

// DST's own files, which a site's file may not replace.
bool is_own_file(const std::string &out_rel);
extern const char manifest_name[];  // ".tarnwick/tarnwick-manifest"
extern const char report_name[];    // "tarnwick-report.html"
// The preview of a deck (--previews), relative to DST.
std::string preview_name(const fs::path &deck);

// The server configuration: DST/.htaccess, the error decks, and the
// snippets printed for nginx and Apache, the twin as a host of its own or
// beside the original site (dst: the twin's absolute folder; sub_path:
// where the twin is served, for a host of its own).
std::string htaccess_text(const site_options &options);
std::string error_deck(int status, const site_options &options);
std::string nginx_text(bool beside, const std::string &dst, const std::string &sub_path = "/");
std::string apache_text(bool beside, const std::string &dst);

}  // namespace tarnwick_site

#endif
