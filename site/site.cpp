// SPDX-License-Identifier: Apache-2.0
#include "site.h"

#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "charset.h"
#include "deck_sizes.h"
#include "preview.h"
#include "splitter.h"

namespace tarnwick_site {

// Builds the converted twin of a source folder: output names are settled first, then a pool of
// threads converts, transcodes or copies the files. convert_site() fills two sets of site-relative
// names before a thread starts; after that they are read and not changed, so the threads share
// them without a lock. A file's outcome goes into its own file_job, and a file that fails does not
// stop the others. The link scanner runs on the page as read and again on its deck, which tells
// links that SRC cannot satisfy from links that DST will not satisfy.
static bool ends_with(const std::string &s, const char *tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

static std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

// Pages are named as the converter rewrites links to them: only ".html" and
// ".htm" in small letters get the HDML endings, so only those are converted
// (a page "A.HTML" would keep its name in every deck that links to it).
// Images: ".gif" becomes ".bmp" as the converter's GIF rule does; every other
// image (".jpg", ".jpeg", ".png" in any case, and ".gif" when the rule is
// off or the name is in capitals) keeps its name, since no deck's link to it
// changes: the file holds a BMP, which the server configuration sends as
// image/bmp.
file_kind kind_of(const fs::path &rel, const tarnwick_options &converter, fs::path *out_rel) {
  std::string name = rel.filename().string();
  std::string lname = lower(name);
  fs::path dir = rel.parent_path();
  if (ends_with(name, ".html")) {
    *out_rel = dir / (name.substr(0, name.size() - 5) + ".hdml");
    return kind_page;
  }
  if (ends_with(name, ".htm")) {
    *out_rel = dir / (name.substr(0, name.size() - 4) + ".hdm");
    return kind_page;
  }
  // Must come before the general image test, which matches .gif too and would leave the name
  // unchanged.
  if (ends_with(name, ".gif") && converter.img_src_gif2bmp == 1) {
    *out_rel = dir / (name.substr(0, name.size() - 4) + ".bmp");
    return kind_image;
  }
  if (ends_with(lname, ".gif") || ends_with(lname, ".jpg") || ends_with(lname, ".jpeg") ||
      ends_with(lname, ".png")) {
    *out_rel = rel;
    return kind_image;
  }
  *out_rel = rel;
  return kind_copy;
}

// A split page's parts lie beside its deck: "page.hdml", "page-2.hdml", ...
// A part's name holds its page's name and its number, so no two pages'
// parts share a name; a page or file of SRC may still have it (a page
// "page-2.html"), and then the chain is not written (do_page).
fs::path part_name(const fs::path &deck, int n) {
  std::string name = deck.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) dot = name.size();
  return deck.parent_path() / (name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot));
}

std::string part_url_template(const fs::path &deck) {
  // The file name alone: the parts are in their page's folder, and a
  // relative URL holds under any path the twin is served at.  Bytes other
  // than letters, digits and "-._~" are written %XX (a '?', '#' or ':' in
  // the name would start a query, a fragment or a scheme), and each '%' of
  // those as "%%", as the template wants it.
  std::string name = part_name(deck.filename(), 2).string();
  size_t cut = name.rfind("-2");
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    if (i == cut) {
      out += "-%d";
      i++;
      continue;
    }
    unsigned char c = (unsigned char)name[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        strchr("-._~", c)) {
      out += (char)c;
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += "%%";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

size_t largest_deck(const file_job &f) {
  size_t most = f.out_bytes;
  for (const deck_part &p : f.parts) most = std::max(most, p.bytes);
  return most;
}

// --- Links -----------------------------------------------------------------

static std::string trimmed(const std::string &v) {
  size_t start = v.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  return v.substr(start, v.find_last_not_of(" \t\r\n") - start + 1);
}

// The page's bytes (CP932) in UTF-8, for the report; false when they are
// not CP932.
bool cp932_to_utf8(const std::string &in, std::string *out) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == (iconv_t)-1) return false;
  out->assign(in.size() * 3 + 4, '\0');
  char *ip = const_cast<char *>(in.data()), *op = &(*out)[0];
  size_t il = in.size(), ol = out->size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == (size_t)-1) return false;
  out->resize(out->size() - ol);
  return true;
}

std::vector<std::string> deck_largest(const std::string &deck, size_t max_deck) {
  std::vector<std::string> out;
  if (deck.size() <= max_deck) return out;
  tarnwick::deck_sizes d = tarnwick::measure_deck(deck);
  // As the deck writes them (the report shows them in UTF-8): no iconv in
  // the converting threads.
  for (size_t k : d.largest) out.push_back(d.items[k].text);
  return out;
}

static bool valid_utf8(const std::string &s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < n; k++)
      if (((unsigned char)s[i + k] >> 6) != 2) return false;
    i += n;
  }
  return true;
}

std::string readable(const std::string &s) {
  if (valid_utf8(s)) return s;
  std::string out;
  if (cp932_to_utf8(s, &out)) return out;
  // Neither: each byte that does not start a character as U+FFFD.
  out.clear();
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) out += (char)c;
    else out += "\xEF\xBF\xBD";
  }
  return out;
}

link_place resolve_link(const std::string &value, const fs::path &dir, const link_rules &rules,
                        std::string *path, bool *folder, bool *absolute) {
  return static_cast<link_place>(
      preview_resolve_link(value, dir.generic_string(), rules, path, folder, absolute));
}

std::vector<deck_link> deck_links(const std::string &deck) { return preview_deck_links(deck); }

bool is_dynamic(const std::string &path) { return preview_is_dynamic(path); }

std::string file_type_name(const std::string &path) { return preview_file_type_name(path); }

// --- Reading and writing -----------------------------------------------------

static bool read_whole(const fs::path &p, std::string *out, std::string *error) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    *error = "cannot open " + p.string() + ": " + strerror(errno);
    return false;
  }
  std::ostringstream s;
  // An empty file inserts nothing, which sets the fail bit of s and not of in; *out then becomes
  // empty and the read counts as a success.
  s << in.rdbuf();
  if (in.bad()) {
    *error = "error reading " + p.string() + ": " + strerror(errno);
    return false;
  }
  *out = s.str();
  return true;
}

// The data goes to a temporary name in the same folder and is renamed over p when complete. A run
// that stops halfway thus leaves no partial file under the real name for up_to_date() to accept.
static bool write_whole(const fs::path &p, const char *data, size_t len, std::string *error) {
  fs::path tmp = p;
  tmp += ".tarnwick-tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (out) out.write(data, (std::streamsize)len);
    // close() flushes, so a full disk may show up first here; hence the test of out comes after
    // it.
    if (out) out.close();
    if (!out) {
      *error = "cannot write " + p.string() + ": " + strerror(errno);
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  if (ec) {
    *error = "cannot write " + p.string() + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// Writes the file only when its bytes differ from what it holds; true when
// they are the same or were written.
bool write_if_changed(const fs::path &p, const std::string &data, std::string *error) {
  std::string old, ignored;
  std::error_code ec;
  if (fs::is_regular_file(p, ec) && read_whole(p, &old, &ignored) && old == data) return true;
  return write_whole(p, data.data(), data.size(), error);
}

// --- The manifest ----------------------------------------------------------
// DST/.tarnwick/tarnwick-manifest lists every file tarnwick-site wrote into
// DST, with what the report said of it, so that a later run reports an
// up-to-date page as the run that made it did, and removes (--delete) only
// files it wrote.  One record a line, fields separated by tabs:
//   options <the switches the files were made with>
//   dir <folder>
//   file <page|image|copy> <SRC name> <DST name> <bytes> <charset>
//   message <text> <the page's line>        (of the file above)
//   image <w> <h> <bmp w> <bmp h> <scaled> <message>
//   split <the one deck's bytes>            (--split: a page written as a chain)
//   part <DST name> <bytes>                 (each part of that chain, in order)

const char manifest_name[] = ".tarnwick/tarnwick-manifest";
const char report_name[] = "tarnwick-report.html";
static const char manifest_magic[] = "tarnwick-site manifest 1";

bool is_own_file(const std::string &out) {
  return out == ".htaccess" || out == report_name || out == ".tarnwick" ||
         out.compare(0, 10, ".tarnwick/") == 0;
}

static std::string field(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

struct manifest_entry {
  file_kind kind = kind_copy;
  std::string src;
  size_t bytes = 0;
  std::string charset;
  std::vector<page_message> messages;
  bool has_image = false;
  tarnwick_image_info image{};
  size_t whole_bytes = 0;           // a split page's one deck
  std::vector<deck_part> parts;     // and its chain, the first part the file itself
};

struct manifest {
  std::string options;
  std::set<std::string> dirs;
  std::map<std::string, manifest_entry> files;  // by the DST name
};

static void read_manifest(const fs::path &dst, manifest *m) {
  std::string text, error;
  if (!read_whole(dst / manifest_name, &text, &error)) return;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != manifest_magic) return;
  manifest_entry *last = nullptr;
  while (std::getline(in, line)) {
    std::vector<std::string> f = preview_manifest_fields(line);
    if (f[0] == "options" && f.size() == 2) {
      m->options = f[1];
    } else if (f[0] == "dir" && f.size() == 2) {
      m->dirs.insert(f[1]);
    } else if (f[0] == "file" && f.size() == 6) {
      manifest_entry e;
      e.kind = f[1] == "page" ? kind_page : f[1] == "image" ? kind_image : kind_copy;
      e.src = f[2];
      e.bytes = (size_t)strtoull(f[4].c_str(), nullptr, 10);
      e.charset = f[5];
      last = &(m->files[f[3]] = e);
    } else if (f[0] == "split" && f.size() == 2 && last) {
      last->whole_bytes = (size_t)strtoull(f[1].c_str(), nullptr, 10);
    } else if (f[0] == "part" && f.size() == 3 && last) {
      last->parts.push_back({fs::path(f[1]), (size_t)strtoull(f[2].c_str(), nullptr, 10)});
    } else if (f[0] == "message" && f.size() == 3 && last) {
      last->messages.push_back({f[1], f[2]});
    } else if (f[0] == "image" && f.size() == 7 && last) {
      last->has_image = true;
      tarnwick_image_info &i = last->image;
      i.source_width = atoi(f[1].c_str());
      i.source_height = atoi(f[2].c_str());
      i.width = atoi(f[3].c_str());
      i.height = atoi(f[4].c_str());
      i.scaled_to_fit = atoi(f[5].c_str());
      snprintf(i.message, sizeof i.message, "%s", f[6].c_str());
    }
  }
}

static std::string manifest_file_record(const std::string &out, const manifest_entry &e) {
  static const char *const kinds[] = {"page", "image", "copy"};
  std::string r = "file\t" + std::string(kinds[e.kind]) + "\t" + field(e.src) + "\t" +
                  field(out) + "\t" + std::to_string(e.bytes) + "\t" + field(e.charset) + "\n";
  if (!e.parts.empty()) {
    r += "split\t" + std::to_string(e.whole_bytes) + "\n";
    for (const deck_part &p : e.parts)
      r += "part\t" + field(p.out_rel.generic_string()) + "\t" + std::to_string(p.bytes) + "\n";
  }
  for (const page_message &m : e.messages)
    r += "message\t" + field(m.text) + "\t" + field(m.line) + "\n";
  if (e.has_image) {
    const tarnwick_image_info &i = e.image;
    r += "image\t" + std::to_string(i.source_width) + "\t" + std::to_string(i.source_height) +
         "\t" + std::to_string(i.width) + "\t" + std::to_string(i.height) + "\t" +
         std::to_string(i.scaled_to_fit) + "\t" + field(i.message) + "\n";
  }
  return r;
}

// The switches that shape what a file of DST holds: files made with others
// are made again.
static std::string options_fingerprint(const site_options &o) {
  const tarnwick_options &c = o.converter;
  std::string s = "links=" + std::to_string(c.a_href_tarnwick) + " img=" + std::to_string(c.img) +
                  " gif2bmp=" + std::to_string(c.img_src_gif2bmp) +
                  " alt=" + std::to_string(c.img_alt) + " screen=" + std::to_string(c.column) +
                  "x" + std::to_string(c.row) + " pictographs=" + std::to_string(c.pictographs) +
                  " charset=" + o.charset + " ttl=" + std::to_string(o.ttl);
  if (c.emoji_file) {
    std::error_code ec;
    auto t = fs::last_write_time(c.emoji_file, ec);
    s += " emoji=" + std::string(c.emoji_file) + "@" +
         std::to_string(ec ? 0 : (long long)t.time_since_epoch().count());
  }
  const tarnwick_image_options &i = o.image;
  s += " pixels=" + std::to_string(i.screen_width) + "x" + std::to_string(i.screen_height) +
       " depth=" + std::to_string(i.depth) + " max-bytes=" + std::to_string(i.max_bytes) +
       " max-pixels=" + std::to_string(i.max_pixels);
  // Said only when on, so that a twin made without them stays up to date.
  if (o.split)
    s += " split=" + std::to_string(o.max_deck) + " split-label=" + o.split_label;
  if (o.compact || o.split) s += " compact=1";
  return s;
}

// A name from the manifest that may be removed from DST: a plain relative
// path, no "." or ".." in it, not one of DST's own files.
static bool removable_name(const std::string &rel) {
  if (rel.empty() || rel[0] == '/' || rel.find('\\') != std::string::npos ||
      rel.find('\0') != std::string::npos || is_own_file(rel))
    return false;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t e = rel.find('/', i);
    if (e == std::string::npos) e = rel.size();
    std::string seg = rel.substr(i, e - i);
    if (seg.empty() || seg == "." || seg == "..") return false;
    i = e + 1;
  }
  return true;
}

// Whether dst/rel lies in DST through real folders only (no symbolic link
// on the way leads out of it).
static bool in_real_folders(const fs::path &dst, const std::string &rel) {
  fs::path p = dst;
  fs::path r(rel);
  for (auto it = r.begin(); it != r.end();) {
    fs::path seg = *it;
    if (++it == r.end()) break;
    p /= seg;
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    if (ec || !fs::is_directory(st) || fs::is_symlink(st)) return false;
  }
  return true;
}

// Removes dst/rel when it is a file (or a symbolic link, not what it names).
static bool remove_written(const fs::path &dst, const std::string &rel) {
  if (!removable_name(rel) || !in_real_folders(dst, rel)) return false;
  std::error_code ec;
  auto st = fs::symlink_status(dst / rel, ec);
  if (ec || !(fs::is_regular_file(st) || fs::is_symlink(st))) return false;
  return fs::remove(dst / rel, ec) && !ec;
}

static bool exists_no_follow(const fs::path &p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// --- What a page loses -----------------------------------------------------

// The page's line `n` (from 1) as the page has it (CP932), shortened to
// 120 characters for the report, which shows it in UTF-8 (readable()).
// Not converted here: iconv on the converting threads would load and
// unload its modules under the others' feet.
static std::string page_line(const std::string &page, long n) {
  size_t start = 0;
  for (long k = 1; k < n; k++) {
    start = page.find('\n', start);
    if (start == std::string::npos) return "";
    start++;
  }
  size_t end = page.find('\n', start);
  std::string line = trimmed(page.substr(start, end == std::string::npos ? std::string::npos
                                                                            : end - start));
  size_t chars = 0, i = 0;
  while (i < line.size() && chars < 120) {
    unsigned char c = (unsigned char)line[i];
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    i += lead && i + 1 < line.size() ? 2 : 1;
    chars++;
  }
  if (i < line.size()) line = line.substr(0, i) + "...";
  return line;
}

// What the deck lost of the page, as the workbench warns of it.
static void lost_in_deck(const std::string &page, const std::string &deck,
                         std::vector<page_message> *out) {
  for (const std::string &w : preview_lost_warnings(page, deck)) out->push_back({w, ""});
}

// --- Converting ------------------------------------------------------------

// What one worker thread holds: its own converter, whose messages go to the
// page being converted.
struct worker {
  tarnwick_converter *converter = nullptr;
  file_job *current = nullptr;
  static void message(void *context, const char *line) {
    worker *w = (worker *)context;
    if (w->current) w->current->messages.push_back({line, ""});
  }
};

struct site_work {
  const site_options &o;
  std::set<std::string> src_names;  // files and folders, site-relative
  std::vector<file_job> &files;
  manifest old;
  bool same_options = false;
  // The names of DST that are another's than a split page's parts: every
  // file and folder this run makes of SRC, and what DST holds that no run
  // wrote (not in the earlier run's manifest).
  std::set<std::string> claimed;
  std::set<std::string> old_names;  // every file and part the manifest lists

  // Why the page's part `name` may not be written: "" when it may.
  std::string part_taken(const std::string &name) const {
    if (claimed.count(name)) return "is a file of the twin of its own (made of SRC)";
    if (!old_names.count(name) && exists_no_follow(o.dst / name))
      return "is in DST already and was not written by tarnwick-site";
    return "";
  }
};

static bool up_to_date(const site_work &w, const file_job &f) {
  const site_options &o = w.o;
  if (o.force || !w.same_options) return false;
  auto e = w.old.files.find(f.out_rel.generic_string());
  if (e == w.old.files.end() || e->second.kind != f.kind ||
      e->second.src != f.rel.generic_string())
    return false;
  std::error_code e1, e2;
  auto out = fs::last_write_time(o.dst / f.out_rel, e1);
  auto in = fs::last_write_time(o.src / f.rel, e2);
  if (e1 || e2 || !(out > in)) return false;
  // A chain whose parts are all there and still the page's to write.
  // (named as this run names them: a name from the manifest is not read).
  for (size_t k = 1; k < e->second.parts.size(); k++) {
    std::string name = e->second.parts[k].out_rel.generic_string();
    if (name != part_name(f.out_rel, (int)k + 1).generic_string() || w.claimed.count(name) ||
        !fs::is_regular_file(o.dst / name, e1))
      return false;
  }
  return true;
}

// The report's earlier word on an up-to-date file.
static void restore(const site_work &w, file_job &f) {
  const manifest_entry &e = w.old.files.at(f.out_rel.generic_string());
  f.out_bytes = e.bytes;
  f.charset = e.charset;
  f.messages = e.messages;
  if (e.has_image) f.image = e.image;
  f.parts = e.parts;
  f.whole_bytes = e.whole_bytes;
}

// A deck's TTL as --ttl gives it: the converter writes TTL=0 in <HDML>.
static void set_ttl(std::string &deck, long ttl) {
  if (ttl < 0) return;
  size_t end = deck.find('>');
  size_t t = deck.rfind(" TTL=", end);
  if (end == std::string::npos || t == std::string::npos) return;
  size_t v = t + 5, e = deck.find_first_not_of("0123456789", v);
  deck.replace(v, e - v, std::to_string(ttl));
}

// --split: the page's deck (compacted) as one file when it fits, else as
// its chain of parts beside it, each naming the next by its file's name.
// When a part's name is another's, the deck is written whole, over the
// limit, and the page's messages say why.
static void write_chain(const site_work &w, file_job &f, const std::string &deck) {
  const site_options &o = w.o;
  tarnwick::split_options so;
  so.max_deck = o.max_deck;
  so.part_url = part_url_template(f.out_rel);
  if (!o.split_label.empty()) so.label = o.split_label;
  so.compact = true;
  std::vector<std::string> parts;
  tarnwick::split_deck_parts(deck, so, &parts);
  for (size_t k = 0; k < parts.size(); k++)
    if (parts[k].size() > o.max_deck)
      f.messages.push_back({"tarnwick: part " + std::to_string(k + 1) + " is " +
                                std::to_string(parts[k].size()) + " bytes, over the limit of " +
                                std::to_string(o.max_deck) + ": it cannot be made smaller",
                            ""});
  for (size_t k = 1; k < parts.size(); k++) {
    std::string name = part_name(f.out_rel, (int)k + 1).generic_string();
    std::string why = w.part_taken(name);
    if (why.empty()) continue;
    f.messages.push_back({"not split: " + name + ", the name of part " + std::to_string(k + 1) +
                              " of " + std::to_string(parts.size()) + ", " + why +
                              "; the deck is written whole (rename the page or that file)",
                          ""});
    parts.assign(1, tarnwick::compact_deck(deck));
    for (auto m = f.messages.begin(); m != f.messages.end();)
      m = m->text.compare(0, 15, "tarnwick: part ") == 0 ? f.messages.erase(m) : m + 1;
    break;
  }
  f.out_bytes = parts[0].size();
  if (parts.size() > 1) f.whole_bytes = deck.size();
  // What makes a part over the limit, for the report (a part that could
  // not be made smaller, or a deck written whole).
  for (const std::string &part : parts)
    if (f.largest.empty()) f.largest = deck_largest(part, o.max_deck);
  for (size_t k = 0; k < parts.size(); k++) {
    fs::path out = k == 0 ? f.out_rel : part_name(f.out_rel, (int)k + 1);
    for (deck_link &l : deck_links(parts[k])) f.deck_links.push_back(l);
    if (parts.size() > 1) f.parts.push_back({out, parts[k].size()});
    if (!write_whole(o.dst / out, parts[k].data(), parts[k].size(), &f.error)) {
      f.failed = f.io_error = true;
      return;
    }
  }
}

static void do_page(const site_work &w, worker &wk, file_job &f) {
  const site_options &o = w.o;
  if (f.skipped) {
    std::string deck;
    bool read = read_whole(o.dst / f.out_rel, &deck, &f.error);
    if (read) {
      restore(w, f);
      f.out_bytes = deck.size();
      f.deck_links = deck_links(deck);
      if (!f.parts.empty()) f.parts[0].bytes = deck.size();
      f.largest = deck_largest(deck, o.max_deck);
      // The links of every part are the page's.
      for (size_t k = 1; read && k < f.parts.size(); k++) {
        std::string part;
        read = read_whole(o.dst / f.parts[k].out_rel, &part, &f.error);
        f.parts[k].bytes = part.size();
        if (f.largest.empty()) f.largest = deck_largest(part, o.max_deck);
        for (deck_link &l : deck_links(part)) f.deck_links.push_back(l);
      }
      if (read) return;
    }
    file_job again;  // made again
    again.rel = f.rel;
    again.kind = f.kind;
    again.out_rel = f.out_rel;
    f = std::move(again);
  }
  std::string page;
  if (!read_whole(o.src / f.rel, &page, &f.error)) {
    f.failed = f.io_error = true;
    return;
  }
  // The page's charset: one for all, or each page's <meta>.
  std::string name = o.charset == "auto" ? charset_from_meta(page.data(), page.size()) : o.charset;
  if (!name.empty()) {
    charset_kind k = charset_lookup(name);
    if (k == charset_unknown) {
      f.messages.push_back({"unknown charset " + name + ": read as Shift_JIS", ""});
    } else if (k == charset_iconv) {
      std::string converted;
      if (charset_to_cp932(name, page.data(), page.size(), &converted) != charset_ok) {
        f.failed = true;
        f.error = "out of memory converting from " + name;
        return;
      }
      page.swap(converted);
      f.charset = name;
    }
  }
  char *deck = nullptr;
  size_t len = 0;
  wk.current = &f;
  int rc = tarnwick_convert(wk.converter, page.data(), page.size(), &deck, &len);
  wk.current = nullptr;
  // A syntax error's line, as the page has it.
  for (page_message &m : f.messages) {
    long n;
    if (sscanf(m.text.c_str(), "yyerror(): line %ld:", &n) == 1) m.line = page_line(page, n);
  }
  if (rc != 0) {
    f.failed = true;
    f.error = rc == 2 ? "out of memory" : "no deck";
    tarnwick_free_deck(deck);
    return;
  }
  std::string d(deck, len);
  tarnwick_free_deck(deck);
  set_ttl(d, o.ttl);
  lost_in_deck(page, d, &f.messages);
  if (o.split) {
    write_chain(w, f, d);
    return;
  }
  if (o.compact) d = tarnwick::compact_deck(d);
  f.out_bytes = d.size();
  f.largest = deck_largest(d, o.max_deck);
  f.deck_links = deck_links(d);
  if (!write_whole(o.dst / f.out_rel, d.data(), d.size(), &f.error)) f.failed = f.io_error = true;
}

static void do_image(const site_work &w, file_job &f) {
  const site_options &o = w.o;
  if (f.skipped) {
    std::error_code ec;
    restore(w, f);
    f.out_bytes = (size_t)fs::file_size(o.dst / f.out_rel, ec);
    return;
  }
  std::string data;
  if (!read_whole(o.src / f.rel, &data, &f.error)) {
    f.failed = f.io_error = true;
    return;
  }
  unsigned char *bmp;
  size_t len;
  int rc = tarnwick_image_transcode(data.data(), data.size(), &o.image, &bmp, &len, &f.image);
  if (rc != TARNWICK_IMAGE_OK) {
    f.failed = true;
    f.error = f.image.message[0] ? f.image.message : tarnwick_image_strerror(rc);
    return;
  }
  f.out_bytes = len;
  if (!write_whole(o.dst / f.out_rel, (const char *)bmp, len, &f.error)) f.failed = f.io_error = true;
  tarnwick_image_free(bmp);
}

static void do_copy(const site_work &w, file_job &f) {
  std::error_code ec;
  if (f.skipped) {
    restore(w, f);
    f.out_bytes = (size_t)fs::file_size(w.o.dst / f.out_rel, ec);
    return;
  }
  fs::copy_file(w.o.src / f.rel, w.o.dst / f.out_rel, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    f.failed = f.io_error = true;
    f.error = "cannot copy " + (w.o.src / f.rel).string() + ": " + ec.message();
    return;
  }
  f.out_bytes = (size_t)fs::file_size(w.o.dst / f.out_rel, ec);
}

// --- The link check ----------------------------------------------------------

struct link_checker {
  const site_options &o;  // o.dst: the twin's folder, absolute
  const std::set<std::string> &src_names;
  std::map<std::string, const file_job *> by_out;  // DST name -> the file it is made of
  std::map<std::string, std::string> leftovers;    // DST name -> its SRC name

  // The name SRC would give a file of DST, by the converter's rules.
  static std::string source_name(const std::string &out) {
    if (ends_with(out, ".hdml")) return out.substr(0, out.size() - 5) + ".html";
    if (ends_with(out, ".hdm")) return out.substr(0, out.size() - 4) + ".htm";
    if (ends_with(out, ".bmp")) return out.substr(0, out.size() - 4) + ".gif";
    return out;
  }

  // Why a file of an earlier run is not this run's.
  std::string leftover_why(const std::string &out) const {
    const std::string &from = leftovers.at(out);
    if (src_names.count(from))
      return "is left from an earlier run that made it of " + from +
             ", which this run's switches name otherwise (--delete removes it)";
    return "is left from an earlier run: SRC no longer has " + from + " (--delete removes it)";
  }

  // The deck of the folder's index page `page`.
  static std::string source_to_deck(const std::string &folder, const std::string &page) {
    std::string deck = ends_with(page, ".html") ? "index.hdml" : "index.hdm";
    return folder.empty() ? deck : folder + "/" + deck;
  }

  void classify(const std::string &path, bool folder, bool image, checked_link *c) const {
    fs::path p = path.empty() ? o.dst : o.dst / path;
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    // A file of an earlier run (or the folder's index deck) is one as such.
    std::string left;
    if (fs::is_directory(st) && !image) {
      for (const char *index : {"index.hdml", "index.hdm"})
        if (fs::is_regular_file(p / index, ec)) {
          std::string deck = path.empty() ? index : path + "/" + index;
          if (leftovers.count(deck)) left = deck + ", the folder's index, " + leftover_why(deck);
          break;
        }
    } else if (fs::is_regular_file(st) && !folder && leftovers.count(path)) {
      left = path + " " + leftover_why(path);
    }
    if (!left.empty()) {
      c->what = target_leftover;
      c->why = left;
      return;
    }
    // As the twin's files answer it (the workbench's --twin says the same).
    preview_twin_link t;
    preview_twin_answer(o.dst.string(), path, folder, image, &t);
    c->why = t.why;
    if (t.what == "deck") c->what = target_deck;
    else if (t.what == "image") c->what = target_image;
    else if (t.what == "not-an-image") c->what = target_not_image;
    else if (t.what == "file-a-handset-cannot-show") c->what = target_other_file;
    else if (t.what == "folder-without-index") {
      c->what = target_no_index;
      for (const char *page : {"index.html", "index.htm"}) {
        auto j = by_out.find(source_to_deck(path, page));
        if (j != by_out.end() && j->second->failed)
          c->why += "; its " + std::string(page) + " gave no deck (" + j->second->error + ")";
      }
    }
    if (t.what != "missing") return;
    std::string shown = path.empty() ? "the top folder" : path;
    // Not in DST.
    auto j = by_out.find(path);
    if (j != by_out.end() && j->second->failed) {
      const file_job &f = *j->second;
      if (f.kind == kind_image) {
        c->what = target_failed_image;
        c->why = "the image " + f.rel.generic_string() + " could not be converted (" + f.error +
                 "): the server answers 404";
      } else {
        c->what = target_failed_page;
        c->why = f.rel.generic_string() + " " +
                 (f.kind == kind_page ? "gave no deck" : "could not be copied") + " (" +
                 f.error + "): the server answers 404";
      }
      return;
    }
    c->what = target_missing;
    std::string back = source_name(path);
    const char *what = folder ? "folder" : back != path && ends_with(back, ".gif") ? "image"
                       : back != path ? "page" : "file";
    if (!src_names.count(back) && !src_names.count(path))
      c->why = std::string("no such ") + what + ": SRC has no " + (back.empty() ? "/" : back);
    else
      c->why = "DST has no " + shown + " although SRC has " + back;
  }

  void check(file_job &f, size_t *absolute_links) const {
    std::set<std::pair<std::string, bool>> seen;
    for (const deck_link &l : f.deck_links) {
      std::string path;
      bool folder, absolute;
      link_place place = resolve_link(l.value, f.rel.parent_path(), o.links, &path, &folder,
                                      &absolute);
      if (place == place_self || place == place_external) continue;
      if (!seen.insert({l.value, l.image}).second) continue;
      f.links_checked++;
      if (absolute) ++*absolute_links;
      checked_link c{l.value, path, target_deck, "", l.image};
      if (place == place_above_top) {
        c.what = target_above_top;
        c.why = l.value + " climbs above the site's top folder";
      } else if (place == place_off_sub_path) {
        c.what = target_off_sub_path;
        c.why = l.value + " is an absolute link outside " + o.links.sub_path +
                ", the path the twin is served under: a handset leaves the twin";
      } else if (is_dynamic(path)) {
        c.what = target_dynamic;
        c.why = path + " is a program of the origin: " +
                (l.image ? std::string("it answers with its own image (GIF, JPEG or PNG), which "
                                       "a handset cannot show, unless it answers with a BMP")
                         : std::string("it answers with its i-mode HTML, which a handset "
                                       "cannot show, unless it answers HDML handsets with decks"));
        f.dynamic.push_back(c);
        continue;
      } else {
        classify(path, folder, l.image, &c);
      }
      if (target_is_broken(c.what)) {
        f.broken.push_back(c);
        continue;
      }
      // An image shrunk to half its width or less: text or fine lines in it
      // are lost on the handset.
      auto j = by_out.find(path);
      if (c.what == target_image && j != by_out.end() && j->second->kind == kind_image) {
        const tarnwick_image_info &i = j->second->image;
        if (i.width > 0 && i.source_width >= 2 * i.width) {
          std::string hint = j->second->rel.generic_string() + " shrinks from " +
                             std::to_string(i.source_width) + " to " + std::to_string(i.width) +
                             " pixels wide: text or fine lines in it will not be readable; "
                             "give it an ALT (shown with --image-alt) or a smaller image";
          if (std::find(f.hints.begin(), f.hints.end(), hint) == f.hints.end())
            f.hints.push_back(hint);
        }
      }
    }
  }
};

bool target_is_broken(target_class c) {
  return c != target_deck && c != target_image && c != target_external && c != target_dynamic;
}

const char *target_class_name(target_class c) {
  switch (c) {
    case target_deck: return "deck";
    case target_image: return "image";
    case target_external: return "external";
    case target_dynamic: return "dynamic";
    case target_missing: return "missing";
    case target_no_index: return "folder-without-index";
    case target_failed_image: return "image-not-converted";
    case target_failed_page: return "page-without-deck";
    case target_other_file: return "file-a-handset-cannot-show";
    case target_not_image: return "not-an-image";
    case target_above_top: return "above-the-top";
    case target_off_sub_path: return "outside-the-sub-path";
    case target_leftover: return "leftover";
  }
  return "?";
}

// --- Previews --------------------------------------------------------------

std::string preview_name(const fs::path &deck) {
  return ".tarnwick/preview/" + deck.generic_string() + ".html";
}

// The workbench page of a page's deck, with the images as the twin serves
// them: each IMG's BMP from DST, or why a handset gets none.
static bool write_preview_of(const site_options &o, const file_job &f, std::string *error) {
  std::string deck, page;
  if (!read_whole(o.dst / f.out_rel, &deck, error)) return false;
  if (read_whole(o.src / f.rel, &page, error) && !f.charset.empty()) {
    std::string converted;
    if (charset_to_cp932(f.charset, page.data(), page.size(), &converted) == charset_ok)
      page.swap(converted);
  }
  preview_extras x;
  x.source = page.data();
  x.source_len = page.size();
  x.max_deck = (long)o.max_deck;
  for (const page_message &m : f.messages)
    x.messages.push_back(explain(m, f, o) + (m.line.empty() ? "" : " [" + readable(m.line) + "]"));
  for (const checked_link &l : f.broken) x.messages.push_back("broken link " + l.link + ": " + l.why);
  for (const std::string &h : f.hints) x.messages.push_back(h);
  std::set<std::string> seen;
  for (const deck_link &l : f.deck_links) {
    if (!l.image || !seen.insert(l.value).second) continue;
    preview_image img;
    img.src = l.value;
    std::string path;
    bool folder;
    link_place place = resolve_link(l.value, f.rel.parent_path(), o.links, &path, &folder);
    std::string data, ignored;
    if (place == place_site && !folder && read_whole(o.dst / path, &data, &ignored) &&
        data.compare(0, 2, "BM") == 0) {
      img.bmp = data;
      img.note = path + " in the twin";
    } else {
      img.note = "the twin serves no BMP for it";
      for (const checked_link &b : f.broken)
        if (b.link == l.value) img.note = b.why;
    }
    x.images.push_back(img);
  }
  // Where things go, as the twin serves each link: the link check's own
  // classes where it found a link broken or a program.
  x.twin = o.dst.string();
  x.twin_page = f.rel.generic_string();
  x.twin_links = preview_twin_links(deck, x.twin, f.rel.parent_path().generic_string(), o.links);
  for (preview_twin_link &t : x.twin_links)
    for (const std::vector<checked_link> *list : {&f.broken, &f.dynamic})
      for (const checked_link &c : *list)
        if (c.link == t.link && c.image == t.image) {
          t.what = target_class_name(c.what);
          t.why = c.why;
        }
  std::string html = preview_page(deck.data(), deck.size(), o.converter.column, o.converter.row, x);
  fs::path out = o.dst / preview_name(f.out_rel);
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  return write_if_changed(out, html, error);
}

// Removes the previews of decks DST no longer has: files of DST's own
// folder, never followed out of it.
static void prune_previews(const fs::path &dst, const std::set<std::string> &keep) {
  fs::path top = dst / ".tarnwick" / "preview";
  std::error_code ec;
  auto st = fs::symlink_status(top, ec);
  if (!fs::is_directory(st) || fs::is_symlink(st)) return;
  std::vector<fs::path> stale;
  for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
    auto s = it->symlink_status(ec);
    std::string rel = it->path().lexically_relative(dst).generic_string();
    if ((fs::is_regular_file(s) || fs::is_symlink(s)) && !keep.count(rel))
      stale.push_back(it->path());
  }
  for (const fs::path &p : stale) fs::remove(p, ec);
}

// The progress: a bar on a terminal, else a line at the start and at every
// tenth.
struct progress {
  bool on, tty;
  size_t total;
  size_t last_tenth = 0;
  bool started = false;
  void show(size_t done, bool final) {
    if (!on || total == 0) return;
    if (!tty && !started) {
      fprintf(stderr, "tarnwick-site: 0/%zu files\n", total);
      started = true;
    }
    if (tty) {
      int width = 40, filled = (int)(done * width / total);
      fprintf(stderr, "\rtarnwick-site [%.*s%*s] %zu/%zu", filled,
              "########################################", width - filled, "", done, total);
      if (final) fputc('\n', stderr);
    } else {
      size_t tenth = done * 10 / total;
      if (tenth > last_tenth || (final && done == total && last_tenth < 10)) {
        fprintf(stderr, "tarnwick-site: %zu/%zu files\n", done, total);
        last_tenth = tenth;
      }
    }
    fflush(stderr);
  }
};

// Compares whole path components, so /a/bc is not inside /a/b. Equal paths count as inside, which
// is how DST equal to SRC gets refused.
static bool inside(const fs::path &inner, const fs::path &outer) {
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

int convert_site(const site_options &o, site_result *result) {
  auto started = std::chrono::steady_clock::now();
  std::error_code ec;
  if (!fs::is_directory(o.src, ec)) {
    fprintf(stderr, "tarnwick-site: %s is not a folder\n", o.src.string().c_str());
    return 2;
  }
  fs::path src = fs::canonical(o.src, ec);
  fs::path dst = fs::weakly_canonical(fs::absolute(o.dst), ec);
  if (inside(dst, src)) {
    fprintf(stderr, "tarnwick-site: DST (%s) may not be SRC or inside it (%s)\n",
            dst.string().c_str(), src.string().c_str());
    return 2;
  }
  if (inside(src, dst)) {
    fprintf(stderr, "tarnwick-site: SRC (%s) may not be inside DST (%s)\n", src.string().c_str(),
            dst.string().c_str());
    return 2;
  }
  fs::create_directories(dst, ec);
  if (ec || !fs::is_directory(dst)) {
    fprintf(stderr, "tarnwick-site: cannot make %s: %s\n", dst.string().c_str(),
            ec ? ec.message().c_str() : "not a folder");
    return 2;
  }
  site_options so = o;
  so.src = src;
  so.dst = dst;

  // The files of SRC, in a stable order.
  std::vector<file_job> &files = result->files;
  site_work w{so, {}, files, {}, false, {}, {}};
  read_manifest(dst, &w.old);
  w.same_options = w.old.options == options_fingerprint(so);
  std::vector<fs::path> dirs;
  fs::recursive_directory_iterator it(src, fs::directory_options::none, ec), end;
  if (ec) {
    fprintf(stderr, "tarnwick-site: cannot read %s: %s\n", src.string().c_str(),
            ec.message().c_str());
    return 2;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      fprintf(stderr, "tarnwick-site: cannot read %s: %s\n", src.string().c_str(),
              ec.message().c_str());
      return 2;
    }
    fs::path rel = it->path().lexically_relative(src);
    std::error_code e;
    if (it->is_directory(e)) {
      if (is_own_file(rel.generic_string())) {
        // DST's own folder: what SRC has there is not copied.
        result->notes.push_back(rel.generic_string() + "/ is not copied: DST's own " +
                                rel.generic_string() + "/ takes its place");
        it.disable_recursion_pending();
        continue;
      }
      dirs.push_back(rel);
      w.src_names.insert(rel.generic_string());
      continue;
    }
    if (!it->is_regular_file(e)) continue;
    file_job f;
    f.rel = rel;
    f.kind = kind_of(rel, so.converter, &f.out_rel);
    w.src_names.insert(rel.generic_string());
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(),
            [](const file_job &a, const file_job &b) { return a.rel < b.rel; });
  // Two files of SRC that would become the same file of DST, and the files
  // DST's own files replace: the one made from a page or an image wins.
  std::map<std::string, size_t> made;
  for (size_t i = 0; i < files.size(); i++) {
    std::string out = files[i].out_rel.generic_string();
    if (is_own_file(out)) {
      result->notes.push_back(files[i].rel.generic_string() + " is not copied: DST's own " + out +
                              " takes its place");
      files[i].error = "left out";
      continue;
    }
    auto prev = made.find(out);
    if (prev != made.end()) {
      size_t keep = files[i].kind == kind_copy ? prev->second : i;
      size_t drop = keep == i ? prev->second : i;
      result->notes.push_back(files[drop].rel.generic_string() + " is not copied: " +
                              files[keep].rel.generic_string() + " becomes " + out);
      files[drop].error = "left out";
      prev->second = keep;
      continue;
    }
    made[out] = i;
  }
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const file_job &f) { return f.error == "left out"; }),
              files.end());
  // DST's own folder: a real folder of DST, not a link to another.
  fs::create_directories(dst / ".tarnwick", ec);
  auto own = fs::symlink_status(dst / ".tarnwick", ec);
  if (ec || !fs::is_directory(own) || fs::is_symlink(own)) {
    fprintf(stderr, "tarnwick-site: cannot make %s: %s\n", (dst / ".tarnwick").string().c_str(),
            ec ? ec.message().c_str() : "not a folder of DST's own");
    return 2;
  }
  for (const fs::path &d : dirs) {
    fs::create_directories(dst / d, ec);
    if (ec) {
      fprintf(stderr, "tarnwick-site: cannot make %s: %s\n", (dst / d).string().c_str(),
              ec.message().c_str());
      return 2;
    }
  }
  // The names a split page's parts may not take.
  for (const file_job &f : files) w.claimed.insert(f.out_rel.generic_string());
  for (const fs::path &d : dirs) w.claimed.insert(d.generic_string());
  for (const auto &e : w.old.files) {
    w.old_names.insert(e.first);
    for (const deck_part &p : e.second.parts) w.old_names.insert(p.out_rel.generic_string());
  }
  for (file_job &f : files) f.skipped = up_to_date(w, f);

  // The workers: every core, each with its own converter.
  unsigned jobs = so.jobs ? so.jobs : std::max(1u, std::thread::hardware_concurrency());
  if (jobs > files.size()) jobs = std::max<size_t>(1, files.size());
  std::vector<worker> workers(jobs);
  for (worker &wk : workers) {
    tarnwick_options copt = so.converter;
    copt.message = worker::message;
    copt.message_context = &wk;
    wk.converter = tarnwick_converter_new(&copt);
    if (!wk.converter) {
      if (so.converter.emoji_file)
        fprintf(stderr, "tarnwick-site: cannot read %s: %s\n", so.converter.emoji_file,
                strerror(errno));
      else
        fprintf(stderr, "tarnwick-site: cannot make a converter: %s\n", strerror(errno));
      for (worker &x : workers) tarnwick_converter_free(x.converter);
      return 2;
    }
  }
  std::atomic<size_t> next{0}, done{0};
  std::vector<std::thread> threads;
  for (worker &wk : workers)
    threads.emplace_back([&w, &wk, &files, &next, &done] {
      for (size_t i; (i = next.fetch_add(1)) < files.size();) {
        file_job &f = files[i];
        if (f.kind == kind_page) do_page(w, wk, f);
        else if (f.kind == kind_image) do_image(w, f);
        else do_copy(w, f);
        done.fetch_add(1);
      }
    });
  progress bar{so.progress, isatty(STDERR_FILENO) == 1, files.size()};
  while (done.load() < files.size()) {
    bar.show(done.load(), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (auto &t : threads) t.join();
  bar.show(done.load(), true);
  for (worker &wk : workers) tarnwick_converter_free(wk.converter);

  // What DST holds from earlier runs: a file that failed this time is not
  // served as it was; one whose source is gone is a leftover, removed with
  // --delete.
  std::set<std::string> outputs;
  for (const file_job &f : files) {
    std::string out = f.out_rel.generic_string();
    outputs.insert(out);
    for (const deck_part &p : f.parts) outputs.insert(p.out_rel.generic_string());
    if (f.failed && !f.io_error && w.old.files.count(out)) remove_written(dst, out);
  }
  // The parts of an earlier run's chain that this run's page no longer
  // has (fewer parts, no --split, or no deck): removed, as its deck is
  // replaced.  A chain whose page SRC no longer has goes with its deck.
  for (const auto &e : w.old.files) {
    if (!outputs.count(e.first)) continue;
    for (size_t k = 1; k < e.second.parts.size(); k++) {
      std::string part = e.second.parts[k].out_rel.generic_string();
      if (!outputs.count(part) && remove_written(dst, part)) result->deleted.push_back(part);
    }
  }
  link_checker checker{so, w.src_names, {}, {}};
  manifest now;
  now.options = options_fingerprint(so);
  for (const auto &e : w.old.files) {
    if (outputs.count(e.first) || !removable_name(e.first) || !in_real_folders(dst, e.first) ||
        !exists_no_follow(dst / e.first))
      continue;
    std::vector<std::string> chain;  // the deck's other parts, still in DST
    for (size_t k = 1; k < e.second.parts.size(); k++) {
      std::string part = e.second.parts[k].out_rel.generic_string();
      if (!outputs.count(part) && removable_name(part) && in_real_folders(dst, part) &&
          exists_no_follow(dst / part))
        chain.push_back(part);
    }
    if (so.remove_leftovers) {
      if (remove_written(dst, e.first)) result->deleted.push_back(e.first);
      for (const std::string &part : chain)
        if (remove_written(dst, part)) result->deleted.push_back(part);
      continue;
    }
    result->leftovers.push_back(e.first);
    for (const std::string &part : chain) {
      result->leftovers.push_back(part);
      checker.leftovers[part] = e.second.src;
    }
    checker.leftovers[e.first] = e.second.src;
    now.files[e.first] = e.second;  // still the tool's to remove later
  }
  // Folders SRC no longer has: removed with --delete when nothing is left
  // in them, deepest first.
  std::set<std::string> src_dirs;
  for (const fs::path &d : dirs) src_dirs.insert(d.generic_string());
  for (auto d = w.old.dirs.rbegin(); d != w.old.dirs.rend(); ++d) {
    if (src_dirs.count(*d) || !removable_name(*d) || !in_real_folders(dst, *d)) continue;
    auto st = fs::symlink_status(dst / *d, ec);
    if (!fs::is_directory(st) || fs::is_symlink(st)) continue;
    if (so.remove_leftovers && fs::is_empty(dst / *d, ec) && !ec) {
      if (fs::remove(dst / *d, ec)) result->deleted.push_back(*d + "/");
      continue;
    }
    now.dirs.insert(*d);
  }
  now.dirs.insert(src_dirs.begin(), src_dirs.end());

  // The link check, against DST as it now is, on as many threads as the
  // conversion; each page's links are its own.
  for (const file_job &f : files) checker.by_out[f.out_rel.generic_string()] = &f;
  std::atomic<size_t> next_page{0}, absolute{0};
  threads.clear();
  for (unsigned t = 0; t < jobs; t++)
    threads.emplace_back([&checker, &files, &next_page, &absolute] {
      size_t mine = 0;
      for (size_t i; (i = next_page.fetch_add(1)) < files.size();)
        if (files[i].kind == kind_page && !files[i].failed) checker.check(files[i], &mine);
      absolute.fetch_add(mine);
    });
  for (auto &t : threads) t.join();
  result->absolute_links = absolute.load();

  if (so.previews) {
    std::set<std::string> keep;
    for (const file_job &f : files) {
      if (f.kind != kind_page || f.failed) continue;
      std::string error;
      if (!write_preview_of(so, f, &error)) {
        fprintf(stderr, "tarnwick-site: %s\n", error.c_str());
        return 2;
      }
      keep.insert(preview_name(f.out_rel));
    }
    prune_previews(dst, keep);
  }

  // DST's own files, each written only when it changed.
  for (const file_job &f : files) {
    if (f.failed) continue;
    manifest_entry &e = now.files[f.out_rel.generic_string()];
    e.kind = f.kind;
    e.src = f.rel.generic_string();
    e.bytes = f.out_bytes;
    e.charset = f.charset;
    e.messages = f.messages;
    e.has_image = f.kind == kind_image;
    e.image = f.image;
    e.parts = f.parts;
    e.whole_bytes = f.whole_bytes;
  }
  std::string m = std::string(manifest_magic) + "\noptions\t" + field(now.options) + "\n";
  for (const std::string &d : now.dirs) m += "dir\t" + field(d) + "\n";
  for (const auto &e : now.files) m += manifest_file_record(e.first, e.second);
  std::string error;
  if (!write_if_changed(dst / manifest_name, m, &error) ||
      !write_if_changed(dst / ".htaccess", htaccess_text(so), &error) ||
      !write_if_changed(dst / ".tarnwick/404.hdml", error_deck(404, so), &error) ||
      !write_if_changed(dst / ".tarnwick/403.hdml", error_deck(403, so), &error)) {
    fprintf(stderr, "tarnwick-site: %s\n", error.c_str());
    return 2;
  }
  result->seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return 0;
}

}  // namespace tarnwick_site
