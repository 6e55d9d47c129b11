// SPDX-License-Identifier: Apache-2.0
#include "site.h"

#include <stdio.h>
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

// --- Links -----------------------------------------------------------------

static int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The site-relative path a link names, or "" for a link out of the site or
// to the page itself.
static std::string resolve(std::string v, const fs::path &dir) {
  // Entities a page may write in an attribute.
  for (size_t p; (p = v.find("&amp;")) != std::string::npos;) v.replace(p, 5, "&");
  size_t start = v.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  v = v.substr(start, v.find_last_not_of(" \t\r\n") - start + 1);
  if (v.compare(0, 2, "//") == 0) return "";
  size_t colon = v.find(':'), slash = v.find_first_of("/?#");
  // A colon ahead of the first /, ? or # ends a scheme, as in mailto:x; in a/b:c or p?t=1:2 it
  // comes later and the link stays local.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return "";
  // Cut before decoding, so that an escaped %3F or %23 stays part of the file name. A bare #top
  // becomes empty here and is dropped.
  v = v.substr(0, v.find_first_of("?#"));
  if (v.empty()) return "";
  std::string decoded;
  for (size_t i = 0; i < v.size(); i++) {
    // Both digits must be there and be hex: %20 gives 2 * 16 + 0 = 32, a space, while a stray % is
    // copied as it is.
    if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      decoded += (char)(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else {
      decoded += v[i];
    }
  }
  // A leading slash means the site's top. It is taken off because joining dir with an absolute
  // path would discard dir and leave the path absolute.
  fs::path p = decoded[0] == '/' ? fs::path(decoded.substr(1)) : dir / decoded;
  std::string s = p.lexically_normal().generic_string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();  // a folder
  if (s.empty() || s == ".") return ".";
  return s;
}

// One forward scan, without building a tree: i moves over a tag's name and attributes, and the
// wanted values go through resolve(). Links come in the order of the markup with repeats kept; the
// callers drop repeats themselves.
std::vector<std::string> local_links(const std::string &m, const fs::path &dir, bool deck) {
  std::vector<std::string> out;
  size_t i = 0, n = m.size();
  while ((i = m.find('<', i)) != std::string::npos) {
    i++;
    if (i < n && (m[i] == '!' || m[i] == '/' || m[i] == '?')) {
      // Links inside a comment do not count. A comment that is not closed takes the rest of the
      // text, and the next find() from n ends the scan.
      if (m.compare(i, 3, "!--") == 0) {
        size_t end = m.find("-->", i);
        i = end == std::string::npos ? n : end + 3;
      }
      continue;
    }
    size_t name_start = i;
    while (i < n && isalnum((unsigned char)m[i])) i++;
    std::string tag = lower(m.substr(name_start, i - name_start));
    if (tag.empty()) continue;
    // Attributes up to the tag's end.
    while (i < n && m[i] != '>') {
      while (i < n && isspace((unsigned char)m[i])) i++;
      size_t a = i;
      while (i < n && m[i] != '=' && m[i] != '>' && !isspace((unsigned char)m[i])) i++;
      std::string attr = lower(m.substr(a, i - a));
      while (i < n && isspace((unsigned char)m[i])) i++;
      if (i >= n || m[i] != '=') {
        if (i == a) i++;
        continue;
      }
      i++;
      while (i < n && isspace((unsigned char)m[i])) i++;
      std::string value;
      if (i < n && (m[i] == '"' || m[i] == '\'')) {
        char q = m[i++];
        size_t end = m.find(q, i);
        // A quoted value ends at the same kind of quote, so it may hold > or the other quote;
        // without a closing one it runs to the end of the text.
        if (end == std::string::npos) end = n;
        value = m.substr(i, end - i);
        i = end < n ? end + 1 : n;
      } else {
        size_t v = i;
        while (i < n && m[i] != '>' && !isspace((unsigned char)m[i])) i++;
        value = m.substr(v, i - v);
      }
      // In a deck dest counts on every tag, since ACTION carries links as well as A; in a page
      // href counts on A alone, so a LINK's style sheet is not listed.
      bool wanted = deck ? (attr == "dest" || (attr == "src" && tag == "img"))
                         : ((attr == "href" && tag == "a") || (attr == "src" && tag == "img"));
      if (!wanted) continue;
      std::string r = resolve(value, dir);
      if (!r.empty()) out.push_back(r);
    }
  }
  return out;
}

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

// What one worker thread holds: its own converter, whose messages go to the
// page being converted.
struct worker {
  tarnwick_converter *converter = nullptr;
  file_job *current = nullptr;
  // Static, so that its address can serve as the converter's plain callback; context is the worker
  // set as message_context. With no current file the line is dropped.
  static void message(void *context, const char *line) {
    worker *w = (worker *)context;
    if (w->current) w->current->messages.push_back(line);
  }
};

struct site_work {
  const site_options &o;
  // Stored with / separators, as resolve() returns them, so that a link can be looked up directly.
  std::set<std::string> src_names, dst_names;  // files and folders, site-relative
  std::vector<file_job> &files;
};

static bool up_to_date(const site_options &o, const file_job &f) {
  if (o.force) return false;
  std::error_code e1, e2;
  auto out = fs::last_write_time(o.dst / f.out_rel, e1);
  auto in = fs::last_write_time(o.src / f.rel, e2);
  // The output must be strictly newer: with equal times the file is made again. A missing output
  // sets e1 and so counts as out of date. Options are not compared; force makes every file anew.
  return !e1 && !e2 && out > in;
}

// Checks a deck's links against the files DST gets; those whose page link
// was already missing in SRC are not named twice.
static void check_deck_links(const site_work &w, file_job &f, const std::string &deck) {
  std::set<std::string> missing(f.missing.begin(), f.missing.end());
  for (const std::string &l : local_links(deck, f.rel.parent_path(), true)) {
    if (l == "." || w.dst_names.count(l)) continue;
    // The page's own name for it, before the converter's rules.
    std::string back = l;
    if (ends_with(back, ".hdml")) back = back.substr(0, back.size() - 5) + ".html";
    else if (ends_with(back, ".hdm")) back = back.substr(0, back.size() - 4) + ".htm";
    else if (ends_with(back, ".bmp")) back = back.substr(0, back.size() - 4) + ".gif";
    // If the page links to a.html and SRC lacks it, the deck's a.hdml maps back to a.html, which
    // is in missing. The plain l covers names the converter leaves alone, such as x.png.
    if (missing.count(back) || missing.count(l)) continue;
    if (std::find(f.not_made.begin(), f.not_made.end(), l) == f.not_made.end())
      f.not_made.push_back(l);
  }
}

// A skipped page is still read, and so is its deck, to fill the link lists on a repeated run too.
// The converter is not called for it, so its messages stay empty.
static void do_page(const site_work &w, worker &wk, file_job &f) {
  const site_options &o = w.o;
  std::string page;
  if (!read_whole(o.src / f.rel, &page, &f.error)) {
    f.failed = f.io_error = true;
    return;
  }
  for (const std::string &l : local_links(page, f.rel.parent_path(), false))
    if (l != "." && !w.src_names.count(l) &&
        std::find(f.missing.begin(), f.missing.end(), l) == f.missing.end())
      f.missing.push_back(l);
  if (f.skipped) {
    std::string deck;
    if (read_whole(o.dst / f.out_rel, &deck, &f.error)) {
      f.out_bytes = deck.size();
      check_deck_links(w, f, deck);
    }
    return;
  }
  // The page's charset: one for all, or each page's <meta>.
  std::string name = o.charset == "auto" ? charset_from_meta(page.data(), page.size()) : o.charset;
  if (!name.empty()) {
    charset_kind k = charset_lookup(name);
    if (k == charset_unknown) {
      f.messages.push_back("unknown charset " + name + ": read as Shift_JIS");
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
  // Set just for this call: worker::message adds its lines to f, and clearing it afterwards keeps
  // a late line from landing on the wrong file.
  wk.current = &f;
  int rc = tarnwick_convert(wk.converter, page.data(), page.size(), &deck, &len);
  wk.current = nullptr;
  if (rc != 0) {
    f.failed = true;
    f.error = rc == 2 ? "out of memory" : "no deck";
    tarnwick_free_deck(deck);
    return;
  }
  f.out_bytes = len;
  std::string d(deck, len);
  tarnwick_free_deck(deck);
  check_deck_links(w, f, d);
  if (!write_whole(o.dst / f.out_rel, d.data(), d.size(), &f.error)) f.failed = f.io_error = true;
}

static void do_image(const site_work &w, file_job &f) {
  const site_options &o = w.o;
  if (f.skipped) {
    std::error_code ec;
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
    // No stale BMP of an earlier run stays behind.
    std::error_code ec;
    fs::remove(o.dst / f.out_rel, ec);
    return;
  }
  f.out_bytes = len;
  if (!write_whole(o.dst / f.out_rel, (const char *)bmp, len, &f.error)) f.failed = f.io_error = true;
  tarnwick_image_free(bmp);
}

static void do_copy(const site_work &w, file_job &f) {
  if (f.skipped) return;
  std::error_code ec;
  fs::copy_file(w.o.src / f.rel, w.o.dst / f.out_rel, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    f.failed = f.io_error = true;
    f.error = "cannot copy " + (w.o.src / f.rel).string() + ": " + ec.message();
    return;
  }
  f.out_bytes = (size_t)fs::file_size(w.o.dst / f.out_rel, ec);
}

// The progress: a bar on a terminal, else a line at every tenth.
struct progress {
  bool on, tty;
  size_t total;
  size_t last_tenth = 0;
  void show(size_t done, bool final) {
    // Both branches divide by total, so zero leaves here. With 5 of 20 files done the bar has 5 *
    // 40 / 20 = 10 marks and 30 blanks; without a terminal a line appears when done * 10 / total
    // passes the last tenth shown.
    if (!on || total == 0) return;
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

// Checks the folders, lists SRC, settles names, makes the folders, runs the workers and writes
// .htaccess, in that order. A file that fails is noted in its file_job and does not change the
// return value.
int convert_site(const site_options &o, site_result *result) {
  auto started = std::chrono::steady_clock::now();
  std::error_code ec;
  if (!fs::is_directory(o.src, ec)) {
    fprintf(stderr, "tarnwick-site: %s is not a folder\n", o.src.string().c_str());
    return 2;
  }
  fs::path src = fs::canonical(o.src, ec);
  // DST need not exist yet, so weakly_canonical() resolves the part that does. Both paths are
  // resolved so that inside() compares places and not spellings.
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
  // w refers to so and files: both must outlive the threads, and files must keep its size while
  // they run.
  site_work w{so, {}, {}, files};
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
    if (out == ".htaccess" || out == "tarnwick-report.html") {
      result->notes.push_back(files[i].rel.generic_string() + " is not copied: DST's own " + out +
                              " takes its place");
      files[i].kind = kind_copy;
      files[i].skipped = true;
      files[i].error = "left out";
      continue;
    }
    auto prev = made.find(out);
    if (prev != made.end()) {
      // logo.bmp and logo.gif both give logo.bmp; the .gif is an image, so it stays and the plain
      // copy is dropped.
      size_t keep = files[i].kind == kind_copy ? prev->second : i;
      size_t drop = keep == i ? prev->second : i;
      result->notes.push_back(files[drop].rel.generic_string() + " is not copied: " +
                              files[keep].rel.generic_string() + " becomes " + out);
      files[drop].kind = kind_copy;
      files[drop].skipped = true;
      files[drop].error = "left out";
      prev->second = keep;
      continue;
    }
    made[out] = i;
  }
  // Dropped files are marked in the loop and erased here, because made holds indexes that erasing
  // would shift. The text "left out" is the mark, so it must match the strings set above.
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const file_job &f) { return f.error == "left out"; }),
              files.end());
  // Complete before any conversion starts, so a deck's link is judged by what the run will make,
  // not by what has been written so far.
  for (const file_job &f : files) w.dst_names.insert(f.out_rel.generic_string());
  for (const fs::path &d : dirs) {
    w.dst_names.insert(d.generic_string());
    fs::create_directories(dst / d, ec);
    if (ec) {
      fprintf(stderr, "tarnwick-site: cannot make %s: %s\n", (dst / d).string().c_str(),
              ec.message().c_str());
      return 2;
    }
  }
  for (file_job &f : files) f.skipped = up_to_date(so, f);

  // The workers: every core, each with its own converter.
  unsigned jobs = so.jobs ? so.jobs : std::max(1u, std::thread::hardware_concurrency());
  if (jobs > files.size()) jobs = std::max<size_t>(1, files.size());
  std::vector<worker> workers(jobs);
  for (worker &wk : workers) {
    tarnwick_options copt = so.converter;
    copt.message = worker::message;
    // Points into workers, so that vector must not grow or move from here on.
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
      // fetch_add() returns the old value, so an index goes to one thread: with 3 files, 0, 1 and
      // 2 are work and 3 or more ends the loop. Two threads therefore do not write the same
      // file_job.
      for (size_t i; (i = next.fetch_add(1)) < files.size();) {
        file_job &f = files[i];
        if (f.kind == kind_page) do_page(w, wk, f);
        else if (f.kind == kind_image) do_image(w, f);
        else do_copy(w, f);
        // Counts failed and skipped files as well; the waiting loop below would not end otherwise.
        done.fetch_add(1);
      }
    });
  progress bar{so.progress, isatty(STDERR_FILENO) == 1, files.size()};
  while (done.load() < files.size()) {
    bar.show(done.load(), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // done can reach its total just before the threads have ended, so they are joined before their
  // converters are freed.
  for (auto &t : threads) t.join();
  bar.show(done.load(), true);
  for (worker &wk : workers) tarnwick_converter_free(wk.converter);

  // DST's own files.
  std::string error;
  if (!write_whole(dst / ".htaccess", htaccess_text, strlen(htaccess_text), &error)) {
    fprintf(stderr, "tarnwick-site: %s\n", error.c_str());
    return 2;
  }
  result->seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return 0;
}

}  // namespace tarnwick_site
