/* tarnwick: a deck too large for the handset as a chain of smaller decks.
 * The functions of strinput.h convert a page into one deck; these write one
 * part of the chain that deck splits into, or the deck in fewer bytes. */
#ifndef TARNWICK_SPLIT_H
#define TARNWICK_SPLIT_H

#include <stddef.h>

#include "strinput.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a deck is split.  Fill it with tarnwick_split_options_init, then
 * change what differs.  Read only during the call it is given to. */
typedef struct tarnwick_split_options {
  /* The most bytes a part may have (default 1492, UP.Browser 3.x's digest;
   * 4.x takes 2048; a handset states its own in x-up-devcap-max-pdu). */
  size_t max_deck;
  /* The part to write, from 1 (default 1). */
  int part;
  /* The URL of part N, as the next-part links name it: %d stands for N,
   * %% for a percent sign (default "?tarnwick-part=%d": the page's own URL
   * with that query).  NULL for the default; it must hold %d. */
  const char *part_url;
  /* The next-part link's label in Shift_JIS (NULL: the default, "次へ"). */
  const char *label;
  /* 1: the deck is first written in fewer bytes, as tarnwick_compact does
   * (default 0). */
  int compact;
} tarnwick_split_options;

/* Stores the defaults in *options. */
void tarnwick_split_options_init(tarnwick_split_options *options);

/* Splits the deck[0 .. len) (a deck the converter wrote) into parts of at
 * most options->max_deck bytes, each a deck that plays on its own, and
 * stores part options->part in *part: a NUL-terminated buffer of *part_len
 * bytes, to be released with tarnwick_free_deck.  *parts (when parts is not
 * NULL) receives how many parts there are.  A deck within the limit is its
 * own one part, unchanged.  The same deck and options always give the same
 * parts, so a host may write each part when it is asked for.
 * Returns 0 when the part was written and is within the limit; 3 when it
 * was written but is over the limit, since nothing could make it smaller (a
 * link or a card longer than the limit): it is the smallest part there can
 * be; 1 when there is no such part (then *parts is still set), or deck,
 * part or part_len is NULL, or part_url holds no %d; 2 when memory ran out.
 * Except for 0 and 3, *part is NULL and *part_len 0. */
int tarnwick_split(const char *deck, size_t len, const tarnwick_split_options *options, char **part,
                   size_t *part_len, int *parts);

/* Converts the page[0 .. len) as tarnwick_convert does and writes part
 * options->part of its deck as tarnwick_split does (options NULL: the
 * defaults).  Returns as tarnwick_convert; a part over the limit gives the
 * message "tarnwick: part N is B bytes, over the limit of L: it cannot be
 * made smaller" and is still written (0).  No such part: 1, with *parts
 * set. */
int tarnwick_convert_part(tarnwick_converter *converter, const char *page, size_t len,
                          const tarnwick_split_options *options, char **part, size_t *part_len, int *parts);

/* Writes the deck[0 .. len) in fewer bytes that play the same: white space
 * that HDML reads as one delimiter as one byte (none between cards and in
 * cards that show no text), and the label each choice entry returns with
 * its Shift_JIS characters unescaped.  *out as for tarnwick_split.  Returns
 * 0, 1 for a NULL argument, 2 when memory ran out. */
int tarnwick_compact(const char *deck, size_t len, char **out, size_t *out_len);

#ifdef __cplusplus
}
#endif

#endif
