// SPDX-License-Identifier: Apache-2.0
// Where a deck's links lead within a site's folder: the resolution that
// tarnwick-site's link check and the workbench's --images and --twin share,
// the deck's links, and the twin's answer to each (--twin=DST).
#include "preview.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Folds just the ASCII letters A to Z, by hand, so the result does not depend on the locale.
// Hosts, schemes and file extensions are compared after it; the paths themselves keep their case.
std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return s;
}

// The value of a hexadecimal digit in either case, or -1 for another character, which lets the
// caller test both digits of a %XX before using them.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string trimmed(const std::string &v) {
  size_t start = v.find_first_not_of(" \t\r\n");
  // A blank value must leave here: substr throws when it is given npos as its start.
  if (start == std::string::npos) return "";
  return v.substr(start, v.find_last_not_of(" \t\r\n") - start + 1);
}

// Whether the authority of an http(s) URL ("Host:port", maybe with a
// user) is one of the site's own hosts.  A host given without a port
// stands for every port.
bool own_host(std::string authority, const preview_link_rules &rules) {
  // Cut at the last '@', so "user@host:80" is compared as "host:80".
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  authority = lower(authority);
  std::string host = authority.substr(0, authority.find(':'));
  // An entry with a port must equal the whole authority: "h:8080" matches "h:8080" but not "h". An
  // entry "h" matches both. The authority was put in small letters above and the entries are
  // compared as they stand, so they have to be in small letters already, as preview_base_place
  // stores them.
  for (const std::string &h : rules.hosts)
    if (h == authority || (h.find(':') == std::string::npos && h == host)) return true;
  return false;
}

// Looks at the last path part alone, so the dot in "v1.2/readme" is no extension. A name that
// starts with its one dot, such as ".profile", has none either, and "A.TAR.GZ" gives "gz".
std::string extension(const std::string &path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : lower(name.substr(dot + 1));
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined gives false, just as one that does not exist.
bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder part of a relative path, without a slash at its end: "a/b.html" gives "a", and
// "b.html" gives "", which stands for the top.
std::string parent(const std::string &rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? "" : rel.substr(0, slash);
}

// path made absolute and without "." and ".." parts (the file need not
// exist; links in the path are left as they are).
std::string absolute_path(const std::string &path) {
  std::string whole = path;
  if (whole.empty() || whole[0] != '/') {
    char cwd[PATH_MAX];
    // Without a working directory there is nothing to put in front, so the path goes back as it
    // came and may still be relative.
    if (!getcwd(cwd, sizeof cwd)) return path;
    whole = std::string(cwd) + "/" + whole;
  }
  std::vector<std::string> segs;
  for (size_t i = 0; i <= whole.size();) {
    size_t e = whole.find('/', i);
    if (e == std::string::npos) e = whole.size();
    std::string seg = whole.substr(i, e - i);
    i = e + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." at the root stays at the root: "/../a" becomes "/a".
      if (!segs.empty()) segs.pop_back();
      continue;
    }
    segs.push_back(seg);
  }
  std::string out;
  for (const std::string &s : segs) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

// A manifest line's fields, with its \t, \n, \r and \\ escapes undone.
std::vector<std::string> preview_manifest_fields(const std::string &line) {
  // Starts with one empty field, so a line with n tabs gives n + 1 fields and an empty line gives
  // one, not none.
  std::vector<std::string> out(1);
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (c == '\t') {
      out.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      out.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Works on text alone and does not look at the disk. The value is reduced in steps: a URL on one
// of the site's own hosts becomes an absolute path, the query and fragment are dropped, %XX is
// decoded, the sub-path is removed, and the parts are walked with dir as the starting point of a
// relative link. The path returned has no slash at either end and is "" for the top folder.
preview_link_place preview_resolve_link(const std::string &value, const std::string &dir,
                                        const preview_link_rules &rules, std::string *path,
                                        bool *folder, bool *absolute) {
  path->clear();
  *folder = false;
  // Becomes 1 further down for links that start at the root, including full URLs on an own host,
  // since those are rewritten to a path with a leading slash first.
  if (absolute) *absolute = false;
  std::string v = value;
  // Entities a page may write in an attribute.
  for (size_t p; (p = v.find("&amp;")) != std::string::npos;) v.replace(p, 5, "&");
  v = trimmed(v);
  // An absolute URL: the site's own hosts are the site, others are not.
  size_t colon = v.find(':'), slash = v.find_first_of("/?#");
  bool has_scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  if (has_scheme || v.compare(0, 2, "//") == 0) {
    std::string scheme = has_scheme ? lower(v.substr(0, colon)) : "";
    size_t rest = has_scheme ? colon + 1 : 0;
    // Other schemes, and "http:" without "//" after it, lead out of the site. A value starting
    // with "//" has no scheme of its own and goes on to the host check.
    if ((has_scheme && scheme != "http" && scheme != "https") || v.compare(rest, 2, "//") != 0)
      return preview_place_external;
    size_t a = rest + 2, e = v.find_first_of("/?#", a);
    if (e == std::string::npos) e = v.size();
    if (!own_host(v.substr(a, e - a), rules)) return preview_place_external;
    v = e < v.size() && v[e] == '/' ? v.substr(e) : "/" + v.substr(e);
  }
  // The cut comes before the decoding below, so a "%3F" or "%23" remains part of the file's name
  // and does not start a query or a fragment.
  v = v.substr(0, v.find_first_of("?#"));
  // Nothing is left of an empty value, "#top" or "?x=1": these point back at the page they stand
  // in.
  if (v.empty()) return preview_place_self;
  std::string decoded;
  for (size_t i = 0; i < v.size(); i++) {
    // Decoding comes before the split into parts, so "%2e%2e" climbs like ".." and "%2F" separates
    // parts like "/". A '%' without two hexadecimal digits after it is kept as it is.
    if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      decoded += (char)(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else {
      decoded += v[i];
    }
  }
  std::vector<std::string> segs;
  if (decoded[0] == '/') {
    if (absolute) *absolute = true;
    // Under a sub-path, an absolute link must name it.
    const std::string &sp = rules.sub_path;
    // sub_path has a slash at both ends, and "" or "/" means there is none. With "/imode/", the
    // link "/imode/a.html" keeps the last slash of the prefix and becomes "/a.html", and "/imode"
    // becomes "/". "/other.html" is off the sub-path.
    if (sp.size() > 1) {
      if (decoded.compare(0, sp.size(), sp) == 0) decoded = decoded.substr(sp.size() - 1);
      else if (decoded + "/" == sp) decoded = "/";
      else {
        *path = decoded.substr(1);
        // The path handed back here is for messages: "." and ".." are still in it, and *folder
        // stays false.
        return preview_place_off_sub_path;
      }
    }
  } else {
    // A relative link starts from the page's folder: with dir "a/b", the link "../c.html" drops
    // "b" and gives "a/c.html".
    for (size_t i = 0; i <= dir.size();) {
      size_t e = dir.find('/', i);
      if (e == std::string::npos) e = dir.size();
      std::string seg = dir.substr(i, e - i);
      i = e + 1;
      if (!seg.empty() && seg != ".") segs.push_back(seg);
    }
  }
  // Once set, it stays set: "../x/a.html" from the top is reported as above the top even though it
  // goes down again. *path then holds "x/a.html".
  bool above = false;
  size_t i = 0;
  std::string last;
  // The <= lets a slash at the end yield one more, empty part. For "sub/" the last part is
  // therefore "", which marks the link as a folder; for "sub" it is "sub".
  while (i <= decoded.size()) {
    size_t e = decoded.find('/', i);
    if (e == std::string::npos) e = decoded.size();
    std::string seg = decoded.substr(i, e - i);
    last = seg;
    i = e + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (segs.empty()) above = true;
      else segs.pop_back();
      continue;
    }
    segs.push_back(seg);
  }
  *folder = last.empty() || last == "." || last == "..";
  for (size_t k = 0; k < segs.size(); k++) *path += (k ? "/" : "") + segs[k];
  return above ? preview_place_above_top : preview_place_site;
}

void preview_base_place(const std::string &base_url, std::string *dir, preview_link_rules *rules) {
  dir->clear();
  size_t scheme = base_url.find("://");
  if (scheme == std::string::npos) return;
  size_t a = scheme + 3, e = base_url.find_first_of("/?#", a);
  if (e == std::string::npos) e = base_url.size();
  std::string host = lower(base_url.substr(a, e - a));
  host = host.substr(host.rfind('@') == std::string::npos ? 0 : host.rfind('@') + 1);
  if (!host.empty()) rules->hosts.push_back(host);
  std::string path = e < base_url.size() && base_url[e] == '/' ? base_url.substr(e) : "/";
  path = path.substr(0, path.find_first_of("?#"));
  // The page's folder: its path up to the last '/', as the site resolves it.
  std::string p;
  bool f;
  // The path is cut after its last slash, so the page's own name does not end up in the folder. It
  // goes through the same resolution as a link, which also decodes %XX and removes ".." parts.
  if (preview_resolve_link(path.substr(0, path.rfind('/') + 1), "", *rules, &p, &f) == preview_place_site)
    *dir = p;
}

// Keeps the order of the deck and keeps repeats; the callers drop those themselves. DEST and NEXT
// count on whatever tag carries them, SRC on IMG alone.
std::vector<preview_deck_link> preview_deck_links(const std::string &deck) {
  std::vector<preview_deck_link> out;
  preview_each_attribute(deck, [&](const std::string &tag, const std::string &attr, const std::string &value,
                                   bool has_value) {
    if (!has_value) return;
    if (attr == "dest" || attr == "next") out.push_back({value, false});
    else if (attr == "src" && tag == "img") out.push_back({value, true});
  });
  return out;
}

bool preview_is_dynamic(const std::string &path) {
  static const char *const programs[] = {"php", "php3", "php4", "php5", "phtml", "cgi", "pl",
                                         "asp", "aspx", "jsp", "do", "cfm", "py", "rb", "fcgi"};
  std::string ext = extension(path);
  for (const char *p : programs)
    if (ext == p) return true;
  // Slashes are put around the path so that "cgi-bin" matches as a whole part, also at the start:
  // "cgi-bin/vote" is dynamic, "my-cgi-bin/vote" is not.
  return ("/" + path + "/").find("/cgi-bin/") != std::string::npos;
}

std::string preview_file_type_name(const std::string &path) {
  static const struct { const char *ext, *name; } types[] = {
      {"pdf", "a PDF document"},   {"css", "a style sheet"},      {"js", "a script"},
      {"txt", "a text file"},      {"html", "an HTML page"},     {"htm", "an HTML page"},
      {"xhtml", "an XHTML page"},  {"xml", "an XML file"},       {"zip", "a ZIP archive"},
      {"doc", "a Word document"},  {"docx", "a Word document"},  {"xls", "an Excel sheet"},
      {"xlsx", "an Excel sheet"},  {"mid", "a melody (MIDI)"},   {"mld", "a melody (MLD)"},
      {"mp3", "a sound (MP3)"},    {"3gp", "a movie (3GP)"},     {"mp4", "a movie (MP4)"},
      {"swf", "a Flash movie"},    {"jar", "a Java program"},    {"jad", "a Java descriptor"},
      {"bmp", "an image"},         {"gif", "an image"},          {"jpg", "an image"},
      {"jpeg", "an image"},        {"png", "an image"},          {"ico", "an icon"},
      {"wml", "a WML deck"},       {"vcf", "an address card"},   {"ics", "a calendar"},
  };
  std::string ext = extension(path);
  if (ext.empty()) return "a file without a type";
  for (const auto &t : types)
    if (ext == t.ext) return t.name;
  return "a ." + ext + " file";
}

bool preview_page_folder(const std::string &dir, const std::string &page, std::string *folder) {
  std::string top = absolute_path(dir), file = absolute_path(page);
  // The slash at the end keeps a dir of "/site" from matching a page in "/site2". The root already
  // ends in one.
  if (top != "/") top += "/";
  if (file.compare(0, top.size(), top) != 0) return false;
  *folder = parent(file.substr(top.size()));
  return true;
}

void preview_place(const std::string &top, bool twin, const char *file, const std::string &base_url,
                   std::string *page_dir, std::string *page_rel, preview_link_rules *rules) {
  std::string base_dir;
  // Has to run before sub_path is set below: it resolves the URL's path against these rules, and
  // base_dir must be the folder counted from the host's root.
  preview_base_place(base_url, &base_dir, rules);
  *page_dir = base_dir;
  page_rel->clear();
  std::string found;
  bool named = file && strcmp(file, "-") != 0;
  // For a twin, the manifest alone decides where the page belongs. When the page has no file name,
  // or the file is not found in the site, the function ends here with the folder that the base URL
  // gave.
  if (named && twin && preview_twin_page(top, file, page_rel)) found = parent(*page_rel);
  else if (!named || twin || !preview_page_folder(top, file, &found)) return;
  *page_dir = found;
  if (base_url.empty() || base_dir == found) return;
  // The URL's folder and the folder on disk differ by the path the site is served under. With
  // base_dir "imode/news" and found "news", the rest "imode/" gives the sub-path "/imode/"; with
  // found empty, all of base_dir is the sub-path. The test for a slash keeps "oldnews" from
  // passing as "news". When found is not the end of base_dir, sub_path is left as it was.
  if (found.empty()) rules->sub_path = "/" + base_dir + "/";
  else if (base_dir.size() > found.size() && base_dir.compare(base_dir.size() - found.size(), found.size(), found) == 0 &&
           base_dir[base_dir.size() - found.size() - 1] == '/')
    rules->sub_path = "/" + base_dir.substr(0, base_dir.size() - found.size());
}

// The page may lie in another copy of the source folder, so it is matched by the end of its
// absolute path and not by its place on disk. *page_rel is written on success alone.
bool preview_twin_page(const std::string &dst, const std::string &page, std::string *page_rel) {
  std::ifstream in(dst + "/.tarnwick/tarnwick-manifest", std::ios::binary);
  std::string line;
  // The first line must be exactly this one; a manifest in another form, or none, means that no
  // page is found.
  if (!std::getline(in, line) || line != "tarnwick-site manifest 1") return false;
  std::string file = absolute_path(page), best;
  bool found = false;
  while (std::getline(in, line)) {
    std::vector<std::string> f = preview_manifest_fields(line);
    if (f.size() != 6 || f[0] != "file" || f[1] != "page") continue;
    const std::string &src = f[2];
    // The page of the site whose SRC path is the file's path's end, the
    // longest one when several are.
    if (file.size() > src.size() && file.compare(file.size() - src.size(), src.size(), src) == 0 &&
        file[file.size() - src.size() - 1] == '/' && (!found || src.size() > best.size())) {
      best = src;
      found = true;
    }
  }
  if (found) *page_rel = best;
  return found;
}

void preview_twin_answer(const std::string &dst, const std::string &path, bool folder, bool image,
                         preview_twin_link *t) {
  std::string p = path.empty() ? dst : dst + "/" + path;
  std::string shown = path.empty() ? "the top folder" : path;
  // Asks the disk, whether or not the link ended in a slash, so a link to "news" that is a folder
  // is answered by its index deck.
  if (is_dir(p)) {
    if (image) {
      t->what = "not-an-image";
      t->why = shown + " is a folder, not an image";
      return;
    }
    for (const char *index : {"index.hdml", "index.hdm"})
      if (is_file(p + "/" + index)) {
        t->what = "deck";
        return;
      }
    t->what = "folder-without-index";
    t->why = shown + " is a folder without an index deck (index.hdml or index.hdm): the server "
             "answers 403 Forbidden";
    return;
  }
  // A link written as a folder, such as "a.hdml/", does not match the file "a.hdml" and goes on to
  // "missing".
  if (is_file(p) && !folder) {
    std::string ext = extension(path);
    bool image_name = ext == "bmp" || ext == "gif" || ext == "jpg" || ext == "jpeg" || ext == "png";
    if (image) {
      // Stays zero when the name is not an image's or the file has fewer than two bytes, so
      // neither can pass for a BMP. The content decides, not the extension: a ".gif" that starts
      // with "BM" counts as an image.
      char magic[2] = {0, 0};
      if (image_name) {
        std::ifstream in(p, std::ios::binary);
        in.read(magic, 2);
      }
      if (magic[0] == 'B' && magic[1] == 'M') {
        t->what = "image";
      } else {
        t->what = "not-an-image";
        t->why = image_name ? path + " is not a BMP: a handset cannot show it"
                            : path + " is " + preview_file_type_name(path) + ", not an image";
      }
      return;
    }
    if (ext == "hdml" || ext == "hdm") {
      t->what = "deck";
      return;
    }
    t->what = "file-a-handset-cannot-show";
    if (image_name)
      t->why = path + " is an image: a handset shows images only inside a deck, not as a link's target";
    else if (ext == "html" || ext == "htm")
      t->why = path + " is an HTML page that was copied, not converted (only names ending in .html "
               "or .htm in small letters are): a handset cannot show it";
    else
      t->why = path + " is " + preview_file_type_name(path) + ": a handset cannot show it";
    return;
  }
  t->what = "missing";
  t->why = "the twin has no " + (path.empty() ? std::string("/") : path) +
           ": the server answers 404 (tarnwick-site makes it when SRC has its page, image or file)";
}

namespace {

// A link of the deck as the twin serves it; false for a link within the
// page itself.
bool twin_link(const std::string &value, bool image, const std::string &dst, const std::string &page_dir,
               const preview_link_rules &rules, preview_twin_link *t) {
  std::string path;
  bool folder;
  t->link = value;
  t->image = image;
  preview_link_place place = preview_resolve_link(value, page_dir, rules, &path, &folder);
  // t already holds the link here but no answer, so the caller must drop it.
  if (place == preview_place_self) return false;
  if (place == preview_place_external) {
    // No reason is stored for this one; preview_twin_images puts in its own text.
    t->what = "external";
  } else if (place == preview_place_above_top) {
    t->what = "above-the-top";
    t->why = value + " climbs above the site's top folder";
  } else if (place == preview_place_off_sub_path) {
    t->what = "outside-the-sub-path";
    t->why = value + " is an absolute link outside " + rules.sub_path +
             ", the path the twin is served under: a handset leaves the twin";
  } else if (preview_is_dynamic(path)) {
    // Tested before the disk is looked at, so a path that looks like a program gets this answer
    // even when the twin holds a file of that name.
    t->what = "dynamic";
    t->why = path + " is a program of the origin: " +
             (image ? std::string("it answers with its own image (GIF, JPEG or PNG), which a handset "
                                  "cannot show, unless it answers with a BMP")
                    : std::string("it answers with its i-mode HTML, which a handset cannot show, "
                                  "unless it answers HDML handsets with decks"));
  } else {
    preview_twin_answer(dst, path, folder, image, t);
  }
  return true;
}

}  // namespace

std::vector<preview_twin_link> preview_twin_links(const std::string &deck, const std::string &dst,
                                                  const std::string &page_dir, const preview_link_rules &rules) {
  std::vector<preview_twin_link> out;
  std::set<std::pair<std::string, bool>> seen;
  for (const preview_deck_link &l : preview_deck_links(deck)) {
    // The key includes the kind, so a URL used both as a link's target and as an image's source is
    // answered once for each use.
    if (!seen.insert({l.value, l.image}).second) continue;
    preview_twin_link t;
    if (twin_link(l.value, l.image, dst, page_dir, rules, &t)) out.push_back(t);
  }
  return out;
}

std::vector<preview_image> preview_twin_images(const std::string &deck, const std::string &dst,
                                               const std::string &page_dir, const preview_link_rules &rules) {
  std::vector<preview_image> out;
  std::set<std::string> seen;
  for (const preview_deck_link &l : preview_deck_links(deck)) {
    if (!l.image || !seen.insert(l.value).second) continue;
    preview_image img;
    img.src = l.value;
    std::string path;
    bool folder;
    preview_link_place place = preview_resolve_link(l.value, page_dir, rules, &path, &folder);
    std::string data;
    // Reads the file wherever the link resolves inside the twin, without asking preview_is_dynamic
    // first: a BMP that is there is shown whatever its name.
    if (place == preview_place_site && !folder && is_file(dst + "/" + path)) {
      std::ifstream in(dst + "/" + path, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      data = ss.str();
    }
    // Also false for empty data, so a link that did not resolve and a file that is no BMP both go
    // on to the search for a reason.
    if (data.compare(0, 2, "BM") == 0) {
      img.bmp = data;
      img.note = path + " in the twin";
    } else {
      preview_twin_link t;
      if (twin_link(l.value, true, dst, page_dir, rules, &t))
        img.note = t.what == "external" ? "on another host: not in the twin" : t.why;
      // Reached, for example, by a SRC such as "#x" that points at the page itself: twin_link
      // returns false and gives no reason.
      if (img.note.empty()) img.note = "the twin serves no BMP for it";
    }
    out.push_back(img);
  }
  return out;
}
