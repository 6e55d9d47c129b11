// The preview: one self-contained UTF-8 HTML page that plays an HDML deck
// the way a handset shows it (the player script and its style are built
// into the program, the deck and the au icon map are written into the page).
#ifndef TARNWICK_PREVIEW_H
#define TARNWICK_PREVIEW_H

#include <stddef.h>
#include <stdio.h>

#include <string>

/// The page that plays deck[0 .. len) (Shift_JIS bytes, kept as they are)
/// on a screen of columns x rows characters.
std::string preview_page(const char *deck, size_t len, int columns, int rows);

/// Writes preview_page to fp; returns 0, or 1 after a message on standard
/// error when writing failed.
int write_preview(FILE *fp, const char *deck, size_t len, int columns, int rows);

/// The au icon number -> Unicode characters map as a JavaScript object
/// literal of code point arrays: {44:[9728],...}.  An icon gets the
/// characters of a pictograph that it stands for alone; icons that only
/// appear as one of a pair have none.
std::string preview_icon_map(void);

/// The bytes as base64, the form in which the deck goes into the page.
std::string preview_base64(const char *bytes, size_t len);

/// Parses "COLUMNSxROWS" (each 1..999); false for anything else.
bool preview_parse_screen(const char *text, int *columns, int *rows);

#endif
