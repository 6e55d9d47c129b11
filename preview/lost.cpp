// SPDX-License-Identifier: Apache-2.0
// What a deck lost of its page without a message from the converter: the
// workbench's warnings (and tarnwick-site's report).
#include <ctype.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "preview.h"

namespace {

// Changes only the bytes A to Z and ignores the locale, so bytes from 0x80 up pass through as they
// are. Only tag and attribute names go through it; attribute values keep their case.
std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

std::string trimmed(const std::string &v) {
  size_t start = v.find_first_not_of(" \t\r\n");
  // This test has to come before substr, which throws when its start lies past the end. An empty
  // or all-blank value gives "".
  if (start == std::string::npos) return "";
  return v.substr(start, v.find_last_not_of(" \t\r\n") - start + 1);
}



}  // namespace

// One forward pass over the bytes. Shift_JIS trail bytes start at 0x40, above '<', '>', '=' and
// both quotes, so none of these delimiters can be half of a double-byte character.
void preview_each_attribute(const std::string &m, const attribute_visitor &visit) {
  size_t i = 0, n = m.size();
  while ((i = m.find('<', i)) != std::string::npos) {
    i++;
    // A closing tag or a declaration causes no visit; the search goes on to the next '<'. A
    // comment is skipped as a whole because it may hold tags, and an unclosed one takes the rest
    // of the markup.
    if (i < n && (m[i] == '!' || m[i] == '/' || m[i] == '?')) {
      if (m.compare(i, 3, "!--") == 0) {
        size_t end = m.find("-->", i);
        i = end == std::string::npos ? n : end + 3;
      }
      continue;
    }
    size_t name_start = i;
    while (i < n && isalnum((unsigned char)m[i])) i++;
    std::string tag = lower(m.substr(name_start, i - name_start));
    // A '<' with no letter or digit after it, as in "a < b", is text. i is already past it, so the
    // search moves on.
    if (tag.empty()) continue;
    visit(tag, std::string(), std::string(), false);  // a tag starts
    // Attributes up to the tag's end.
    while (i < n && m[i] != '>') {
      while (i < n && isspace((unsigned char)m[i])) i++;
      size_t a = i;
      while (i < n && m[i] != '=' && m[i] != '>' && !isspace((unsigned char)m[i])) i++;
      std::string attr = lower(m.substr(a, i - a));
      while (i < n && isspace((unsigned char)m[i])) i++;
      if (i >= n || m[i] != '=') {
        if (i == a) i++;
        else visit(tag, attr, std::string(), false);
        continue;
      }
      i++;
      while (i < n && isspace((unsigned char)m[i])) i++;
      std::string value;
      if (i < n && (m[i] == '"' || m[i] == '\'')) {
        // Only the same quote closes the value, so it may hold '>' and the other quote. Without a
        // closing one it runs to the end of the markup.
        char q = m[i++];
        size_t end = m.find(q, i);
        if (end == std::string::npos) end = n;
        value = m.substr(i, end - i);
        i = end < n ? end + 1 : n;
      } else {
        size_t v = i;
        while (i < n && m[i] != '>' && !isspace((unsigned char)m[i])) i++;
        value = m.substr(v, i - v);
      }
      // The value goes out as written: character references such as &amp; are not decoded.
      visit(tag, attr, value, true);
    }
  }
}

// What the deck lost of the page and the converter did not say: in-page
// links, access keys HDML cannot have and those on two links, utn.
std::vector<std::string> preview_lost_warnings(const std::string &page, const std::string &deck) {
  std::vector<std::string> out;
  std::vector<std::string> in_page, deck_keys;
  std::vector<std::pair<std::string, std::string>> page_keys;  // key, its link's href
  bool utn = false;
  std::string key, href;  // of the <a> being read
  // Files the key only once the link's attributes are all read, so accesskey may stand before or
  // after href. Clearing both keeps a later tag from filing the same key again.
  auto link_ends = [&] {
    if (!key.empty()) page_keys.emplace_back(key, href);
    key.clear();
    href.clear();
  };
  preview_each_attribute(page, [&](const std::string &tag, const std::string &attr,
                           const std::string &value, bool) {
    if (attr.empty()) {
      link_ends();
    } else if (tag == "a" && attr == "href") {
      href = trimmed(value);
      // A bare "#" names no target and is not counted; a target linked twice is listed once.
      if (href.size() > 1 && href[0] == '#' &&
          std::find(in_page.begin(), in_page.end(), href) == in_page.end())
        in_page.push_back(href);
    } else if (tag == "a" && attr == "accesskey") {
      key = trimmed(value);
    } else if (attr == "utn" && (tag == "a" || tag == "form")) {
      utn = true;
    }
  });
  // Closing tags cause no visit, so a key on the page's last tag is still waiting here.
  link_ends();
  std::vector<std::string> links;
  preview_each_attribute(deck, [&](const std::string &, const std::string &attr,
                           const std::string &value, bool has_value) {
    // Repeats are kept, for the count of links per key below.
    if (attr == "accesskey" && has_value) deck_keys.push_back(value);
    if ((attr == "dest" || attr == "next") && has_value) links.push_back(value);
  });
  if (!in_page.empty()) {
    std::string names;
    for (size_t i = 0; i < in_page.size() && i < 3; i++) names += (i ? ", " : "") + in_page[i];
    if (in_page.size() > 3) names += ", ...";
    out.push_back("in-page links dropped: " + std::to_string(in_page.size()) + " (" + names +
                  "); HDML cannot jump within a card, so their text stays without a link");
  }
  std::vector<std::string> dropped;
  for (const auto &k : page_keys) {
    // A key found anywhere in the deck counts as kept, whichever link has it. A lost key is
    // reported once, with the reason that fits its first link in the page.
    if (std::find(deck_keys.begin(), deck_keys.end(), k.first) != deck_keys.end() ||
        std::find(dropped.begin(), dropped.end(), k.first) != dropped.end())
      continue;
    dropped.push_back(k.first);
    // Tested before the href, so "*" on an in-page link is put down to the key, not to the link.
    if (k.first == "*" || k.first == "#")
      out.push_back("access key " + k.first + " dropped: an HDML link takes only the keys 0 to 9");
    else if (!k.second.empty() && k.second[0] == '#')
      out.push_back("access key " + k.first + " dropped with its in-page link (" + k.second + ")");
    else
      out.push_back("access key " + k.first + " dropped: the deck's link has no key");
  }
  std::map<std::string, int> count;
  for (const std::string &k : deck_keys) count[k]++;
  for (const auto &c : count)
    if (c.second > 1)
      out.push_back("access key " + c.first + " is on " + std::to_string(c.second) +
                    " links: the key follows only one of them");
  if (utn) out.push_back("utn dropped: a handset sends no terminal ID with the request");
  for (const std::string &l : links)
    if (l.find("NULLGWDOCOMO") != std::string::npos) {
      out.push_back("a link carries docomo's NULLGWDOCOMO placeholder, which only docomo's "
                    "gateway fills in: the server gets it as written (" + l + ")");
      // One warning is enough, with the first such link as the example.
      break;
    }
  return out;
}
