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
 * are copied and not used after the call; NULL stands for the defaults.
 * Returns 0 when a deck was written, 1 when none was (an empty page, one that
 * ends inside a tag, a comment or a quoted value, a NULL buffer with a
 * positive buf_len, or memory ran out, after "tarnwick: out of memory", or
 * the scanner's own out-of-memory message, on standard error).  Any number
 * of threads may call func and func_deck at the same time; each thread
 * converts with its own state, kept between its calls and released when the
 * thread ends.  Each deck reads ./emoji.txt afresh. */
int func(const char *buffer, int buf_len, clientinfo *clientinfo, convertopt *convertopt);

/* Converts like func, but returns the deck in memory instead of writing it
 * to standard output: *deck receives a NUL-terminated buffer holding the
 * deck's *deck_len bytes, to be released with func_free_deck.  When no deck
 * was written, *deck is NULL and *deck_len 0.  Messages still go to standard
 * error.  Returns as func; a NULL deck or deck_len is refused with 1. */
int func_deck(const char *buffer, int buf_len, clientinfo *clientinfo, convertopt *convertopt,
              char **deck, size_t *deck_len);

/* Releases a deck returned by func_deck.  NULL is allowed. */
void func_free_deck(char *deck);

/* ------------------------------------------------------------------------
 * The converter object, for hosts that convert many pages.
 *
 * A converter holds everything one conversion needs and keeps its memory
 * (arenas, writer buffer, scanner buffer) between pages.  One converter is
 * used by one thread at a time; any number of converters may work at once,
 * each in its own thread, with no lock.  func and func_deck above keep one
 * converter per thread behind the scenes.
 * ------------------------------------------------------------------------ */

/* How pictographs are written. */
enum {
  TARNWICK_PICTOGRAPHS_TEXT = 0, /* as short texts, the table of 166 (default) */
  TARNWICK_PICTOGRAPHS_ICONS = 1 /* as the handset's own icons, <IMG ICON="n">, where one fits */
};

/* Receives one message of a page's conversion (a syntax-error line, the size
 * warning, out of memory), as one line of text without its line end. */
typedef void (*tarnwick_message_fn)(void *context, const char *message);

/* The options of a converter.  Fill it with tarnwick_options_init, then
 * change what differs.  Read by tarnwick_converter_new only. */
typedef struct tarnwick_options {
  int a_href_tarnwick; /* as in convertopt (default 1) */
  int img;             /* (default 1) */
  int img_src_gif2bmp; /* (default 1) */
  int img_alt;         /* (default 0) */
  int row;             /* screen height in rows (default 10) */
  int column;          /* screen width in columns (default 10) */
  /* A file of emoji texts in the emoji.txt format, read once by
   * tarnwick_converter_new; NULL (the default) for the built-in table. */
  const char *emoji_file;
  int pictographs; /* TARNWICK_PICTOGRAPHS_TEXT (default) or _ICONS */
  /* Where a page's messages go: message(message_context, line) is called on
   * the converting thread.  NULL (the default) writes them to standard
   * error. */
  tarnwick_message_fn message;
  void *message_context;
} tarnwick_options;

typedef struct tarnwick_converter tarnwick_converter;

/* Stores the defaults in *options. */
void tarnwick_options_init(tarnwick_options *options);

/* Makes a converter with the given options (NULL: the defaults).  Returns
 * NULL with errno set when memory runs out or the emoji file cannot be read
 * (errno as fopen or read left it). */
tarnwick_converter *tarnwick_converter_new(const tarnwick_options *options);

/* Converts the page[0 .. len).  On success returns 0 and stores in *deck a
 * NUL-terminated buffer of *deck_len bytes, to be released with
 * tarnwick_free_deck (or func_free_deck).  Returns 1 when no deck was made
 * (a page that ends inside a tag, a comment or a quoted value, an empty page,
 * a NULL converter or out-pointer, a NULL page with a positive length), and 2
 * when memory ran out (after "tarnwick: out of memory", or the scanner's own
 * out-of-memory message, as a message); then *deck is NULL and *deck_len 0
 * (when they can be stored).  A page longer than 1500 bytes gives the size warning as a
 * message and is still converted.  The converter is ready for the next page
 * whatever the result. */
int tarnwick_convert(tarnwick_converter *converter, const char *page, size_t len, char **deck,
                     size_t *deck_len);

/* Releases a deck returned by tarnwick_convert.  NULL is allowed. */
void tarnwick_free_deck(char *deck);

/* Releases a converter and all its memory.  NULL is allowed. */
void tarnwick_converter_free(tarnwick_converter *converter);

/* Kept for hosts written for earlier versions: every conversion takes its
 * options from its arguments (NULL: the console program's defaults, screen
 * 10 x 10; a_href_tarnwick 1, img 1, img_src_gif2bmp 1, img_alt 0), so there
 * are no options in force to store.  Returns 0. */
int set_default_opt(void);

#ifdef __cplusplus
}
#endif

#endif
