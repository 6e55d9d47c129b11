/* A host program that embeds the library the way a gateway does: it converts
 * the pages named on its command line one after the other, in one process.
 *
 *   host [-m] [-o A,I,G,L] FILE...
 *
 * Each deck goes to standard output, messages to standard error.  With -m
 * the in-memory entry func_deck is used and the host writes the returned
 * deck itself; without it, func writes the deck.  -o gives the four
 * conversion switches (a_href_tarnwick, img, img_src_gif2bmp, img_alt),
 * 1,1,1,0 by default.  Exit status: 0 when every page gave a deck, 1 when a
 * page gave none or could not be read, 2 for a usage error. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <strinput.h>

/* Reads the whole file at path into a new buffer; returns it, or NULL when
 * the file cannot be opened, read or held, and its length in *len. */
static char *read_page(const char *path, size_t *len) {
  FILE *fp = fopen(path, "rb");
  char *page = NULL;
  size_t size = 0, used = 0;
  int failed = 0;
  if (fp == NULL) return NULL;
  /* Each pass doubles the buffer and fills it; a pass that cannot fill it
   * has reached the end of the file. */
  do {
    size_t grow = size ? size : 4096;
    char *grown = realloc(page, size + grow);
    if (grown == NULL) {
      failed = 1;
      break;
    }
    page = grown;
    size += grow;
    used += fread(page + used, 1, size - used, fp);
  } while (used == size);
  if (failed || ferror(fp)) {
    free(page);
    page = NULL;
  }
  fclose(fp);
  *len = used;
  return page;
}

/* Parses "A,I,G,L" into the four switches; returns 0, or -1 when the text
 * is not four integers separated by commas. */
static int parse_switches(const char *text, convertopt *opt) {
  int *fields[4];
  int i;
  fields[0] = &opt->a_href_tarnwick;
  fields[1] = &opt->img;
  fields[2] = &opt->img_src_gif2bmp;
  fields[3] = &opt->img_alt;
  for (i = 0; i < 4; i++) {
    char *end;
    long value = strtol(text, &end, 10);
    if (end == text || value < INT_MIN || value > INT_MAX) return -1;
    if (*end != (i < 3 ? ',' : '\0')) return -1;
    *fields[i] = (int)value;
    text = end + 1;
  }
  return 0;
}

/* Converts one page; returns the entry's result (0: a deck was made). */
static int convert(const char *page, size_t len, int in_memory, convertopt *opt) {
  clientinfo screen = {10, 10};
  char *deck = NULL;
  size_t deck_len = 0;
  int result;
  if (!in_memory) return func(page, (int)len, &screen, opt);
  result = func_deck(page, (int)len, &screen, opt, &deck, &deck_len);
  if (deck != NULL) fwrite(deck, 1, deck_len, stdout);
  func_free_deck(deck);
  return result;
}

int main(int argc, char **argv) {
  convertopt opt = {1, 1, 1, 0};
  int in_memory = 0;
  int status = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (strcmp(argv[i], "-m") == 0) {
      in_memory = 1;
    } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc &&
               parse_switches(argv[i + 1], &opt) == 0) {
      i++;
    } else {
      break;
    }
  }
  if (i >= argc || argv[i][0] == '-') {
    fputs("usage: host [-m] [-o A,I,G,L] FILE...\n", stderr);
    return 2;
  }
  for (; i < argc; i++) {
    size_t len;
    char *page = read_page(argv[i], &len);
    if (page == NULL || len > INT_MAX) {
      fprintf(stderr, "host: cannot read %s\n", argv[i]);
      free(page);
      status = 1;
      continue;
    }
    if (convert(page, len, in_memory, &opt) != 0) status = 1;
    free(page);
  }
  fflush(stdout);
  return status;
}
