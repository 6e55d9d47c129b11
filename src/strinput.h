/* tarnwick: converts one i-mode page (compact HTML in Shift_JIS) into one
 * HDML 3.0 deck.  This is the public interface for host programs. */
#ifndef TARNWICK_STRINPUT_H
#define TARNWICK_STRINPUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The client's screen.  Stored and carried along; no conversion reads it. */
typedef struct clientinfo {
  int row;    /* screen height in rows (default 10) */
  int column; /* screen width in columns (default 10) */
} clientinfo;

/* The four conversion switches.  Each is on only when it equals exactly 1. */
typedef struct convertopt {
  int a_href_tarnwick; /* link targets ending in .html/.htm get .hdml/.hdm (default 1) */
  int img;             /* images produce output at all (default 1) */
  int img_src_gif2bmp; /* an image source ending in .gif is written as .bmp (default 1) */
  int img_alt;         /* an image is written as its ALT text in brackets (default 0) */
} convertopt;

/* Converts the page buffer[0 .. buf_len) with the given options and writes the
 * deck to standard output; messages go to standard error.  The page need not
 * be NUL-terminated; a negative buf_len counts as an empty page.  Both records
 * are copied and not used after the call.  Returns 0 when a deck was written,
 * 1 when none was (an empty page, or one that ends inside a tag, a comment or
 * a quoted value).  Not reentrant: one conversion at a time per process. */
int func(const char *buffer, int buf_len, clientinfo *clientinfo, convertopt *convertopt);

/* Converts like func, but returns the deck in memory instead of writing it
 * to standard output: *deck receives a NUL-terminated buffer holding the
 * deck's *deck_len bytes, to be released with func_free_deck.  When no deck
 * was written, *deck is NULL and *deck_len 0.  Messages still go to standard
 * error.  Returns as func. */
int func_deck(const char *buffer, int buf_len, clientinfo *clientinfo, convertopt *convertopt,
              char **deck, size_t *deck_len);

/* Releases a deck returned by func_deck.  NULL is allowed. */
void func_free_deck(char *deck);

/* Stores the console program's defaults (screen 10 x 10; a_href_tarnwick 1,
 * img 1, img_src_gif2bmp 1, img_alt 0) as the options in force.  Returns 0. */
int set_default_opt(void);

#ifdef __cplusplus
}
#endif

#endif
