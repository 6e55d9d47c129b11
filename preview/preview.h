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
  /// The deck's images found in --images=DIR.
  std::vector<preview_image> images;
};

/// The images the deck links, looked up in dir (each SRC's path without
/// scheme, host and query, then its last part; a .bmp also as the .gif,
/// .jpg, .jpeg or .png it was converted from): a BMP as it is, others
/// through program (the image transcoder's, or null when the build has
/// none).
std::vector<preview_image> preview_find_images(const std::string &deck, const char *dir, const char *program);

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
