// SPDX-License-Identifier: Apache-2.0
/* A host with names of its own that a converter library might also use: a
 * flex scanner (yylex, yytext, yyin, ...), a yyparse and yylval, and
 * globals called like converter state.  It links the static library, runs
 * its own scanner over a text, and converts the page named by its argument
 * through func_deck; both must work.
 *
 *   link-host PAGE   prints the word count of its test text on standard
 *                    error and the deck on standard output */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <strinput.h>

extern int yylex(void);
extern FILE *yyin;
extern int words;

int yylval;
int gl_lineno = 7;
int gl_cardnum = 3;
char *gl_base_abs = "mine";
int is_prevchar_ret = 1;
int yyerror(const char *s) { return fprintf(stderr, "host: %s\n", s); }
int yyparse(void) {
  while (yylex() != 0) {
  }
  return 0;
}
int set_inputstr(const char *s, int n) { return s != NULL && n > 0; }

int main(int argc, char **argv) {
  static char page[65536];
  static char text[] = "three little words";
  char *deck;
  size_t len, deck_len;
  int rc;
  FILE *fp;
  if (argc < 2 || (fp = fopen(argv[1], "rb")) == NULL) return 2;
  len = fread(page, 1, sizeof page, fp);
  fclose(fp);

  yyin = fmemopen(text, strlen(text), "r");
  yyparse();
  fclose(yyin);
  fprintf(stderr, "words %d\n", words);

  rc = func_deck(page, (int)len, NULL, NULL, &deck, &deck_len);
  if (rc == 0) fwrite(deck, 1, deck_len, stdout);
  func_free_deck(deck);
  /* The host's globals are its own. */
  if (gl_lineno != 7 || gl_cardnum != 3 || strcmp(gl_base_abs, "mine") != 0 || is_prevchar_ret != 1) return 3;
  return rc;
}
