// SPDX-License-Identifier: Apache-2.0
// One conversion of one page: every piece of state the scanner, the parser,
// the converters, the output store and the writer use lives in this record,
// which the entry points create and pass down.  A record converts any number
// of pages one after the other and keeps its memory warm between them; two
// records never share anything, so two threads may each convert with their
// own at the same time.
#ifndef TARNWICK_CONVERSION_H
#define TARNWICK_CONVERSION_H

#include <stdint.h>
#include <stdio.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "emoji.h"
// Not needed here: the scanner and the grammar take allocation and messages
// through this header until they include support.h themselves.
#include "support.h"
#include "tag.h"
#include "tarnwick.h"
#include "token.h"

namespace tarnwick {

// Memory handed out from large chunks and given back all at once.  Between
// pages an arena keeps its first regular chunk, emptied for reuse.
struct arena_chunk;
struct arena {
  arena_chunk *chunks = nullptr;
  char *next = nullptr;
  char *end = nullptr;
  // In order: every chunk holds items made one after the other, the newest
  // chunk the newest items (a large item starts a chunk of its own, which
  // becomes the current one), so that a chunk whose items all come before a
  // given item can be given back (arena_drop_before).
  bool in_order = false;
  size_t *taken_into = nullptr;  // counts the bytes of the chunks it makes after the first
};

// Bytes the list arenas take between two early writes.
constexpr size_t kEarlyStep = (size_t)1 << 19;
// The writer's line-feed state where it is not known yet.
constexpr int kLineFeedUnknown = 2;

// A section of the deck chain (the body, the footer) whose bytes are written
// as the page goes on: once a part of it can no longer change, its bytes
// are written into a buffer of its own, its pieces are unlinked, and the
// arena they were in gives their chunks back.  The deck's frame (the start
// card and the display card's opening) depends on the whole page, so the
// sections are only sent when the page ends.
struct early_section {
  HDMLblock *anchor = nullptr;  // the section's first block, which stays
  // The first block not yet written whole, and the last piece of it that was
  // written (its head piece when none).
  HDMLblock *block = nullptr;
  HDMLpiece *piece = nullptr;
  // The bytes, in blocks that are never moved once written, so that nothing
  // is copied until the deck is sent: the full blocks (len bytes each), then
  // the block being filled (len bytes of cap).
  struct bytes_block {
    char *data;
    size_t len;
  };
  std::vector<bytes_block> full;
  char *data = nullptr;
  size_t len = 0, cap = 0;
  // The writer's line-feed state after those bytes; kLineFeedUnknown while
  // no byte has been handled.
  int prevchar_ret = 0;
  // The bytes start with the CR LF of a line feed handled in that unknown
  // state: it is left out when the bytes before the section end a line.
  bool leading_crlf = false;
};

// The lists whose pieces and blocks have an arena of their own, in order,
// which gives back the chunks of what the deck no longer needs: the body's
// and the footer's as they are written early, the variable lists' old chains
// once no reference block left in the deck shows them.  The other lists
// (the frame, the title, the view of the choice list) are small and live in
// the deck arena.
enum list_arena_index {
  arena_body,
  arena_footer,
  arena_init,
  arena_reset,
  arena_submit,
  arena_textarea,
  arena_select,
  sizeof_list_arena
};

// The twelve output lists and what appends to them need.
struct output_store {
  HDMLblock *begin = nullptr, *header = nullptr, *body = nullptr, *footer = nullptr;
  HDMLblock *init = nullptr, *reset = nullptr, *submit = nullptr, *title = nullptr,
            *textarea = nullptr, *select = nullptr, *select_selected = nullptr;
  // The list variable whose block receives appends to enum_current.
  HDMLblock **current = &body;
  // True while select_selected shows the select list's chain; its own empty
  // head piece waits in view_head for when the view ends.
  bool select_is_view = false;
  HDMLpiece *view_head = nullptr;
  // The piece made last, while its text is the newest thing in the deck
  // arena, so that it can grow in place.
  HDMLpiece *growing_piece = nullptr;
  arena deck_arena;   // pieces and blocks: until the conversion ends
  arena list_arena[sizeof_list_arena];
  // The arena of each list by output value, and of the current list.
  arena *arena_of[enum_select_selected + 1] = {};
  arena *current_arena = nullptr;
  early_section early[2];  // the body, the footer
  // Bytes the list arenas have taken in chunks; at early_due the sections
  // are written early and the arenas give back what they can.
  size_t list_taken = 0, early_due = kEarlyStep;
  size_t early_step = kEarlyStep;  // (tests make it small, or SIZE_MAX: never)
  arena token_arena;  // attribute values: until the content item is converted
  // The token arena holds values taken since it was last emptied.
  bool tokens_taken = false;
};

// The next early write is due when the list arenas have taken early_step
// more bytes.
inline void set_early_due(output_store &s) {
  s.early_due = s.early_step > SIZE_MAX - s.list_taken ? SIZE_MAX : s.list_taken + s.early_step;
}

// Where the writer's bytes go.  Bytes collect in data and go to *memory when
// it is set, stay there in deck mode, otherwise go to stream in large chunks.
struct writer_sink {
  char *data = nullptr;
  size_t len = 0;
  size_t cap = 0;
  FILE *stream = nullptr;
  std::string *memory = nullptr;
  bool stream_out = true;  // bytes go to stream
  bool deck = false;       // bytes stay in data until sink_take_deck
  // In deck mode: the buffer of the other sinks, until deck mode ends.
  char *kept = nullptr;
  size_t kept_cap = 0;
  bool error = false;      // writing to the stream failed
  // 1 when the last byte the writer handled was a line feed, 0 when it was
  // another, kLineFeedUnknown when that is not known (a section's start,
  // written early).
  int prevchar_ret = 0;
  // A line feed was written as CR LF in that unknown state.
  bool crlf_in_unknown = false;
  // While a section is written early: where its full blocks go.
  early_section *early = nullptr;
};

// The emoji texts in use for the deck being written.
struct emoji_state {
  const char *table[sizeof_emoji_table];
  // Texts read for this deck from ./emoji.txt, null where the entry is built
  // in or comes from the converter's own file.
  char *read[sizeof_emoji_table];
  // The texts a converter read once from its emoji file (null: none).
  char *fixed[sizeof_emoji_table];
  // true: each deck reads ./emoji.txt (the callable entries and the console
  // program); false: the converter's texts stand.
  bool read_working_dir = true;
  bool ready = false;  // built for the deck being written
  // Lines applied to read and to fixed: none means no text there, and the
  // table holds the built-in texts but while a deck is written.
  int read_count = 0, fixed_count = 0;
};

// The scanner's own state beside flex's.
struct scanner_state {
  void *flex = nullptr;  // flex's reentrant scanner
  const char *input_ptr = nullptr, *input_lim = nullptr;
  int lineno = 1;        // line counter for the parser's messages
  int elem = 0;          // last element-name token; picks the known attributes
  int text_len = 0;      // bytes of pending text at the front of the held bytes
  int last_ret = -1;     // last token returned
  int firsttime = 1;     // 1 until a closing quote without whitespace is returned once
  int tail_from = 0;     // start condition the rest of a page left in the tail came from
  bool restart = false;  // the next token is a new page's first: start in INITIAL
  int cond = 0;          // the re2c scanner's start condition (TARNWICK_SCANNER=re2c)
  bool buffer_grown = false;  // flex's buffer grew beyond its first size
  // Every block flex holds (its state, buffer stack, buffer and bytes), so
  // that a scanner stopped by a failed allocation can still be given back.
  void *flex_blocks[8] = {};
  // The scanner's own message when it ran out of memory, or null.
  const char *fatal = nullptr;
  // Pending text or a run of line ends, kept outside flex's buffer.
  char *held = nullptr;
  size_t held_len = 0, held_size = 0;
  // Where token texts are: in the page (re2c), from a place that moves up
  // between content items so that offsets stay small, or in copies (flex),
  // which go between content items.
  bool texts_in_page = false;
  const char *text_base = nullptr;
  size_t text_base_step = kTextBaseStep, text_reach = kTextReach;  // (tests make them small)
  // Where the re2c scanner stops: the page's end, or text_reach bytes past
  // the text base.
  const char *scan_lim = nullptr;
  // A stretch of the page known to hold no NUL (texts in it need not be
  // looked at for one).
  const char *nul_free_from = nullptr, *nul_free_until = nullptr;
  std::string copies;
  char emoji_text[2] = {};  // the code of the emoji text read last
};

// Moves the text base to base (input_lim set).
inline void set_text_base(scanner_state &s, const char *base) {
  s.text_base = base;
  s.scan_lim = (size_t)(s.input_lim - base) <= s.text_reach ? s.input_lim : base + s.text_reach;
}

// The length of the len bytes at text up to the first NUL among them.  A
// text of the page is looked at only when it lies outside the stretch last
// found to hold no NUL; a new stretch is then looked for from it on.
size_t nul_free_length_outside(scanner_state &s, const char *text, size_t len);
inline size_t nul_free_length(scanner_state &s, const char *text, size_t len) {
  const uintptr_t t = reinterpret_cast<uintptr_t>(text);
  if (t >= reinterpret_cast<uintptr_t>(s.nul_free_from) && t + len <= reinterpret_cast<uintptr_t>(s.nul_free_until)) {
    return len;
  }
  return nul_free_length_outside(s, text, len);
}

// Layout of the body's lines.
struct layout_state {
  int beginning_of_line = 1;
  int in_pre = 0;
  int align = 0;       // 0 left, 1 centre, 2 right
  int last_align = 0;  // the alignment an end tag goes back to
};

// An OPTION without VALUE, whose value is its text: the text read so far,
// and the piece of its choice entry that receives the value.
struct pending_option {
  bool open = false;
  HDMLpiece *value_piece = nullptr;
  bool first = false, selected = false;  // its assignment is the list's first / selected one
  std::string text;
};

// Labels, for the prompts of the forms for a handset user.  A prompt that
// a label may still give (a label around its control ends after it, a
// <label for=ID> may come later in the page) is written as a placeholder
// piece of the control's link, given its text when the label ends, or the
// control's own prompt (the text before it, its NAME) at the page's end.
struct pending_prompt {
  HDMLpiece *piece = nullptr;
  std::string fallback;  // the prompt without a label, escaped for VARS
  bool set = false;      // the piece has its text
  bool by_id = false;    // a <label for=ID> later in the page may still give it
};
struct label_for_id {
  bool control_seen = false;  // the first control with this ID has been read
  int pending = -1;           // its prompt, when that still waits
  std::string prompt;         // the prompt a label before the control gave, escaped
};
struct label_state {
  // The open label: its FOR, its text so far (as written), whether a
  // control stood in it, and the prompt of that control when it waits for
  // the label's end.
  bool open = false;
  std::optional<std::string> for_id;
  std::string text;
  bool has_control = false;
  int pending = -1;
  std::vector<pending_prompt> prompts;
  std::unordered_map<std::string, label_for_id> ids;
  // How often "<label" stands in the page (-1: not yet counted) and how
  // many label start tags have been read: once all have been, no control's
  // prompt need wait for a label.
  long labels_in_page = -1, labels_read = 0;
};

// Form counters, card flags and the current form.
struct form_state {
  int cardnum = 0, formnum = 0;
  int text_card = 0, cb_card = 0, rb_card = 0, reset_card = 0, password_card = 0;
  // The open form's destination (none without ACTION) and method.
  std::optional<std::string> dest;
  std::string method;
  // Choice list: the assignment of its first and its selected option.
  std::optional<std::string> select_1st_var, select_selected_var;
  int already_selected = 0;
  // A SELECT is open (its choice card not yet closed); its open option's
  // text was ended by </OPTION>, so that what follows up to the next OPTION
  // is no option's text.
  bool select_open = false;
  bool option_ended = false;
  bool choice_entry_written = false;  // the open SELECT's card has an entry
  bool select_multiple = false;       // the open SELECT has MULTIPLE
  pending_option option;
  // The choice entry being written (one string for every option).
  std::string option_entry;
  // The content of the open text area, as the page wrote it.
  std::string textarea_text;
  // Nothing of the open text area's content has been read yet: a line end
  // that comes first is not part of its value.
  bool textarea_fresh = false;
  // Radio groups: the card number each group (by its form and its name)
  // started at.
  std::unordered_map<std::string, int> radio_groups;

  // What the forms for a handset user add (none of it with plain_forms):
  // the body's text since the last link, control or line break, as the page
  // wrote it, from which a control takes its prompt;
  std::string prompt_text;
  // the text of the line before, when a line break ended it: the prompt of
  // a control that starts its line;
  std::string prompt_above;
  // and whether that text follows a control on its line;
  bool after_control = false;
  // a control that is shown has ended at the tag being converted;
  bool control_ended = false;
  // the entry cards written, by name (one for each input format);
  std::vector<std::string> entry_cards;
  // a choice list's entries so far and the number of the one it starts at,
  // and the piece of its card that receives that number;
  int choice_entries = 0, chosen_entry = 0;
  HDMLpiece *chosen_piece = nullptr;
  // a SELECT MULTIPLE, whose options become check boxes: its NAME, and its
  // open option (VALUE, SELECTED and its text as written so far).
  bool multiple = false;
  std::optional<std::string> multiple_name;
  bool box_open = false, box_selected = false;
  std::optional<std::string> box_value;
  std::string box_text;
  label_state labels;
};

// Links and the base URL.
struct link_state {
  // The URL that BASE gave, against which references are resolved.
  std::optional<std::string> base;
  int printed_last_a = 0;
  // The link being written and its URL: strings that every link reuses, so
  // that their memory is seldom taken anew.
  std::string frag, url;
};

// The stack of open lists.
struct list_entry {
  int type;   // enum list_type
  int index;  // number of the list's next item
};

// Where the pieces of a deck came from, recorded only when a conversion is
// given one (the preview's source pane): the page line the scanner was on
// when each piece was made, and, as the writer writes them, the deck offset
// of each piece with its page line.
struct piece_origins {
  std::unordered_map<const HDMLpiece *, int> made;
  std::vector<std::pair<size_t, int>> written;  // (byte offset in the deck, page line)
};

// (deck line, page line) pairs from the offsets written into deck, each
// pair once, in deck order; lines count from 1.
std::vector<std::pair<int, int>> deck_line_origins(const piece_origins &origins, const std::string &deck);

// The switches a conversion has unless it is given others: those of the
// console program.  The screen is the one tarnwick_options_init gives and the
// console program's preview plays the deck on; hosts pass theirs along, and
// no conversion reads it.
constexpr clientinfo default_screen = {10, 10};
constexpr convertopt default_options = {1, 1, 1, 0};

struct conversion {
  convertopt options = default_options;
  int pictograph_mode = 0;
  // Forms as tarnwick 1.1 wrote them: no prompts, formats or chosen
  // entries; image buttons as submit buttons, multiple lists as single ones.
  bool plain_forms = false;
  // Where the page's messages go: message(message_context, line), or
  // standard error when message is null.
  void (*message)(void *, const char *) = nullptr;
  void *message_context = nullptr;
  // Null unless asked for: then every piece's page line is recorded there.
  piece_origins *origins = nullptr;

  // Null unless asked for: told now and then that the scanner is done with
  // the page's first bytes (nothing reads them again), so that the console
  // program can give the pages of a mapped input back.
  void (*page_done)(void *context, size_t bytes) = nullptr;
  void *page_done_context = nullptr;
  const char *page_start = nullptr;  // the page being converted
  size_t page_done_told = 0;         // bytes page_done was last told

  scanner_state scan;
  output_store store;
  writer_sink sink;
  emoji_state emoji;
  layout_state layout;
  form_state form;
  link_state link;
  std::vector<list_entry> lists;  // the open lists, innermost last
  attr_value attr[sizeof_attrname];  // the attribute array every tag uses in turn
  unsigned attr_set = 0;           // its slots that hold a value, one bit each
  static_assert(sizeof_attrname <= 32, "one bit of attr_set for each slot");
  // The parser's stacks when they outgrow the first ones.
  std::vector<void *> parse_stacks;
  bool deck_written = false;
  // A text with its character references decoded, and those references
  // that had no character to write.
  std::string shown_text, unwritable_references;

  conversion();
  ~conversion();
  conversion(const conversion &) = delete;
  conversion &operator=(const conversion &) = delete;
};

// Pages longer than this many bytes get a warning (and are still converted
// in full).
constexpr size_t large_page = 1500;
// The warning, from the console program and the converter object, for a page
// of len bytes over large_page.
void warn_if_large_page(conversion &cv, size_t len);

// Runs one conversion of page[0 .. len) into the sink already chosen:
// resets the state, parses, frames and writes the deck, then releases what
// the page used.  Returns 0 when a deck was written, 1 when none was, 2 when
// memory ran out (after "tarnwick: out of memory" as a message).
int run_conversion(conversion &cv, const char *page, size_t len);

}  // namespace tarnwick

#endif
