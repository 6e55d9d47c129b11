// SPDX-License-Identifier: Apache-2.0
// Why a deck is big: the bytes of its cards, choice lists, forms and links
// (deck_sizes.h says what counts to what).
#include "deck_sizes.h"

#include "hdml_tags.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <numeric>

namespace tarnwick {

namespace {

using namespace hdml;

// The variables a value names: $name, $(name) and $(name:conv).
void named_vars(std::string_view v, std::vector<std::string> *out) {
  for (size_t i = 0; i < v.size(); i++) {
    if (v[i] != '$' || i + 1 >= v.size()) continue;
    size_t b = i + 1, e;
    if (v[b] == '(') {
      b++;
      e = b;
      while (e < v.size() && v[e] != ')' && v[e] != ':') e++;
    } else {
      e = b;
      while (e < v.size() && (is_alnum(v[e]) || v[e] == '_')) e++;
    }
    if (e > b) out->emplace_back(v.substr(b, e - b));
    i = e > i ? e - 1 : i;
  }
}

// A name=value pair of a VARS value: where it is in the deck.
struct assignment {
  std::string name;
  size_t b = 0, e = 0;  // with the '&' after it
};

void assignments(const option_span &o, std::vector<assignment> *out) {
  std::string_view v = o.value;
  size_t i = 0;
  while (i < v.size()) {
    size_t amp = v.find('&', i);
    size_t end = amp == std::string_view::npos ? v.size() : amp;
    size_t eq = v.find('=', i);
    if (end > i) {
      assignment a;
      a.name.assign(v.substr(i, (eq < end ? eq : end) - i));
      a.b = o.vb + i;
      a.e = o.vb + (amp == std::string_view::npos ? end : end + 1);
      out->push_back(std::move(a));
    }
    i = end + 1;
  }
}

// %XX as the byte it stands for.
std::string unescape(std::string_view v) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  for (size_t i = 0; i < v.size(); i++) {
    if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out += char(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else {
      out += v[i] == '+' ? ' ' : v[i];
    }
  }
  return out;
}

// A label as it is shown: white space as one space, at most 30 bytes (cut
// at a character's boundary, with "...").
std::string shorten(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (is_space(c)) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  constexpr size_t kMax = 30;
  if (out.size() <= kMax) return out;
  size_t i = 0;
  while (i < out.size()) {
    size_t step = is_lead((unsigned char)out[i]) && i + 1 < out.size() ? 2 : 1;
    if (i + step > kMax) break;
    i += step;
  }
  return out.substr(0, i) + "...";
}

// The text between two offsets without its tags.
std::string text_of(std::string_view s, size_t b, size_t e) {
  std::string out;
  bool in_tag = false;
  for (size_t i = b; i < e; i++) {
    if (s[i] == '<') in_tag = true;
    else if (s[i] == '>' && in_tag) in_tag = false;
    else if (!in_tag) out += s[i];
  }
  return out;
}

struct link_info {
  size_t item;                      // its index in the link items
  std::vector<std::string> vars;    // the form variables it names
  std::vector<std::string> refs;    // the cards it calls ("#" left off)
  std::string_view dest, vars_value;
};

struct card_info {
  size_t item;
  std::string name;
  bool named = false;
  std::string tag;
  std::vector<std::string> refs;     // the cards its tags call
  std::vector<const option_span *> vars;  // its ACTIONs' VARS
  std::vector<tag_info> tags;      // its ACTIONs with VARS, that vars points into
};

// The cards a destination names: one with a variable in it ("cb$t3")
// stands for every card whose name starts as it does.  The cards by name,
// so that a deck of many cards is not read once a link.
struct card_index {
  const std::vector<card_info> &cards;
  std::map<std::string, std::vector<size_t>> by_name;  // named cards but the DISPLAY card
  std::vector<size_t> seen;                            // closure's marks: the call's stamp
  size_t stamp = 0;

  explicit card_index(const std::vector<card_info> &c) : cards(c), seen(c.size(), 0) {
    for (size_t i = 0; i < c.size(); i++)
      if (c[i].named && c[i].tag != "DISPLAY") by_name[c[i].name].push_back(i);
  }

  void resolve(const std::string &ref, std::vector<size_t> *out) const {
    const size_t dollar = ref.find('$');
    if (dollar == std::string::npos) {
      auto it = by_name.find(ref);
      if (it != by_name.end()) out->insert(out->end(), it->second.begin(), it->second.end());
      return;
    }
    const std::string prefix = ref.substr(0, dollar);
    for (auto it = by_name.lower_bound(prefix); it != by_name.end() && it->first.compare(0, dollar, prefix) == 0; ++it)
      out->insert(out->end(), it->second.begin(), it->second.end());
  }

  // The cards the refs call, with the cards those call, in the deck's order.
  std::vector<size_t> closure(const std::vector<std::string> &refs) {
    std::vector<size_t> todo, out;
    ++stamp;
    for (const std::string &r : refs) resolve(r, &todo);
    while (!todo.empty()) {
      size_t c = todo.back();
      todo.pop_back();
      if (seen[c] == stamp) continue;
      seen[c] = stamp;
      out.push_back(c);
      for (const std::string &r : cards[c].refs) resolve(r, &todo);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

struct union_find {
  std::vector<size_t> up;
  size_t add() {
    up.push_back(up.size());
    return up.size() - 1;
  }
  size_t root(size_t i) {
    while (up[i] != i) i = up[i] = up[up[i]];
    return i;
  }
  void join(size_t a, size_t b) { up[root(a)] = root(b); }
};

std::string lower(const std::string &s) {
  std::string out = s;
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string item_text(const deck_item &it) {
  std::string t;
  switch (it.kind) {
    case deck_item_kind::card:
    case deck_item_kind::choice:
      t = lower(it.tag) + " card " + (it.name.empty() && it.tag != "CHOICE" ? std::string("(unnamed)") : "#" + it.name);
      break;
    case deck_item_kind::form: t = "form " + std::to_string(it.number); break;
    case deck_item_kind::link:
      t = it.tag == "CE" ? "choice entry #" + it.name + "." + std::to_string(it.number)
                         : "link " + std::to_string(it.number);
      break;
  }
  if (!it.label.empty()) t += " (" + it.label + ")";
  return t + " " + thousands(it.bytes) + (it.bytes == 1 ? " byte" : " bytes");
}

}  // namespace

std::string thousands(size_t n) {
  std::string d = std::to_string(n), out;
  for (size_t i = 0; i < d.size(); i++) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return out;
}

const char *deck_item_kind_name(deck_item_kind k) {
  switch (k) {
    case deck_item_kind::card: return "cards";
    case deck_item_kind::choice: return "choice lists";
    case deck_item_kind::form: return "forms";
    case deck_item_kind::link: return "links";
  }
  return "";
}

deck_sizes measure_deck(std::string_view s, size_t n) {
  deck_sizes out;
  out.total = s.size();
  std::vector<deck_item> cards, links;
  std::vector<card_info> info;
  std::vector<link_info> form_links;  // the A links, with what they name
  std::vector<size_t> link_card;      // the card of each A link (index into info)
  tag_info t, in;
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) break;
    if (!read_tag(s, lt, &t) || t.end || !is_card(t.name)) {
      i = lt + 1;
      continue;
    }
    // A card: up to its end tag, or up to the next card or the deck's end.
    card_info c;
    c.item = cards.size();
    c.tag = t.name.str();
    deck_item card;
    card.kind = t.name == "CHOICE" ? deck_item_kind::choice : deck_item_kind::card;
    card.tag = t.name.str();
    card.ranked = t.name != "DISPLAY";
    if (const option_span *o = t.find("NAME")) {
      c.named = true;
      c.name.assign(o->value);
    }
    card.name = c.name;
    add_refs(t, &c.refs);
    std::string_view title = t.value("TITLE");
    if (!title.empty() && title.find('$') == std::string_view::npos) card.label = shorten(title);
    size_t j = t.e, end = s.size();
    size_t open_link = std::string_view::npos;  // the link whose label is being read
    int ces = 0;                                // the card's choice entries so far
    auto close_link = [&](size_t at) {
      if (open_link == std::string_view::npos) return;
      deck_item &l = links[open_link];
      l.label = shorten(text_of(s, l.spans[0].e, at));
      open_link = std::string_view::npos;
    };
    for (;;) {
      size_t k = s.find('<', j);
      if (k == std::string_view::npos) break;
      if (!read_tag(s, k, &in)) {
        j = k + 1;
        continue;
      }
      if (in.end && in.name == c.tag) {
        close_link(k);
        end = in.e;
        break;
      }
      if (!in.end && (is_card(in.name) || in.name == "HDML")) {
        close_link(k);
        end = k;
        break;
      }
      if (in.end && in.name == "HDML") {
        close_link(k);
        end = k;
        break;
      }
      add_refs(in, &c.refs);
      if (in.name == "ACTION" && !in.end)
        if (in.find("VARS")) c.tags.push_back(in);
      if ((in.name == "A" || in.name == "CE") && !in.end) {
        close_link(k);
        deck_item l;
        l.kind = deck_item_kind::link;
        l.tag = in.name.str();
        if (in.name == "CE") {
          l.name = c.name;
          l.number = ++ces;
        }
        l.bytes = in.e - in.b;
        l.spans.push_back({in.b, in.e});
        links.push_back(std::move(l));
        open_link = links.size() - 1;
        if (in.name == "A") {
          link_info li;
          li.item = links.size() - 1;
          if (const option_span *o = in.find("RECEIVE")) {
            std::string_view v = o->value;
            size_t p = 0;
            while (p <= v.size()) {
              size_t q = v.find(';', p);
              if (q == std::string_view::npos) q = v.size();
              if (q > p) li.vars.emplace_back(v.substr(p, q - p));
              p = q + 1;
            }
          }
          named_vars(in.value("DEST"), &li.vars);
          named_vars(in.value("POSTDATA"), &li.vars);
          std::string_view vars = in.value("VARS");
          for (size_t a = 0; a < vars.size();) {  // the values' variables, not the callee's names
            size_t amp = vars.find('&', a);
            if (amp == std::string_view::npos) amp = vars.size();
            size_t eq = vars.find('=', a);
            if (eq < amp) named_vars(vars.substr(eq + 1, amp - eq - 1), &li.vars);
            a = amp + 1;
          }
          add_refs(in, &li.refs);
          li.dest = in.value("DEST");
          li.vars_value = vars;
          form_links.push_back(std::move(li));
          link_card.push_back(info.size());
        }
      } else if (in.end && in.name == "A") {
        close_link(k);
      }
      j = in.e;
    }
    if (end == s.size()) close_link(end);
    card.bytes = end - t.b;
    card.spans.push_back({t.b, end});
    cards.push_back(std::move(card));
    info.push_back(std::move(c));
    i = end;
  }
  for (card_info &c : info)
    for (const tag_info &a : c.tags)
      if (const option_span *o = a.find("VARS")) c.vars.push_back(o);
  card_index index(info);
  // The labels of links to choice cards give the cards theirs: the prompt
  // (q=...) of the first link that opens the card by its name.
  for (const link_info &li : form_links)
    if (li.dest.size() > 1 && li.dest[0] == '#') {
      std::vector<size_t> to;
      index.resolve(std::string(li.dest.substr(1)), &to);
      for (size_t c : to) {
        if (cards[c].kind != deck_item_kind::choice || !cards[c].label.empty()) continue;
        std::string_view v = li.vars_value;
        for (size_t a = 0; a < v.size();) {
          size_t amp = v.find('&', a);
          if (amp == std::string_view::npos) amp = v.size();
          if (v.substr(a, 2) == "q=") cards[c].label = shorten(unescape(v.substr(a + 2, amp - a - 2)));
          a = amp + 1;
        }
      }
    }
  // A link to a card that sets variables (a reset card) names them too.
  for (link_info &li : form_links) {
    std::vector<std::string> extra;
    for (const std::string &r : li.refs) {
      if (r.find('$') != std::string::npos) continue;
      std::vector<size_t> to;
      index.resolve(r, &to);
      for (size_t c : to) {
        if (info[c].tag != "NODISPLAY") continue;
        std::vector<assignment> as;
        for (const option_span *o : info[c].vars) assignments(*o, &as);
        for (const assignment &a : as)
          if (!a.name.empty() && a.name.find('$') == std::string::npos) extra.push_back(a.name);
      }
    }
    li.vars.insert(li.vars.end(), extra.begin(), extra.end());
  }
  // Forms: the links joined by the variables they name.
  union_find uf;
  std::map<std::string, size_t> var_node;
  std::vector<size_t> link_node(form_links.size(), (size_t)-1);
  for (size_t k = 0; k < form_links.size(); k++) {
    if (form_links[k].vars.empty()) continue;
    link_node[k] = uf.add();
    for (const std::string &v : form_links[k].vars) {
      auto it = var_node.find(v);
      if (it == var_node.end()) it = var_node.emplace(v, uf.add()).first;
      uf.join(it->second, link_node[k]);
    }
  }
  std::map<size_t, size_t> form_of_root;  // root -> form index
  std::vector<int> link_form(form_links.size(), -1);
  std::vector<deck_item> forms;
  for (size_t k = 0; k < form_links.size(); k++) {
    if (link_node[k] == (size_t)-1) continue;
    size_t r = uf.root(link_node[k]);
    auto it = form_of_root.find(r);
    if (it == form_of_root.end()) {
      it = form_of_root.emplace(r, forms.size()).first;
      deck_item f;
      f.kind = deck_item_kind::form;
      f.number = (int)forms.size() + 1;
      forms.push_back(std::move(f));
    }
    link_form[k] = (int)it->second;
    deck_item &f = forms[it->second];
    const deck_item &l = links[form_links[k].item];
    f.spans.push_back(l.spans[0]);
    // The form's label: where its submit link sends it.
    std::string_view d = form_links[k].dest;
    // (without its query, unless that is all it is).
    if (f.label.empty() && !d.empty() && d[0] != '#') f.label = shorten(d[0] == '?' ? d : d.substr(0, d.find('?')));
  }
  // The cards only one form's links call.
  std::vector<int> card_form(info.size(), -2);  // -2: no caller yet, -1: several or others
  std::vector<char> called(info.size(), 0);
  for (size_t k = 0; k < form_links.size(); k++)
    for (size_t c : index.closure(form_links[k].refs)) {
      called[c] = 1;
      int f = link_form[k];
      if (card_form[c] == -2) card_form[c] = f;
      else if (card_form[c] != f) card_form[c] = -1;
    }
  // Cards called by other cards that no link calls (the start-up card's
  // init card) are nobody's form's.
  for (size_t c = 0; c < info.size(); c++)
    if (card_form[c] >= 0) forms[(size_t)card_form[c]].spans.push_back(cards[c].spans[0]);
  // The init card's assignments of a form's variables.
  for (size_t c = 0; c < info.size(); c++) {
    if (called[c] || info[c].tag == "DISPLAY") continue;
    std::vector<assignment> as;
    for (const option_span *o : info[c].vars) assignments(*o, &as);
    for (const assignment &a : as) {
      auto it = var_node.find(a.name);
      if (it == var_node.end()) continue;
      auto f = form_of_root.find(uf.root(it->second));
      if (f != form_of_root.end()) forms[f->second].spans.push_back({a.b, a.e});
    }
  }
  for (deck_item &f : forms) {
    std::sort(f.spans.begin(), f.spans.end(), [](const deck_span &a, const deck_span &b) { return a.b < b.b; });
    // A link inside one of the form's cards counts once; spans that touch are one.
    std::vector<deck_span> merged;
    for (const deck_span &sp : f.spans) {
      if (!merged.empty() && sp.b <= merged.back().e) merged.back().e = std::max(merged.back().e, sp.e);
      else merged.push_back(sp);
    }
    f.spans = merged;
    f.bytes = 0;
    for (const deck_span &sp : f.spans) f.bytes += sp.e - sp.b;
  }
  int a_number = 0;
  for (deck_item &l : links)
    if (l.tag == "A") l.number = ++a_number;
  for (auto *group : {&cards, &forms, &links})
    for (deck_item &it : *group) {
      it.text = item_text(it);
      out.count[(int)it.kind]++;
      out.bytes[(int)it.kind] += it.bytes;
      out.items.push_back(std::move(it));
    }
  std::vector<size_t> order;
  for (size_t k = 0; k < out.items.size(); k++)
    if (out.items[k].ranked) order.push_back(k);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return out.items[a].bytes > out.items[b].bytes; });
  if (order.size() > n) order.resize(n);
  out.largest = order;
  return out;
}

}  // namespace tarnwick
