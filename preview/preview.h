// SPDX-License-Identifier: Apache-2.0
// The preview: one self-contained UTF-8 HTML page that plays an HDML deck
// the way a handset shows it (the player script and its style are built
// into the program, the deck and the au icon map are written into the page).
#ifndef TARNWICK_PREVIEW_H
#define TARNWICK_PREVIEW_H

#include <stddef.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

/// An image of the deck as the handset gets it (--images=DIR).
struct preview_image {
  std::string src;   ///< the SRC value as the deck writes it
  std::string bmp;   ///< the BMP, or empty when there is none
  std::string note;  ///< where it came from, or why there is none
};

/// How a link's URL maps onto a site's folder: the hosts that are the
/// site's own (an absolute http:// link to one of them is a link into the
/// site) and the path the site is served under ("/" for the host's top).
/// tarnwick-site checks its twin's links by the same rules.
struct preview_link_rules {
  std::vector<std::string> hosts;  ///< "www.example.jp" or "www.example.jp:8080", small letters
  std::string sub_path = "/";      ///< "/" or "/m/": starts and ends with '/'
};

/// Where a link leads: the page itself (only a #fragment or ?query), a file
/// or folder of the site, another host, above the site's top, or outside
/// the site's sub-path.
enum preview_link_place {
  preview_place_self,
  preview_place_site,
  preview_place_external,
  preview_place_above_top,
  preview_place_off_sub_path
};

/// Where a link of a page in the folder dir ("a/b", relative to the site's
/// top; "" for the top) leads.  *path receives the site-relative path (""
/// for the top), with no #fragment, ?query or trailing '/', %XX decoded;
/// *folder whether the link names a folder by its form (a trailing '/', "."
/// or ".."); *absolute whether it starts with '/' or names a site host.
preview_link_place preview_resolve_link(const std::string &value, const std::string &dir,
                                        const preview_link_rules &rules, std::string *path,
                                        bool *folder, bool *absolute = nullptr);

/// The page folder and rules that --base-url=URL gives: the URL's host is
/// the site's own, its path's folder is the page's ("" for the top).
void preview_base_place(const std::string &base_url, std::string *dir, preview_link_rules *rules);

/// A link target of the deck as a twin made by tarnwick-site serves it
/// (--twin=DST).
struct preview_twin_link {
  std::string link;   ///< as the deck writes it
  std::string what;   ///< deck, image, dynamic, external, or a broken class
                      ///< (missing, folder-without-index, not-an-image,
                      ///< file-a-handset-cannot-show, above-the-top)
  std::string why;    ///< said for the author ("" for a deck or an image)
  bool image = false; ///< an IMG's SRC
};

/// What the workbench page shows beside the deck.
struct preview_extras {
  /// The page the deck was made from (Shift_JIS), or null.
  const char *source = nullptr;
  size_t source_len = 0;
  /// The converter's messages, in order, each without its line end.
  std::vector<std::string> messages;
  /// The handset's deck limit the size gauge shows.
  long max_deck = 1492;
  /// The page's URL, against which the deck's targets are resolved ("":
  /// none).
  std::string base_url;
  /// (deck line, page line) pairs: which line of the page gave which line
  /// of the deck.
  std::vector<std::pair<int, int>> line_map;
  /// The deck's images found in --images=DIR (or in the twin).
  std::vector<preview_image> images;
  /// --twin=DST: the twin's folder ("" without), and each link of the deck
  /// as the twin serves it.
  std::string twin;
  std::string twin_page;  ///< the page's SRC path in the twin ("": not found)
  std::vector<preview_twin_link> twin_links;
  /// --split: every part of the chain (Shift_JIS decks, part 1 first), the
  /// URL each is asked for by (the next-part links' DEST), and the part
  /// the page opens at (from 1; 0: no chain, the deck is the page's one).
  std::vector<std::string> parts;
  std::vector<std::string> part_urls;
  int part = 0;
};

/// The URL part n is asked for by: the template (the console program's
/// --part-url, "%d" for n, "%%" for '%') as the next-part link's DEST
/// reads, a quote, white space and bytes that are not ASCII as %XX.
std::string preview_part_url(const std::string &part_url, int n);

/// Why the deck is big, as the page embeds it: a JavaScript object literal
/// {kinds: [[name, count, bytes], ...], cards: [[name, bytes], ...],
/// largest: [[text, [[b, e], ...]], ...]} of the deck's bytes by kind, by
/// card (in the deck's order, "" for an unnamed card) and its five largest
/// items (the text in Shift_JIS, the byte spans of the deck they cover).
std::string preview_sizes_js(const std::string &deck);

/// The images the deck links, looked up in dir, the site's top folder:
/// each SRC resolved against page_dir (the page's folder in dir, "" for its
/// top) and the rules as tarnwick-site resolves it, then by its last part in
/// the page's folder and in dir; a .bmp also as the .gif, .jpg, .jpeg or
/// .png it was converted from.  A BMP as it is, others through program (the
/// image transcoder's, or null when the build has none).
std::vector<preview_image> preview_find_images(const std::string &deck, const char *dir, const char *program,
                                               const std::string &page_dir = "",
                                               const preview_link_rules &rules = preview_link_rules());

/// The page's folder in dir when the file page lies inside it ("" for
/// dir's top), or false.
bool preview_page_folder(const std::string &dir, const std::string &page, std::string *folder);

/// The page's place for --images=top (twin false) or --twin=top: its folder
/// in the site (where its file lies in top, or in the twin's manifest; else
/// --base-url's folder), its SRC path in the twin ("" when not found), and
/// the rules: --base-url's host as the site's own and, when the URL's
/// folder ends with the page's folder, what comes before it as the path the
/// site is served under (http://h/m/shop/p.html for shop/p.html: "/m/").
/// file null or "-": standard input.
void preview_place(const std::string &top, bool twin, const char *file, const std::string &base_url,
                   std::string *page_dir, std::string *page_rel, preview_link_rules *rules);

/// --twin=DST: the page's place in the site (from DST's manifest: the SRC
/// path of the site's page that the file's path ends with, the longest when
/// several do; false when none does), the deck's images as DST serves them
/// and each link of the deck classed as DST serves it.
bool preview_twin_page(const std::string &dst, const std::string &page, std::string *page_rel);
/// What the twin's server answers for a path of the site (a folder by its
/// form when folder is set), asked for as an image or as a deck: t->what
/// and t->why from the files of dst alone (tarnwick-site's link check adds
/// what its manifest and this run know).
void preview_twin_answer(const std::string &dst, const std::string &path, bool folder, bool image,
                         preview_twin_link *t);
std::vector<preview_image> preview_twin_images(const std::string &deck, const std::string &dst,
                                               const std::string &page_dir, const preview_link_rules &rules);
std::vector<preview_twin_link> preview_twin_links(const std::string &deck, const std::string &dst,
                                                  const std::string &page_dir, const preview_link_rules &rules);

/// A link a deck holds: the attribute's value and whether it is an image.
struct preview_deck_link {
  std::string value;
  bool image;
};

/// The links of a deck, in order: every DEST and NEXT, and IMG's SRC.
std::vector<preview_deck_link> preview_deck_links(const std::string &deck);

/// A file's type as an author knows it, from its name ("a PDF document").
std::string preview_file_type_name(const std::string &path);

/// Whether a site-relative path names a program that the origin runs
/// (.php, .cgi, ..., or under cgi-bin/).
bool preview_is_dynamic(const std::string &path);

/// The page that plays deck[0 .. len) (Shift_JIS bytes, kept as they are)
/// on a screen of columns x rows characters.
std::string preview_page(const char *deck, size_t len, int columns, int rows);

/// The same with the workbench's panes; deck null: the converter made no
/// deck, and the page says so.
std::string preview_page(const char *deck, size_t len, int columns, int rows, const preview_extras &extras);

/// Writes preview_page to fp; returns 0, or 1 after a message on standard
/// error when writing failed.
int write_preview(FILE *fp, const char *deck, size_t len, int columns, int rows);
int write_preview(FILE *fp, const char *deck, size_t len, int columns, int rows, const preview_extras &extras);

/// bytes as a JavaScript string literal in double quotes that holds one
/// character per byte: printable ASCII as it is, every other byte and the
/// characters that could end a script or the string as \xHH.
std::string preview_js_bytes(const std::string &bytes);

/// The au icon number -> Unicode characters map as a JavaScript object
/// literal of code point arrays: {44:[9728],...}.  An icon gets the
/// characters of a pictograph that it stands for alone; icons that only
/// appear as one of a pair have none.
std::string preview_icon_map(void);

/// Calls visit(tag, attribute, value, has_value) for every attribute of
/// every tag of the markup (tag and attribute names in small letters), and
/// visit(tag, "", "", false) where each tag starts; comments are passed over.
using attribute_visitor =
    std::function<void(const std::string &, const std::string &, const std::string &, bool)>;
void preview_each_attribute(const std::string &markup, const attribute_visitor &visit);

/// The fields of a line of tarnwick-site's manifest (tab-separated), with
/// its \t, \n, \r and \\ escapes undone.
std::vector<std::string> preview_manifest_fields(const std::string &line);

/// What the deck lost of its page (both Shift_JIS) that the converter
/// says nothing of, one warning a line: in-page links (href="#..."), access
/// keys dropped or on two links, utn, docomo's NULLGWDOCOMO placeholder.
/// The workbench page shows them with the converter's messages.
std::vector<std::string> preview_lost_warnings(const std::string &page, const std::string &deck);

/// The bytes as base64, the form in which the deck goes into the page.
std::string preview_base64(const char *bytes, size_t len);

/// Parses "COLUMNSxROWS" (each 1..999); false for anything else.
bool preview_parse_screen(const char *text, int *columns, int *rows);

#endif
