// SPDX-License-Identifier: Apache-2.0
// Splitting a finished deck into a chain of decks that each fit the handset.
//
// The deck's display card is cut into shares of its text, between items
// (a word, a tag, a whole link with its label), at a line's end where that
// is not much shorter.  Part N holds the deck's start tag; in part 1 only,
// the start-up and init cards; the display card with its share of the text,
// then a link to part N+1 (GO keeps the activity, so the form variables the
// init card set stay set along the chain), and from part 2 on a PREV action
// that goes back; then the helper and choice cards that its share calls.
// A choice card too large for any part is cut into a list that continues,
// through a last entry, in a card of a later part and returns from there to
// the caller as before; those continuations fill parts of their own after
// the display text's.  An init card too large to share part 1 goes, cut
// into chunks of its assignments, to parts of its own at the end, which
// part 1's start-up cards call one after the other (GOSUB to another deck;
// the friendly RETURN sets the variables of part 1's activity).
//
// Every size is worked out before anything is written, with each part
// number counted at the width of the largest, so that part N comes out the
// same whichever part is asked for.
#include "splitter.h"

#include "hdml_tags.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick {

namespace {

using namespace hdml;

struct card {
  size_t b = 0, e = 0;  // with the white space after it
  word kind;
  std::string name;
  bool named = false;
  size_t open_e = 0;                 // after the start tag and its white space
  size_t name_vb = 0, name_ve = 0;   // the NAME value in the start tag
  size_t close_b = 0;                // its end tag
  std::vector<size_t> entries;       // CHOICE: where each CE starts
  std::vector<std::string> refs;     // the cards it calls
};

// One item of the display text: the text s[b .. e), with the white space
// after it.
struct unit {
  size_t b = 0, e = 0;
  bool line_end = false;  // it ends a line of the display (a <BR>)
  bool glue = false;      // no cut after it (a line's alignment tag, what a <BR> ends)
  // The cards it calls, [refs_b, refs_e) of parsed_deck::unit_refs, and
  // those cards with theirs, [calls_b, calls_e) of parsed_deck::unit_calls.
  size_t refs_b = 0, refs_e = 0, calls_b = 0, calls_e = 0;
};

struct parsed_deck {
  size_t head_e = 0;
  std::vector<card> cards;
  int display = -1;
  size_t tail_b = 0;
  std::vector<unit> units;
  // For each unit: the alignment tag of its line, s[first .. second), when
  // the unit is not the line's first (a part that starts there writes it
  // again); an empty span otherwise.
  std::vector<std::pair<size_t, size_t>> align;
  std::vector<std::string> unit_refs;
  std::vector<int> unit_calls;
  // closure's marks, kept between its calls.
  mutable std::vector<char> seen;
};

// Finds the cards a destination names: a name with a variable in it
// ("cb$t3") stands for every card whose name starts as it does.
void resolve(const parsed_deck &d, const std::string &ref, std::vector<int> *out) {
  const size_t dollar = ref.find('$');
  for (size_t c = 0; c < d.cards.size(); c++) {
    if ((int)c == d.display || !d.cards[c].named) continue;
    const std::string &name = d.cards[c].name;
    if (dollar == std::string::npos ? name == ref : name.compare(0, dollar, ref, 0, dollar) == 0) out->push_back((int)c);
  }
}

// The cards the given references call, with the cards those call, in the
// deck's order.
void closure(const parsed_deck &d, const std::string *refs, size_t n, std::vector<int> *out) {
  if (n == 0) return;
  std::vector<char> &seen = d.seen;
  seen.assign(d.cards.size(), 0);
  std::vector<int> todo;
  for (size_t k = 0; k < n; k++) resolve(d, refs[k], &todo);
  while (!todo.empty()) {
    int c = todo.back();
    todo.pop_back();
    if (seen[c]) continue;
    seen[c] = 1;
    for (const std::string &r : d.cards[c].refs) resolve(d, r, &todo);
  }
  for (size_t c = 0; c < seen.size(); c++)
    if (seen[c]) out->push_back((int)c);
}

// The longest stretch of text one unit holds: words are taken together up
// to this many bytes, and a longer word is cut at a character's boundary.
constexpr size_t kWordChunk = 24;

// Cuts text s[b .. e) of the display into units: runs of words, each with
// the white space after it.
void text_units(std::string_view s, size_t b, size_t e, std::vector<unit> *units) {
  size_t i = b;
  while (i < e) {
    const size_t start = i;
    const size_t chunk_end = std::min(e, start + kWordChunk);
    for (;;) {
      const size_t word = i;
      while (i < e && !is_space(s[i])) {
        size_t step = 1;
        if (is_lead((unsigned char)s[i]) && i + 1 < e) {
          step = 2;
        } else if (s[i] == '&') {  // an entity stays whole
          size_t semi = s.find(';', i);
          if (semi != std::string_view::npos && semi < e && semi - i <= 8) step = semi + 1 - i;
        }
        if (i + step > chunk_end) {
          if (word > start) i = word;  // the word goes to the next unit
          if (i > start) break;
        }
        i += step;
      }
      if (i == word && word > start) break;
      while (i < e && is_space(s[i])) i++;
      if (i >= chunk_end || i >= e) break;
    }
    unit u;
    u.b = start;
    u.e = i;
    units->push_back(std::move(u));
  }
}

// Cuts the display card's text, from s[p] on, into units up to its end tag;
// returns where that tag starts (npos when there is none).
size_t display_units(std::string_view s, size_t p, parsed_deck *d) {
  tag_info t, in;
  std::pair<size_t, size_t> line_align(0, 0);
  const std::pair<size_t, size_t> none(0, 0);
  bool line_start = true;
  for (;;) {
    if (p >= s.size()) return std::string_view::npos;
    unit u;
    u.b = p;
    u.refs_b = u.refs_e = d->unit_refs.size();
    if (s[p] == '<' && read_tag(s, p, &t)) {
      if (t.end && t.name == "DISPLAY") return p;
      if (is_card(t.name)) return std::string_view::npos;
      add_refs(t, &d->unit_refs);
      size_t e = t.e;
      if (t.name == "A" && !t.end) {
        // The link with its label, up to its end tag (links inside it too),
        // or up to the card's end.
        int depth = 1;
        size_t k = e;
        while (depth > 0) {
          k = s.find('<', k);
          if (k == std::string_view::npos) return k;
          if (!read_tag(s, k, &in)) {
            k++;
            continue;
          }
          if (in.end && in.name == "DISPLAY") break;
          add_refs(in, &d->unit_refs);
          if (in.name == "A") depth += in.end ? -1 : 1;
          k = e = in.e;
        }
      }
      u.e = skip_space(s, e);
      u.refs_e = d->unit_refs.size();
      u.line_end = t.name == "BR" && !t.end;
      // A line's end stays with the line: no part starts with it.
      if (u.line_end && !d->units.empty()) d->units.back().glue = true;
      const bool is_align = !t.end && (t.name == "CENTER" || t.name == "RIGHT" || t.name == "LEFT");
      u.glue = is_align;
      if (is_align && line_start) line_align = {t.b, t.e};
      d->align.push_back(line_start ? none : line_align);
      d->units.push_back(std::move(u));
    } else {
      size_t e = s.find('<', p + (s[p] == '<' ? 1 : 0));
      if (e == std::string_view::npos) return e;
      size_t before = d->units.size();
      text_units(s, p, e, &d->units);
      for (size_t k = before; k < d->units.size(); k++) d->align.push_back(line_start && k == before ? none : line_align);
      // Text of white space only does not start the line's content.
      bool blank = true;
      for (size_t k = p; k < e; k++) blank = blank && is_space(s[k]);
      if (!blank) line_start = false;
      p = d->units.back().e;
      continue;
    }
    p = d->units.back().e;
    const unit &last = d->units.back();
    if (last.line_end) {
      line_start = true;
      line_align = none;
    } else if (!last.glue) {
      line_start = false;
    }
  }
}

bool parse(std::string_view s, parsed_deck *d) {
  const size_t n = s.size();
  tag_info t, in;
  size_t i = skip_space(s, 0);
  if (i >= n || s[i] != '<' || !read_tag(s, i, &t) || t.end || t.name != "HDML") return false;
  d->head_e = skip_space(s, t.e);
  i = d->head_e;
  d->units.reserve(n / 16);
  d->align.reserve(n / 16);
  for (;;) {
    if (i >= n || s[i] != '<' || !read_tag(s, i, &t)) return false;
    if (t.name == "HDML" && t.end) {
      d->tail_b = i;
      break;
    }
    if (t.end || !is_card(t.name)) return false;
    card c;
    c.b = i;
    c.kind = t.name;
    if (const option_span *o = t.find("NAME")) {
      c.named = true;
      c.name.assign(s.substr(o->vb, o->ve - o->vb));
      c.name_vb = o->vb;
      c.name_ve = o->ve;
    }
    add_refs(t, &c.refs);
    c.open_e = skip_space(s, t.e);
    size_t j = t.e;
    if (c.kind == "DISPLAY" && d->display < 0) {
      // The display card's text is read unit by unit.
      d->display = (int)d->cards.size();
      size_t k = display_units(s, c.open_e, d);
      if (k == std::string_view::npos || !read_tag(s, k, &in)) return false;
      c.close_b = k;
      j = in.e;
    } else {
      for (;;) {
        size_t k = s.find('<', j);
        if (k == std::string_view::npos) return false;
        if (!read_tag(s, k, &in)) {
          j = k + 1;
          continue;
        }
        if (in.end && in.name == c.kind) {
          c.close_b = k;
          j = in.e;
          break;
        }
        if (is_card(in.name)) return false;
        add_refs(in, &c.refs);
        if (c.kind == "CHOICE" && in.name == "CE" && !in.end) c.entries.push_back(k);
        j = in.e;
      }
    }
    c.e = skip_space(s, j);
    i = c.e;
    d->cards.push_back(std::move(c));
  }
  if (d->display < 0) return false;
  for (unit &u : d->units) {
    u.calls_b = d->unit_calls.size();
    closure(*d, d->unit_refs.data() + u.refs_b, u.refs_e - u.refs_b, &d->unit_calls);
    u.calls_e = d->unit_calls.size();
  }
  return true;
}

// A stretch of a choice card's entries in one part: entries [from, to),
// then, when the list goes on, an entry that goes to part cont_part.
struct piece {
  int card = -1;
  size_t from = 0, to = 0;
  int part = 0;       // the part it is in
  bool first = true;  // the card's own start tag (and name)
  int cont_part = 0;  // 0: the list ends here
};

struct part_plan {
  size_t ub = 0, ue = 0;     // display units [ub, ue)
  std::vector<int> cards;    // whole cards, in the deck's order
  std::vector<int> pieces;   // indices into plan::pieces
  bool tail = false;         // a part of continued choice lists, or of assignments
  int init_chunk = 0;        // a part of the init card's assignments: their number, from 1
};

struct plan {
  std::vector<part_plan> parts;
  std::vector<piece> pieces;
  size_t display_parts = 0;
  int init_first = 0;  // the part of the init card's first assignments (0: none)
  size_t first_bytes = 0;  // part 1's bytes, part numbers counted at their width
};

std::string number(int n, int width) {
  // Part numbers are counted at the width of the largest.
  if (width > 0) return std::string((size_t)width, '9');
  return std::to_string(n);
}

class splitter {
 public:
  splitter(std::string_view s, const parsed_deck &d, const split_options &o) : s_(s), d_(d), o_(o) {
    eol_ = s.find("\r\n") != std::string_view::npos || s.find('\n') == std::string_view::npos ? "\r\n" : "\n";
    for (char c : o.label) {
      if (c == '&') label_ += "&amp;";
      else if (c == '<') label_ += "&lt;";
      else if (c == '>') label_ += "&gt;";
      else if (c == '$') label_ += "&dol;";
      else if (c == '\r' || c == '\n') label_ += ' ';
      else label_ += c;
    }
    const card &disp = d.cards[d.display];
    open_ = disp.open_e - disp.b;
    close_ = disp.e - disp.close_b;
    fixed_ = d.head_e + (s.size() - d.tail_b) + open_ + close_;
    for (int c = 0; c < d.display; c++) prelude_ += size(c);
    std::vector<std::string> refs;
    for (int c = 0; c < d.display; c++) refs.insert(refs.end(), d.cards[c].refs.begin(), d.cards[c].refs.end());
    std::vector<int> calls;
    closure(d, refs.data(), refs.size(), &calls);
    for (int c : calls)
      if (c > d.display) forced_.push_back(c);
    find_init();
  }

  plan make() {
    plan p = make_once();
    if (init_ < 0 && init_candidate_ >= 0 && p.first_bytes > o_.max_deck && write(p, 1).size() > o_.max_deck) {
      move_init();
      p = make_once();
    }
    return p;
  }

  plan make_once() {
    plan p;
    for (width_ = 1;; width_++) {
      p = make_at_width();
      if (std::to_string(p.parts.size()).size() <= (size_t)width_) break;
    }
    return p;
  }

  std::string write(const plan &p, int n) {
    const part_plan &pp = p.parts[n - 1];
    std::string out;
    out.reserve(o_.max_deck + 256);
    out.append(s_.substr(0, d_.head_e));
    const card &disp = d_.cards[d_.display];
    if (n == 1) {
      for (int c = 0; c < d_.display; c++) {
        if (init_ >= 0 && c == 0) {
          for (size_t j = 0; j < chunks_.size(); j++) out += start_card(j, p.init_first + (int)j);
        } else if (c != init_) {
          out += s_.substr(d_.cards[c].b, size(c));
        }
      }
    }
    out += s_.substr(disp.b, open_);
    if (n > 1) out += prev_action();
    if (!pp.tail) {
      if (pp.ub < pp.ue) out += s_.substr(d_.align[pp.ub].first, d_.align[pp.ub].second - d_.align[pp.ub].first);
      // The units lie one after the other in the deck.
      if (pp.ub < pp.ue) out += s_.substr(d_.units[pp.ub].b, d_.units[pp.ue - 1].e - d_.units[pp.ub].b);
      if (pp.ue < d_.units.size()) {
        if (!d_.units[pp.ue - 1].line_end) out += "<br>";
        out += next_link(n + 1);
      }
    }
    out += s_.substr(disp.close_b, close_);
    // Whole cards and pieces of lists, in the deck's order.
    size_t k = 0;
    for (int c : pp.cards) {
      while (k < pp.pieces.size() && p.pieces[pp.pieces[k]].card < c) out += piece_text(p.pieces[pp.pieces[k++]]);
      out += s_.substr(d_.cards[c].b, size(c));
    }
    while (k < pp.pieces.size()) out += piece_text(p.pieces[pp.pieces[k++]]);
    if (pp.init_chunk > 0) {
      // The init card with its share of the assignments.
      const card &x = d_.cards[init_];
      const std::pair<size_t, size_t> &chunk = chunks_[pp.init_chunk - 1];
      out += s_.substr(x.b, init_vb_ - x.b);
      out += s_.substr(chunk.first, chunk.second - chunk.first);
      out += s_.substr(init_ve_, x.e - init_ve_);
    }
    out += s_.substr(d_.tail_b);
    return out;
  }

 private:
  size_t size(int c) const { return d_.cards[c].e - d_.cards[c].b; }
  // The cards unit u calls.
  struct int_range {
    const int *b, *e;
    const int *begin() const { return b; }
    const int *end() const { return e; }
  };
  int_range calls(size_t u) const {
    const int *base = d_.unit_calls.data();
    return {base + d_.units[u].calls_b, base + d_.units[u].calls_e};
  }
  size_t unit_size(size_t u) const { return d_.units[u].e - d_.units[u].b; }

  // The part's URL, as an option value.
  std::string url(int n) const {
    std::string num = number(n, write_width_);
    std::string u;
    const std::string &t = o_.part_url;
    for (size_t i = 0; i < t.size(); i++) {
      if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 'd') {
        u += num;
        i++;
      } else if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') {
        u += '%';
        i++;
      } else {
        u += t[i];
      }
    }
    std::string v;
    for (char c : u) {
      if (c == '&') v += "&amp;";
      else if (c == '$') v += "&dol;";
      else if (c == '<') v += "&lt;";
      else if (c == '>') v += "&gt;";
      else if (c == '\'') v += "%27";
      else if ((unsigned char)c <= 0x20 || (unsigned char)c >= 0x7f) {
        static const char hex[] = "0123456789ABCDEF";
        v += '%';
        v += hex[(unsigned char)c >> 4];
        v += hex[(unsigned char)c & 15];
      } else {
        v += c;
      }
    }
    return v;
  }
  std::string next_link(int n) const { return "<A TASK=GO DEST='" + url(n) + "'>" + label_ + "</A>" + eol_; }
  std::string prev_action() const { return "<ACTION TYPE=PREV TASK=PREV>" + eol_; }
  // The name of a list's piece in a later part.
  std::string piece_name(int c, int part) const { return d_.cards[c].name + "-" + number(part, write_width_); }

  // A list's start tag without IKEY and IDEFAULT: the entry they number is
  // in one piece of a cut list only, so each piece opens at its first entry.
  static std::string without_initial_entry(std::string tag) {
    for (const char *attr : {" IKEY='", " IDEFAULT='"}) {
      const size_t at = tag.find(attr);
      if (at == std::string::npos) continue;
      const size_t end = tag.find('\'', at + strlen(attr));
      if (end != std::string::npos) tag.erase(at, end + 1 - at);
    }
    return tag;
  }

  std::string piece_text(const piece &pc) const {
    const card &c = d_.cards[pc.card];
    std::string out;
    if (pc.first) {
      out += without_initial_entry(std::string(s_.substr(c.b, c.open_e - c.b)));
    } else {
      std::string tag(s_.substr(c.b, c.name_vb - c.b));
      tag += piece_name(pc.card, pc.part);
      tag += s_.substr(c.name_ve, c.open_e - c.name_ve);
      out += without_initial_entry(std::move(tag));
    }
    const size_t first_entry = c.entries.empty() ? c.close_b : c.entries[0];
    out += s_.substr(c.open_e, first_entry - c.open_e);
    for (size_t k = pc.from; k < pc.to; k++) {
      size_t b = c.entries[k], e = k + 1 < c.entries.size() ? c.entries[k + 1] : c.close_b;
      out += s_.substr(b, e - b);
    }
    if (pc.cont_part != 0) out += continue_entry(pc.card, pc.cont_part);
    out += s_.substr(c.close_b, c.e - c.close_b);
    return out;
  }

  // Bytes of a piece of card c without its entries: start tag, what comes
  // before the first entry, the entry that continues the list (when it goes
  // on) and the end tag, at the counting width.
  size_t piece_frame(int c, bool first, bool continued) const {
    const card &cd = d_.cards[c];
    const size_t name = cd.name.size() + 1 + (size_t)width_;  // "NAME-N"
    size_t b = first ? cd.open_e - cd.b : (cd.name_vb - cd.b) + name + (cd.open_e - cd.name_ve);
    b += (cd.entries.empty() ? cd.close_b : cd.entries[0]) - cd.open_e;
    if (continued) b += continue_size_ + name;
    return b + (cd.e - cd.close_b);
  }
  std::string continue_entry(int c, int part) const {
    return "<CE TASK=GO DEST='" + url(part) + "#" + piece_name(c, part) + "'>" + label_ + eol_;
  }
  // Entries from `from` on, as many as fit in room bytes with the piece's
  // frame; returns the end of them (from when not even one fits) and their
  // bytes with the frame in *bytes.
  size_t fill(int c, size_t from, bool first, size_t room, size_t *bytes) const {
    const size_t n = d_.cards[c].entries.size();
    size_t to = from, sum = 0;
    *bytes = 0;
    while (to < n) {
      const size_t with = sum + entry_size(c, to) + piece_frame(c, first, to + 1 < n);
      if (with > room) break;
      sum += entry_size(c, to);
      to++;
      *bytes = with;
    }
    return to;
  }
  size_t entry_size(int c, size_t k) const {
    const card &cd = d_.cards[c];
    return (k + 1 < cd.entries.size() ? cd.entries[k + 1] : cd.close_b) - cd.entries[k];
  }
  bool splittable(int c) const { return d_.cards[c].kind == "CHOICE" && d_.cards[c].named && d_.cards[c].entries.size() >= 2; }

  // The bytes a display part holds before its share of the text.
  size_t base(int n, size_t ub) const {
    size_t b = fixed_ + (n == 1 ? prelude_ + start_size_ : prev_size_);
    if (ub < d_.align.size()) b += d_.align[ub].second - d_.align[ub].first;
    return b;
  }
  size_t next_size(size_t last_unit) const {
    return next_size_ + (d_.units[last_unit].line_end ? 0 : 4);
  }

  // The state of a display part being filled.
  struct filling {
    size_t bytes = 0;
    std::vector<char> in;         // cards the part holds (whole or a piece)
    std::vector<int> cut;         // cards it holds a piece of, in the order met
  };

  // Adds unit u to part f; false (f unchanged) when it does not fit and
  // force is false.  fresh: would the unit's cards fit whole in a part of
  // their own (then the caller starts one rather than cut a list here).
  bool add(filling &f, size_t u, bool force, bool *start_fresh, int n, size_t ub) const {
    const bool last = u + 1 == d_.units.size();
    const size_t reserve = next_size(u);
    size_t bytes = f.bytes + unit_size(u);
    std::vector<int> cut;
    size_t whole_new = 0;
    for (int c : calls(u)) {
      if (f.in[c]) continue;
      whole_new += size(c);
    }
    for (int c : calls(u)) {
      if (f.in[c]) continue;
      const size_t whole = size(c);
      if (bytes + whole + reserve <= o_.max_deck || (last && bytes + whole <= o_.max_deck) || !splittable(c)) {
        bytes += whole;
      } else {
        // Would the cards fit whole in a part that starts with this unit?
        if (start_fresh && u > ub && base(n + 1, u) + unit_size(u) + whole_new + next_size(u) <= o_.max_deck) {
          *start_fresh = true;
          return false;
        }
        bytes += entry_size(c, 0) + piece_frame(c, true, true);
        cut.push_back(c);
      }
    }
    const bool fits = bytes + reserve <= o_.max_deck || (last && bytes <= o_.max_deck);
    if (!fits && !force) return false;
    f.bytes = bytes;
    for (int c : calls(u)) f.in[c] = 1;
    f.cut.insert(f.cut.end(), cut.begin(), cut.end());
    return true;
  }

  filling start(int n, size_t ub) const {
    filling f;
    f.in.assign(d_.cards.size(), 0);
    f.bytes = base(n, ub);
    if (n == 1) {
      for (int c = 0; c < d_.display; c++) f.in[c] = 1;  // written before the display card
    }
    if (n == 1)
      for (int c : forced_) {
        f.in[c] = 1;
        f.bytes += size(c);
      }
    return f;
  }

  plan make_at_width() {
    write_width_ = width_;
    start_size_ = 0;
    for (size_t j = 0; j < chunks_.size(); j++) start_size_ += start_card(j, 1).size();
    next_size_ = next_link(2).size();
    prev_size_ = prev_action().size();
    continue_size_ = continue_entry(0, 2).size() - (d_.cards[0].name.size() + 1 + (size_t)width_);
    plan p;
    const size_t nu = d_.units.size();
    size_t ub = 0;
    int n = 1;
    // Lists cut in a display part, waiting for their continuation.
    struct waiting {
      int piece;
      int card;
      size_t from;
    };
    std::vector<waiting> queue;
    do {
      // The most units that fit.
      filling f = start(n, ub);
      size_t ue = ub;
      bool fresh = false;
      while (ue < nu && add(f, ue, false, &fresh, n, ub)) ue++;
      const size_t scanned = ue;
      if (ue < nu && ue > ub) {
        // Cut at a line's end when that keeps at least half the text.
        size_t full = d_.units[ue - 1].e - d_.units[ub].b;
        size_t at = ue;
        while (at > ub && !d_.units[at - 1].line_end) at--;
        if (at > ub && 2 * (d_.units[at - 1].e - d_.units[ub].b) >= full) {
          ue = at;
        } else {
          while (ue > ub + 1 && d_.units[ue - 1].glue) ue--;
        }
      }
      if (ue == ub) {
        // Not even one unit fits: the part holds it (and what is glued to
        // it) all the same.
        ue = ub + 1;
        while (ue < nu && d_.units[ue - 1].glue) ue++;
      }
      // Fill the part again with the units chosen, when they are fewer.
      if (ue != scanned) {
        f = start(n, ub);
        for (size_t u = ub; u < ue; u++) add(f, u, true, nullptr, n, ub);
      }
      part_plan pp;
      pp.ub = ub;
      pp.ue = ue;
      size_t bytes = f.bytes;
      if (ue < nu) bytes += next_size(ue - 1);
      // The cut lists take what room is left, in the order met.
      std::vector<char> is_cut(d_.cards.size(), 0);
      for (int c : f.cut) {
        is_cut[c] = 1;
        const card &cd = d_.cards[c];
        bytes -= entry_size(c, 0) + piece_frame(c, true, true);
        size_t have = 0;
        size_t to = fill(c, 0, true, o_.max_deck > bytes ? o_.max_deck - bytes : 0, &have);
        if (to == 0) {
          to = 1;
          have = entry_size(c, 0) + piece_frame(c, true, cd.entries.size() > 1);
        }
        bytes += have;
        piece pc;
        pc.card = c;
        pc.from = 0;
        pc.to = to;
        pc.part = n;
        pc.first = true;
        if (to < cd.entries.size()) queue.push_back({(int)p.pieces.size(), c, to});
        pp.pieces.push_back((int)p.pieces.size());
        p.pieces.push_back(pc);
      }
      for (size_t c = 0; c < d_.cards.size(); c++)
        if (f.in[c] && !is_cut[c] && (n > 1 || (int)c > d_.display)) pp.cards.push_back((int)c);
      p.parts.push_back(std::move(pp));
      if (n == 1) p.first_bytes = bytes;
      ub = ue;
      n++;
    } while (ub < nu);
    p.display_parts = p.parts.size();

    // The lists' continuations, in parts of their own.
    const size_t tail_base = fixed_ + prev_size_;
    size_t q = 0;
    while (q < queue.size()) {
      part_plan pp;
      pp.tail = true;
      size_t bytes = tail_base;
      while (q < queue.size()) {
        waiting &w = queue[q];
        const card &cd = d_.cards[w.card];
        // The entry that continued the list goes to this part.
        p.pieces[w.piece].cont_part = n;
        size_t have = 0;
        size_t to = fill(w.card, w.from, false, o_.max_deck > bytes ? o_.max_deck - bytes : 0, &have);
        if (to == w.from) {
          if (!pp.pieces.empty()) break;  // on in the next part
          to = w.from + 1;                // one entry over the limit
          have = entry_size(w.card, w.from) + piece_frame(w.card, false, to < cd.entries.size());
        }
        bytes += have;
        piece pc;
        pc.card = w.card;
        pc.from = w.from;
        pc.to = to;
        pc.part = n;
        pc.first = false;
        pp.pieces.push_back((int)p.pieces.size());
        p.pieces.push_back(pc);
        if (to < cd.entries.size()) {
          w.piece = pp.pieces.back();
          w.from = to;
          break;  // the list goes on in the next part
        }
        q++;
      }
      p.parts.push_back(std::move(pp));
      n++;
    }
    // The init card's assignments, a share in each part of their own.
    if (init_ >= 0) p.init_first = n;
    for (size_t j = 0; j < chunks_.size(); j++) {
      part_plan pp;
      pp.tail = true;
      pp.init_chunk = (int)j + 1;
      p.parts.push_back(std::move(pp));
      n++;
    }
    // Pieces in a part are written in the deck's order of their cards.
    for (part_plan &pp : p.parts)
      std::stable_sort(pp.pieces.begin(), pp.pieces.end(),
                       [&](int a, int b) { return p.pieces[a].card < p.pieces[b].card; });
    write_width_ = 0;
    return p;
  }

  std::string_view s_;
  const parsed_deck &d_;
  const split_options &o_;
  std::string eol_, label_;
  size_t open_ = 0, close_ = 0, fixed_ = 0, prelude_ = 0;
  std::vector<int> forced_;  // cards the cards before the display card call
  int width_ = 1;            // the width part numbers are counted at
  int write_width_ = 0;      // 0: written as they are
  // At the counting width: the next-part link, the PREV action, and an
  // entry that continues a list without its card's name.
  size_t next_size_ = 0, prev_size_ = 0, continue_size_ = 0, start_size_ = 0;
  // An init card too large to share part 1 (init_ >= 0): its assignments
  // s[init_vb_ .. init_ve_) go in chunks to parts of their own, and part 1
  // calls each in turn from a start-up card of its own.
  int init_ = -1;
  size_t init_vb_ = 0, init_ve_ = 0;
  std::vector<std::pair<size_t, size_t>> chunks_;
  // The init card that can be moved so (-1: none) and its chunks: moved
  // when it takes more than half the limit, or when part 1 does not fit
  // with it.
  int init_candidate_ = -1;
  std::vector<std::pair<size_t, size_t>> candidate_chunks_;

  // Start-up card j, which calls the init card in part n and then the next
  // start-up card, the last the display card.
  std::string start_card(size_t j, int n) const {
    std::string c = j == 0 ? "<NODISPLAY>" : "<NODISPLAY NAME='s" + std::to_string(j + 1) + "'>";
    c += eol_;
    c += "<ACTION TYPE='ACCEPT' TASK='GOSUB' FRIEND='TRUE' DEST='" + url(n) + "#" + d_.cards[init_].name + "' NEXT='";
    c += j + 1 < chunks_.size() ? "#s" + std::to_string(j + 2) : std::string("#0");
    c += "'>" + eol_ + "</NODISPLAY>" + eol_;
    return c;
  }

  // Finds the start-up card's init card (GOSUB to it, then to the display
  // card "0"; it returns the assignments as VARS) and, when it takes more
  // than half the limit, cuts its assignments at their '&'s into chunks that
  // each fit a part with the display card's frame.
  void find_init() {
    if (d_.display < 1) return;
    const card &start = d_.cards[0];
    if (start.kind != "NODISPLAY" || start.named) return;
    tag_info t;
    size_t k = s_.find('<', start.open_e);
    if (k == std::string_view::npos || k >= start.close_b || !read_tag(s_, k, &t) || t.name != "ACTION") return;
    std::string_view dest = t.value("DEST");
    if (t.value("NEXT") != "#0" || dest.size() < 2 || dest[0] != '#') return;
    const std::string name(dest.substr(1));
    int x = -1;
    for (size_t c = 1; c < d_.cards.size(); c++)
      if ((int)c != d_.display && d_.cards[c].named && d_.cards[c].name == name && d_.cards[c].kind == "NODISPLAY") {
        x = (int)c;
        break;
      }
    if (x < 0) return;
    const card &xc = d_.cards[x];
    k = s_.find('<', xc.open_e);
    if (k == std::string_view::npos || k >= xc.close_b || !read_tag(s_, k, &t) || t.name != "ACTION") return;
    const option_span *vars = t.find("VARS");
    if (vars == nullptr || vars->vb == 0 || s_[vars->vb - 1] != '\'') return;
    const size_t frame = fixed_ + prev_action().size() + size(x) - (vars->ve - vars->vb);
    if (frame + 16 > o_.max_deck) return;
    const size_t room = o_.max_deck - frame;
    std::vector<std::pair<size_t, size_t>> chunks;
    size_t b = vars->vb;
    while (b < vars->ve) {
      // The most assignments that fit, or one that does not alone.
      size_t e = b, next = b;
      while (next < vars->ve) {
        size_t amp = s_.find('&', next);
        size_t end = amp == std::string_view::npos || amp > vars->ve ? vars->ve : amp;
        if (end - b > room && e > b) break;
        e = end;
        next = end + 1;
      }
      chunks.push_back({b, e});
      b = next;
    }
    init_candidate_ = x;
    init_vb_ = vars->vb;
    init_ve_ = vars->ve;
    candidate_chunks_ = std::move(chunks);
    if (size(x) > o_.max_deck / 2) move_init();
  }

  // The init card's assignments go to parts of their own from now on.
  void move_init() {
    const int x = init_candidate_;
    init_ = x;
    chunks_ = candidate_chunks_;
    prelude_ -= size(0);
    if (x < d_.display) prelude_ -= size(x);
    forced_.erase(std::remove(forced_.begin(), forced_.end(), x), forced_.end());
  }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A choice entry's returned label, URL-escaped, with its Shift_JIS
// characters (and half-width katakana) written as they are: unescaping
// gives the same bytes, since none of them is '%' or '+'.  ASCII keeps the
// escaping it had.
std::string unescape_characters(std::string_view v) {
  std::string out;
  size_t i = 0;
  // The byte at v[i]: its value, and how many bytes of v it takes.
  auto at = [&](size_t k, int *b) -> size_t {
    if (k + 2 < v.size() && v[k] == '%' && hex_digit(v[k + 1]) >= 0 && hex_digit(v[k + 2]) >= 0) {
      *b = hex_digit(v[k + 1]) * 16 + hex_digit(v[k + 2]);
      return 3;
    }
    *b = (unsigned char)v[k];
    return 1;
  };
  while (i < v.size()) {
    int b = 0, t = 0;
    size_t len = at(i, &b);
    if (is_lead((unsigned char)b) && i + len < v.size()) {
      size_t tlen = at(i + len, &t);
      if (t >= 0x40 && t <= 0xfc && t != 0x7f) {
        out += (char)b;
        out += (char)t;
        i += len + tlen;
        continue;
      }
    }
    if (b >= 0xa1 && b <= 0xdf) {
      out += (char)b;
    } else {
      out.append(v.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string compact_deck(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const size_t n = s.size();
  // Where white space is read: 0 between cards and in NODISPLAY cards
  // (ignored), 1 in the cards that show text (one delimiter).
  int shows = 0;
  size_t i = 0;
  tag_info t;
  while (i < n) {
    const char c = s[i];
    if (c == '<' && read_tag(s, i, &t, i + 3 < n && upper(s[i + 1]) == 'C' && upper(s[i + 2]) == 'E')) {
      if (is_card(t.name)) shows = !t.end && t.name != "NODISPLAY";
      const option_span *rv = t.name == "CE" && !t.end ? t.find("RETVALS") : nullptr;
      // RETVALS is "value;label", or "value;label;index" where the list
      // opens at the chosen entry: the label (and the index's digits,
      // which stay as they are) is written with its characters unescaped.
      const size_t semi = rv ? rv->value.find(';') : std::string_view::npos;
      if (semi != std::string_view::npos && rv->vb > 0 && (s[rv->vb - 1] == '\'' || s[rv->vb - 1] == '"')) {
        const size_t lb = rv->vb + semi + 1;
        out.append(s.substr(i, lb - i));
        out += unescape_characters(s.substr(lb, rv->ve - lb));
        out.append(s.substr(rv->ve, t.e - rv->ve));
      } else {
        out.append(s.substr(i, t.e - i));
      }
      i = t.e;
      continue;
    }
    if (is_space(c)) {
      bool line = false;
      for (; i < n && is_space(s[i]); i++) line = line || s[i] == '\n' || s[i] == '\r';
      if (shows) out += line ? '\n' : ' ';
      continue;
    }
    // A run of text up to the next tag or white space, Shift_JIS pairs kept.
    size_t e = i;
    while (e < n && s[e] != '<' && !is_space(s[e])) e += is_lead((unsigned char)s[e]) && e + 1 < n ? 2 : 1;
    if (e == i) e = i + 1;  // a '<' that starts no tag
    out.append(s.substr(i, std::min(e, n) - i));
    i = std::min(e, n);
  }
  return out;
}

bool part_url_has_number(std::string_view t) {
  for (size_t i = 0; i + 1 < t.size(); i++) {
    if (t[i] == '%' && t[i + 1] == 'd') return true;
    if (t[i] == '%' && t[i + 1] == '%') i++;
  }
  return false;
}

bool split_deck(std::string_view deck, const split_options &options, split_result *result) {
  std::string compacted;
  if (options.compact) {
    compacted = compact_deck(deck);
    deck = compacted;
  }
  result->deck.clear();
  result->over = false;
  parsed_deck d;
  if (deck.size() <= options.max_deck || !parse(deck, &d) || d.units.empty()) {
    // Within the limit, or not a deck this program cuts: one part.
    result->parts = 1;
    if (options.part != 1) return false;
    result->deck.assign(deck);
    result->over = deck.size() > options.max_deck;
    return true;
  }
  splitter sp(deck, d, options);
  plan p = sp.make();
  result->parts = (int)p.parts.size();
  if (options.part < 1 || options.part > result->parts) return false;
  result->deck = sp.write(p, options.part);
  result->over = result->deck.size() > options.max_deck;
  return true;
}

void split_deck_parts(std::string_view deck, const split_options &options,
                      std::vector<std::string> *parts) {
  std::string compacted;
  if (options.compact) {
    compacted = compact_deck(deck);
    deck = compacted;
  }
  parts->clear();
  parsed_deck d;
  if (deck.size() <= options.max_deck || !parse(deck, &d) || d.units.empty()) {
    parts->emplace_back(deck);
    return;
  }
  splitter sp(deck, d, options);
  plan p = sp.make();
  for (int n = 1; n <= (int)p.parts.size(); n++) parts->push_back(sp.write(p, n));
}

}  // namespace tarnwick
