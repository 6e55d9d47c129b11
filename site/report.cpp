// SPDX-License-Identifier: Apache-2.0
// The report of a site's conversion (HTML and JSON) and the server
// configuration written beside the twin.
#include <stdio.h>

#include <string>

#include "site.h"

namespace tarnwick_site {

// Holds two server configurations as fixed text and renders a finished conversion as one HTML or
// one JSON string. Both renderers only read the options and the result and return the text, so
// writing it out is left to the caller. They walk the same list of file jobs and let the failed
// flag decide first, then skipped, whether a row shows an error, an output name or an "up to date"
// mark. Text that comes from paths, messages and links passes through html or json on its way in,
// and any new field of that sort must do the same.
const char htaccess_text[] =
    "# Written by tarnwick-site: the HDML twin of a site.  Decks are HDML in\n"
    "# Shift_JIS; every image is a BMP, also those that keep a .gif, .jpg,\n"
    "# .jpeg or .png name (the decks' links to them are those of the pages).\n"
    "AddType text/x-hdml .hdml .hdm\n"
    "AddCharset Shift_JIS .hdml .hdm\n"
    "AddType image/bmp .bmp .gif .jpg .jpeg .png\n"
    "DirectoryIndex index.hdml index.hdm\n";

// The empty types blocks matter: they drop the inherited extension map inside the location, so
// default_type applies even to a name like a.gif, which would otherwise go out as image/gif. In
// the patterns ~* ignores case, "hdml?" matches both hdm and hdml, and "jpe?g" both jpg and jpeg.
const char nginx_text[] =
    "# The HDML twin written by tarnwick-site: include this file in the\n"
    "# server { } (or location { }) whose root is the twin's folder (DST).\n"
    "# Decks are HDML in Shift_JIS; every image is a BMP, also those that keep\n"
    "# a .gif, .jpg, .jpeg or .png name (the decks' links to them are those of\n"
    "# the pages).\n"
    "index index.hdml index.hdm;\n"
    "location ~* \\.hdml?$ {\n"
    "    types { }\n"
    "    default_type \"text/x-hdml; charset=Shift_JIS\";\n"
    "}\n"
    "location ~* \\.(bmp|gif|jpe?g|png)$ {\n"
    "    types { }\n"
    "    default_type image/bmp;\n"
    "}\n";

namespace {

// Escapes in a single pass, so the ampersands it adds are not escaped again; text that is already
// escaped is, and "&lt;" becomes "&amp;lt;". Working byte by byte does not harm UTF-8, whose
// multibyte sequences contain no ASCII bytes.
std::string html(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Returns the value with its quotes, ready to stand after a key. Bytes from 0x80 up pass
// unchanged, so the result is valid UTF-8 only if the input is.
std::string json(const std::string &s) {
  std::string out = "\"";
  // The unsigned type is needed: where char is signed, bytes from 0x80 up would be negative, fall
  // under the 0x20 test and be escaped as control characters.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char b[8];
      snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

// The separator goes before each element but the first, and an empty vector gives "[]".
std::string json_list(const std::vector<std::string> &v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); i++) out += (i ? ", " : "") + json(v[i]);
  return out + "]";
}

}  // namespace

// Goes through the files once for the totals, because the summary stands above the tables, and
// then once per table, which groups the rows by kind while keeping the order of r.files.
std::string report_html(const site_options &o, const site_result &r) {
  size_t pages = 0, over = 0, failed = 0, images = 0, image_problems = 0, broken = 0;
  for (const file_job &f : r.files) {
    if (f.kind == kind_page) {
      pages++;
      // Each failed page counts here, whereas main leaves those with an I/O error out of its own
      // figure, so the two totals can differ.
      if (f.failed) failed++;
      else if (f.out_bytes > o.max_deck) over++;
      broken += f.missing.size() + f.not_made.size();
    } else if (f.kind == kind_image) {
      images++;
      // An image that is both failed and scaled counts once.
      if (f.failed || f.image.scaled_to_fit) image_problems++;
    }
  }
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>tarnwick-site report</title>\n<style>\n"
      "body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
      "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}"
      ".bad{background:#fdd}.warn{background:#ffd}\n</style>\n</head>\n<body>\n"
      "<h1>tarnwick-site report</h1>\n";
  h += "<p>" + html(o.src.string()) + " &rarr; " + html(o.dst.string()) + "</p>\n";
  h += "<p>" + std::to_string(pages) + " pages (" + std::to_string(over) + " over " +
       std::to_string(o.max_deck) + " bytes, " + std::to_string(failed) + " without a deck), " +
       std::to_string(images) + " images (" + std::to_string(image_problems) +
       " scaled to fit or failed), " + std::to_string(broken) + " broken links.</p>\n";
  if (!r.notes.empty()) {
    h += "<h2>Notes</h2>\n<ul>\n";
    for (const std::string &n : r.notes) h += "<li>" + html(n) + "</li>\n";
    h += "</ul>\n";
  }
  h += "<h2>Pages</h2>\n<table>\n<tr><th>page</th><th>deck</th><th>bytes</th><th>messages</th>"
       "<th>links to files that SRC does not have</th>"
       "<th>deck links to files that DST does not have</th></tr>\n";
  for (const file_job &f : r.files) {
    if (f.kind != kind_page) continue;
    // Failure takes precedence over the warning colour. A deck at exactly max_deck is not marked;
    // one byte more is, and so is a single entry in either link list.
    const char *cls = f.failed ? " class=\"bad\""
                      : f.out_bytes > o.max_deck || !f.missing.empty() || !f.not_made.empty()
                          ? " class=\"warn\""
                          : "";
    // The std::string is needed, since two char pointers cannot be added.
    h += std::string("<tr") + cls + "><td>" + html(f.rel.generic_string()) + "</td><td>";
    if (f.failed) h += "none: " + html(f.error);
    else h += html(f.out_rel.generic_string()) + (f.skipped ? " (up to date)" : "");
    h += "</td><td>";
    // A failed page leaves the cell empty instead of showing a size.
    if (!f.failed)
      h += std::to_string(f.out_bytes) + (f.out_bytes > o.max_deck ? " (over " +
                                          std::to_string(o.max_deck) + ")" : "");
    h += "</td><td>";
    if (!f.charset.empty()) h += "read as " + html(f.charset) + "<br>";
    for (const std::string &m : f.messages) h += html(m) + "<br>";
    h += "</td><td>";
    for (const std::string &m : f.missing) h += html(m) + "<br>";
    h += "</td><td>";
    for (const std::string &m : f.not_made) h += html(m) + "<br>";
    h += "</td></tr>\n";
  }
  h += "</table>\n<h2>Images</h2>\n<table>\n<tr><th>image</th><th>BMP</th><th>size</th>"
       "<th>bytes</th><th>what happened</th></tr>\n";
  for (const file_job &f : r.files) {
    if (f.kind != kind_image) continue;
    const char *cls = f.failed ? " class=\"bad\"" : f.image.scaled_to_fit ? " class=\"warn\"" : "";
    h += std::string("<tr") + cls + "><td>" + html(f.rel.generic_string()) + "</td><td>";
    if (f.failed) h += "none";
    else h += html(f.out_rel.generic_string()) + (f.skipped ? " (up to date)" : "");
    h += "</td><td>";
    // A skipped image keeps its byte count but shows no dimensions. For a converted one the cell
    // reads, for example, 192x64 → 96x32.
    if (!f.failed && !f.skipped)
      h += std::to_string(f.image.source_width) + "x" + std::to_string(f.image.source_height) +
           " &rarr; " + std::to_string(f.image.width) + "x" + std::to_string(f.image.height);
    // The explicit std::string() gives both branches of the conditional the same type.
    h += "</td><td>" + (f.failed ? std::string() : std::to_string(f.out_bytes)) + "</td><td>" +
         html(f.failed ? f.error : f.image.message) + "</td></tr>\n";
  }
  h += "</table>\n<h2>Other files</h2>\n<ul>\n";
  for (const file_job &f : r.files)
    if (f.kind == kind_copy)
      h += "<li>" + html(f.rel.generic_string()) +
           (f.failed ? ": " + html(f.error) : std::string(f.skipped ? " (up to date)" : "")) +
           "</li>\n";
  h += "</ul>\n</body>\n</html>\n";
  return h;
}

// Entries of all kinds share one "files" array in the order of r.files. The keys up to "error" are
// in every entry; those after it depend on the kind, so a reader should look at "kind" first.
std::string report_json(const site_options &o, const site_result &r) {
  std::string j = "{\n  \"src\": " + json(o.src.string()) + ",\n  \"dst\": " +
                  json(o.dst.string()) + ",\n  \"max_deck\": " + std::to_string(o.max_deck) +
                  ",\n  \"max_image_bytes\": " + std::to_string(o.image.max_bytes) +
                  ",\n  \"notes\": " + json_list(r.notes) + ",\n  \"files\": [";
  bool first = true;
  for (const file_job &f : r.files) {
    // The comma is written before an entry, not after it, so the last one leaves no trailing
    // comma, which JSON forbids.
    j += first ? "\n" : ",\n";
    first = false;
    const char *kind = f.kind == kind_page ? "page" : f.kind == kind_image ? "image" : "copy";
    j += "    {\"src\": " + json(f.rel.generic_string()) + ", \"kind\": \"" + kind + "\"";
    // For a failed file "dst" is null and "bytes" 0, and "error" holds the text; otherwise "error"
    // is null.
    j += ", \"dst\": " + (f.failed ? std::string("null") : json(f.out_rel.generic_string()));
    j += ", \"bytes\": " + std::to_string(f.failed ? 0 : f.out_bytes);
    j += std::string(", \"up_to_date\": ") + (f.skipped ? "true" : "false");
    j += ", \"error\": " + (f.failed ? json(f.error) : std::string("null"));
    if (f.kind == kind_page) {
      // A failed page gives false here, so it has to be found through "error".
      j += std::string(", \"over_limit\": ") +
           (!f.failed && f.out_bytes > o.max_deck ? "true" : "false");
      j += ", \"charset\": " + (f.charset.empty() ? std::string("null") : json(f.charset));
      j += ", \"messages\": " + json_list(f.messages);
      j += ", \"missing_in_src\": " + json_list(f.missing);
      j += ", \"missing_in_dst\": " + json_list(f.not_made);
    } else if (f.kind == kind_image && !f.skipped) {
      // These keys are absent, not null, for a skipped image, as the HTML table leaves its size
      // cell blank. Both pairs are width first, then height.
      j += ", \"source_size\": [" + std::to_string(f.image.source_width) + ", " +
           std::to_string(f.image.source_height) + "], \"size\": [" +
           std::to_string(f.image.width) + ", " + std::to_string(f.image.height) + "]";
      j += std::string(", \"scaled_to_fit\": ") + (f.image.scaled_to_fit ? "true" : "false");
      j += ", \"message\": " + json(f.image.message);
    }
    j += "}";
  }
  // With no files this closes an array that holds only white space, which is still valid JSON.
  j += "\n  ]\n}\n";
  return j;
}

}  // namespace tarnwick_site
