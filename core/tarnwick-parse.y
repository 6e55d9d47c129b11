/* SPDX-License-Identifier: Apache-2.0 */
/* The document grammar: a flat sequence of content items in which every
 * start and end tag is an item of its own.  Actions build each tag's
 * attribute array and hand every tag, text run, space and line end to its
 * converter as soon as it is complete. */
%{
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "convert.h"
#include "dispatch.h"
#include "hdmlstruct.h"
#include "list.h"

using namespace tarnwick;

/* The parser reports through tarnwick::yyerror. */
#undef yyerror
namespace tarnwick {
int yyerror(conversion &cv, const char *s);
}

/* The parser's stacks start on the C stack; when a page needs deeper ones,
 * they come from the conversion, which gives them back also when the parse
 * is abandoned for want of memory. */
#define YYSTACK_USE_ALLOCA 0
#define YYMALLOC(size) parse_stack_alloc(cv, size)
#define YYFREE(p) parse_stack_free(cv, p)
%}

%code requires {
#include "conversion.h"
}

%code provides {
int tw_yyparse(tarnwick::conversion &cv);
namespace tarnwick {
// Returns the next token of the page, its text in lval (tarnwick-scan.l).
int scan_token(conversion &cv, TW_YYSTYPE *lval);
}
}

%code {
static int tw_yylex(TW_YYSTYPE *lval, tarnwick::conversion &cv);
static void *parse_stack_alloc(tarnwick::conversion &cv, size_t size);
static void parse_stack_free(tarnwick::conversion &cv, void *p);
}

%define api.pure full
%define api.prefix {tw_yy}
%parse-param {tarnwick::conversion &cv}
%lex-param {tarnwick::conversion &cv}

%union {
  tarnwick::token_span text;
  tarnwick::attr_value *attr;
  int attrindex;
}

/* Token codes 258 to 333, in this order. */
%token <text> STAGO ETAGO TAGC
%token <text> COMMENT COMO COMC MARKO PROCO
%token <text> TEXT
%token <text> A
%token <text> BASE
%token <text> BLOCKQUOTE
%token <text> BODY
%token <text> BR
%token <text> CENTER
%token <text> DIR
%token <text> DL
%token <text> DT
%token <text> DD
%token <text> DIV
%token <text> FORM
%token <text> HEAD
%token <text> H1
%token <text> H2
%token <text> H3
%token <text> H4
%token <text> H5
%token <text> H6
%token <text> HR
%token <text> HTML
%token <text> IMG
%token <text> INPUT
%token <text> LI
%token <text> MENU
%token <text> OL
%token <text> OPTION
%token <text> P
%token <text> PLAINTEXT
%token <text> PRE
%token <text> SELECT
%token <text> TEXTAREA
%token <text> TITLE
%token <text> UL
%token <text> LABEL
%token <text> UNKNOWNELEM
%token <text> NAME
%token <text> HREF
%token <text> ACCESSKEY
%token <text> CLEAR
%token <text> ALIGN
%token <text> ACTION
%token <text> METHOD
%token <text> SIZE
%token <text> WIDTH
%token <text> NOSHADE
%token <text> SRC
%token <text> HEIGHT
%token <text> HSPACE
%token <text> VSPACE
%token <text> ALT
%token <text> BORDER
%token <text> TYPE
%token <text> MAXLENGTH
%token <text> VALUE
%token <text> CHECKED
%token <text> START
%token <text> SELECTED
%token <text> MULTIPLE
%token <text> ROWS
%token <text> COLS
%token <text> ISTYLE
%token <text> FOR
%token <text> ID
%token <text> MODE
%token <text> UNKNOWNATTR
%token <text> ATTRVALUESTR
/* Single-character tokens: whitespace, line end, equals and the quotes. */
%token <text> ' ' '\n' '=' '\'' '"'

%type <text> ignored_elem attr_value literal_text comment comment_body
%type <attr> attr_list
%type <attrindex> attr_name

/* Token texts and attribute values are places in the page (flex's are
 * copies); they stay until the next content item, also those that error
 * recovery throws away. */

/* The grammar is LALR(1) without conflicts (335 states). */
%expect 0
%start document

%%

/* Document level. */
document: contents { end_of_document(cv); }
        ;
/* A finished item leaves no token text in use unless the next token has
 * been read already. */
contents: content { end_of_item(cv, yychar == TW_YYEMPTY); }
        | contents content { end_of_item(cv, yychar == TW_YYEMPTY); }
        ;
content: stag
       | etag
       | TEXT { on_text(cv, token_text_of(cv, $1)); }
       | ' ' { on_space(cv, token_text_of(cv, $1)); }
       | '\n' { on_line_end(cv, token_text_of(cv, $1)); }
       | comment
       | markup_decl
       | proc_instr
       ;

/* Elements whose tags are parsed and dropped. */
ignored_elem: BODY
            | DL
            | HEAD
            | HTML
            | PLAINTEXT
            | UNKNOWNELEM
            ;

/* The tags of the converted elements. */
stag_A: STAGO A attr_list TAGC { on_tag(cv, tag_A, $1, $2, $3, $4); }
       ;
etag_A: ETAGO A attr_list TAGC { on_tag(cv, tag_A_end, $1, $2, $3, $4); }
       ;
stag_IMG: STAGO IMG attr_list TAGC { on_tag(cv, tag_IMG, $1, $2, $3, $4); }
       ;
stag_FORM: STAGO FORM attr_list TAGC { on_tag(cv, tag_FORM, $1, $2, $3, $4); }
       ;
etag_FORM: ETAGO FORM attr_list TAGC { on_tag(cv, tag_FORM_end, $1, $2, $3, $4); }
       ;
stag_SELECT: STAGO SELECT attr_list TAGC { on_tag(cv, tag_SELECT, $1, $2, $3, $4); }
       ;
etag_SELECT: ETAGO SELECT attr_list TAGC { on_tag(cv, tag_SELECT_end, $1, $2, $3, $4); }
       ;
stag_OPTION: STAGO OPTION attr_list TAGC { on_tag(cv, tag_OPTION, $1, $2, $3, $4); }
       ;
etag_OPTION: ETAGO OPTION attr_list TAGC { on_tag(cv, tag_OPTION_end, $1, $2, $3, $4); }
       ;
stag_TEXTAREA: STAGO TEXTAREA attr_list TAGC { on_tag(cv, tag_TEXTAREA, $1, $2, $3, $4); }
       ;
etag_TEXTAREA: ETAGO TEXTAREA attr_list TAGC { on_tag(cv, tag_TEXTAREA_end, $1, $2, $3, $4); }
       ;
stag_PRE: STAGO PRE attr_list TAGC { on_tag(cv, tag_PRE, $1, $2, $3, $4); }
       ;
etag_PRE: ETAGO PRE attr_list TAGC { on_tag(cv, tag_PRE_end, $1, $2, $3, $4); }
       ;
stag_CENTER: STAGO CENTER attr_list TAGC { on_tag(cv, tag_CENTER, $1, $2, $3, $4); }
       ;
etag_CENTER: ETAGO CENTER attr_list TAGC { on_tag(cv, tag_CENTER_end, $1, $2, $3, $4); }
       ;
stag_TITLE: STAGO TITLE attr_list TAGC { on_tag(cv, tag_TITLE, $1, $2, $3, $4); }
       ;
etag_TITLE: ETAGO TITLE attr_list TAGC { on_tag(cv, tag_TITLE_end, $1, $2, $3, $4); }
       ;
stag_BR: STAGO BR attr_list TAGC { on_tag(cv, tag_BR, $1, $2, $3, $4); }
       ;
stag_DT: STAGO DT attr_list TAGC { on_tag(cv, tag_DT, $1, $2, $3, $4); }
       ;
stag_DD: STAGO DD attr_list TAGC { on_tag(cv, tag_DD, $1, $2, $3, $4); }
       ;
stag_P: STAGO P attr_list TAGC { on_tag(cv, tag_P, $1, $2, $3, $4); }
       ;
etag_P: ETAGO P attr_list TAGC { on_tag(cv, tag_P_end, $1, $2, $3, $4); }
       ;
stag_DIV: STAGO DIV attr_list TAGC { on_tag(cv, tag_DIV, $1, $2, $3, $4); }
       ;
etag_DIV: ETAGO DIV attr_list TAGC { on_tag(cv, tag_DIV_end, $1, $2, $3, $4); }
       ;
stag_BLOCKQUOTE: STAGO BLOCKQUOTE attr_list TAGC { on_tag(cv, tag_BLOCKQUOTE, $1, $2, $3, $4); }
       ;
etag_BLOCKQUOTE: ETAGO BLOCKQUOTE attr_list TAGC { on_tag(cv, tag_BLOCKQUOTE_end, $1, $2, $3, $4); }
       ;
stag_H1: STAGO H1 attr_list TAGC { on_tag(cv, tag_H1, $1, $2, $3, $4); }
       ;
etag_H1: ETAGO H1 attr_list TAGC { on_tag(cv, tag_H1_end, $1, $2, $3, $4); }
       ;
stag_H2: STAGO H2 attr_list TAGC { on_tag(cv, tag_H2, $1, $2, $3, $4); }
       ;
etag_H2: ETAGO H2 attr_list TAGC { on_tag(cv, tag_H2_end, $1, $2, $3, $4); }
       ;
stag_H3: STAGO H3 attr_list TAGC { on_tag(cv, tag_H3, $1, $2, $3, $4); }
       ;
etag_H3: ETAGO H3 attr_list TAGC { on_tag(cv, tag_H3_end, $1, $2, $3, $4); }
       ;
stag_H4: STAGO H4 attr_list TAGC { on_tag(cv, tag_H4, $1, $2, $3, $4); }
       ;
etag_H4: ETAGO H4 attr_list TAGC { on_tag(cv, tag_H4_end, $1, $2, $3, $4); }
       ;
stag_H5: STAGO H5 attr_list TAGC { on_tag(cv, tag_H5, $1, $2, $3, $4); }
       ;
etag_H5: ETAGO H5 attr_list TAGC { on_tag(cv, tag_H5_end, $1, $2, $3, $4); }
       ;
stag_H6: STAGO H6 attr_list TAGC { on_tag(cv, tag_H6, $1, $2, $3, $4); }
       ;
etag_H6: ETAGO H6 attr_list TAGC { on_tag(cv, tag_H6_end, $1, $2, $3, $4); }
       ;
stag_HR: STAGO HR attr_list TAGC { on_tag(cv, tag_HR, $1, $2, $3, $4); }
       ;
stag_INPUT: STAGO INPUT attr_list TAGC { on_tag(cv, tag_INPUT, $1, $2, $3, $4); }
       ;
stag_BASE: STAGO BASE attr_list TAGC { on_tag(cv, tag_BASE, $1, $2, $3, $4); }
       ;
stag_OL: STAGO OL attr_list TAGC { on_tag(cv, tag_OL, $1, $2, $3, $4); }
       ;
etag_OL: ETAGO OL attr_list TAGC { on_tag(cv, tag_OL_end, $1, $2, $3, $4); }
       ;
stag_UL: STAGO UL attr_list TAGC { on_tag(cv, tag_UL, $1, $2, $3, $4); }
       ;
etag_UL: ETAGO UL attr_list TAGC { on_tag(cv, tag_UL_end, $1, $2, $3, $4); }
       ;
stag_DIR: STAGO DIR attr_list TAGC { on_tag(cv, tag_DIR, $1, $2, $3, $4); }
       ;
etag_DIR: ETAGO DIR attr_list TAGC { on_tag(cv, tag_DIR_end, $1, $2, $3, $4); }
       ;
stag_MENU: STAGO MENU attr_list TAGC { on_tag(cv, tag_MENU, $1, $2, $3, $4); }
       ;
etag_MENU: ETAGO MENU attr_list TAGC { on_tag(cv, tag_MENU_end, $1, $2, $3, $4); }
       ;
stag_LI: STAGO LI attr_list TAGC { on_tag(cv, tag_LI, $1, $2, $3, $4); }
       ;
etag_LI: ETAGO LI attr_list TAGC
       ;
stag_LABEL: STAGO LABEL attr_list TAGC { on_tag(cv, tag_LABEL, $1, $2, $3, $4); }
       ;
etag_LABEL: ETAGO LABEL attr_list TAGC { on_tag(cv, tag_LABEL_end, $1, $2, $3, $4); }
       ;

/* Any start tag; any end tag. */
stag: STAGO ignored_elem attr_list TAGC { on_other_tag(cv, $1, $4); }
    | STAGO error TAGC { on_other_tag(cv, $1, $3); yyerrok; }
    | stag_A
    | stag_IMG
    | stag_FORM
    | stag_SELECT
    | stag_TEXTAREA
    | stag_PRE
    | stag_CENTER
    | stag_TITLE
    | stag_BR
    | stag_DT
    | stag_DD
    | stag_HR
    | stag_INPUT
    | stag_OPTION
    | stag_BASE
    | stag_OL
    | stag_UL
    | stag_DIR
    | stag_MENU
    | stag_LI
    | stag_P
    | stag_DIV
    | stag_BLOCKQUOTE
    | stag_H1
    | stag_H2
    | stag_H3
    | stag_H4
    | stag_H5
    | stag_H6
    | stag_LABEL
    ;
etag: ETAGO ignored_elem attr_list TAGC { on_other_tag(cv, $1, $4); }
    | ETAGO error TAGC { on_other_tag(cv, $1, $3); yyerrok; }
    | etag_A
    | etag_FORM
    | etag_SELECT
    | etag_TEXTAREA
    | etag_PRE
    | etag_CENTER
    | etag_TITLE
    | etag_OPTION
    | etag_OL
    | etag_UL
    | etag_DIR
    | etag_MENU
    | etag_LI
    | etag_P
    | etag_DIV
    | etag_BLOCKQUOTE
    | etag_H1
    | etag_H2
    | etag_H3
    | etag_H4
    | etag_H5
    | etag_H6
    | etag_LABEL
    ;

/* Attributes: the name's slot in the array. */
attr_name: NAME { $$ = enum_NAME; }
         | HREF { $$ = enum_HREF; }
         | ACCESSKEY { $$ = enum_ACCESSKEY; }
         | CLEAR { $$ = enum_CLEAR; }
         | ALIGN { $$ = enum_ALIGN; }
         | ACTION { $$ = enum_ACTION; }
         | METHOD { $$ = enum_METHOD; }
         | SIZE { $$ = enum_SIZE; }
         | WIDTH { $$ = enum_WIDTH; }
         | NOSHADE { $$ = enum_NOSHADE; }
         | SRC { $$ = enum_SRC; }
         | HEIGHT { $$ = enum_HEIGHT; }
         | HSPACE { $$ = enum_HSPACE; }
         | VSPACE { $$ = enum_VSPACE; }
         | ALT { $$ = enum_ALT; }
         | BORDER { $$ = enum_BORDER; }
         | TYPE { $$ = enum_TYPE; }
         | MAXLENGTH { $$ = enum_MAXLENGTH; }
         | VALUE { $$ = enum_VALUE; }
         | CHECKED { $$ = enum_CHECKED; }
         | START { $$ = enum_START; }
         | SELECTED { $$ = enum_SELECTED; }
         | MULTIPLE { $$ = enum_MULTIPLE; }
         | ROWS { $$ = enum_ROWS; }
         | COLS { $$ = enum_COLS; }
         | ISTYLE { $$ = enum_ISTYLE; }
         | FOR { $$ = enum_FOR; }
         | ID { $$ = enum_ID; }
         | MODE { $$ = enum_MODE; }
         | UNKNOWNATTR { $$ = enum_UNKNOWNATTR; }
         ;

/* The attribute part of a tag, from the whitespace after the element name up
 * to the tag closer.  The error alternatives drop a bad token and everything
 * up to the next whitespace. */
attr_list: spaces { $$ = attr_alloc(cv); }
         | attr_list attr_name spaces { $$ = attr_set(cv, $1, $2, no_value); }
         | attr_list attr_name error spaces { $$ = attr_set(cv, $1, $2, no_value); yyerrok; }
         | attr_list attr_name equals attr_value spaces { $$ = attr_set(cv, $1, $2, $4); }
         | attr_list attr_name equals attr_value error spaces { $$ = attr_set(cv, $1, $2, $4); yyerrok; }
         | attr_list error spaces { $$ = $1; yyerrok; }
         ;
equals: '='
      | '=' spaces
      | spaces '='
      | spaces '=' spaces
      ;
/* A quoted value is the text of its first piece. */
literal_text: ATTRVALUESTR
            | ' '
            | '\n'
            | ATTRVALUESTR literal_text
            | ' ' literal_text
            | '\n' literal_text
            ;
attr_value: ATTRVALUESTR
          | '\'' literal_text '\'' { $$ = $2; }
          | '"' literal_text '"' { $$ = $2; }
          | '\'' '\'' { $$ = no_value; }
          | '"' '"' { $$ = no_value; }
          ;
spaces: ' '
      | '\n'
      | spaces ' '
      | spaces '\n'
      ;

/* Comments, declarations and processing instructions produce nothing. */
comment: COMMENT
       | comment_body COMC TAGC
       | comment_body COMC spaces TAGC
       ;
markup_decl: markup_body TAGC
           ;
proc_instr: proc_body TAGC
          ;
comment_body: COMO
            | comment_body TEXT
            | comment_body ' '
            | comment_body '\n'
            ;
markup_body: MARKO
           | MARKO spaces
           | markup_body TEXT spaces
           | markup_body error spaces { yyerrok; }
           ;
proc_body: PROCO
         | PROCO spaces
         | proc_body TEXT spaces
         | proc_body error spaces { yyerrok; }
         ;

%%

static int tw_yylex(TW_YYSTYPE *lval, tarnwick::conversion &cv) { return scan_token(cv, lval); }

static void *parse_stack_alloc(tarnwick::conversion &cv, size_t size) {
  cv.parse_stacks.reserve(cv.parse_stacks.size() + 1);
  void *p = checked_malloc(size);
  cv.parse_stacks.push_back(p);
  return p;
}

static void parse_stack_free(tarnwick::conversion &cv, void *p) {
  for (size_t i = 0; i < cv.parse_stacks.size(); i++) {
    if (cv.parse_stacks[i] == p) {
      cv.parse_stacks.erase(cv.parse_stacks.begin() + i);
      break;
    }
  }
  free(p);
}

namespace tarnwick {

int yyerror(conversion &cv, const char *s) {
  /* bison words a full stack as "memory exhausted". */
  if (strcmp(s, "memory exhausted") == 0) s = "parser stack overflow";
  report_message(cv, ("yyerror(): line " + std::to_string(cv.scan.lineno) + ": " + s).c_str());
  return 0;
}

int parse_page(conversion &cv) {
  tw_yyparse(cv);
  return cv.deck_written ? 0 : 1;
}

}  // namespace tarnwick
