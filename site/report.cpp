// SPDX-License-Identifier: Apache-2.0
// The report of a site's conversion (HTML and JSON) and the server
// configuration written beside the twin.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "site.h"

namespace tarnwick_site {

// The handset's answers to a missing deck and a refused one, in Shift_JIS.
std::string error_deck(int status, const site_options &o) {
  // Any status other than 404 gets the 403 text. The hex escapes hold Shift_JIS bytes, and a hex
  // escape takes in all hex digits that follow it, so plain text that starts with a digit or a
  // letter from A to F must begin a new string literal.
  std::string text = status == 404
      ? "\x83\x79\x81\x5B\x83\x57\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"
        "<BR>Not found (404)"
      : "\x82\xB1\x82\xCC\x83\x79\x81\x5B\x83\x57\x82\xCD\x8C\xA9\x82\xE7\x82\xEA\x82\xDC\x82\xB9"
        "\x82\xF1<BR>Forbidden (403)";
  // TTL=0 keeps the handset from holding on to the error, so a page that appears later is seen at
  // the next try. The link leads to sub_path, the twin's own top: "/" on a host of its own, "/i/"
  // when served under that path. The text must stay in Shift_JIS, the charset the server rules
  // announce for decks.
  return "<HDML version=3.0 TTL=0>\n<DISPLAY>\n"
         "<ACTION TYPE=ACCEPT TASK=PREV LABEL=\x96\xDF\x82\xE9>\n" + text +
         "<BR>\n<A TASK=GO DEST=\"" + o.links.sub_path + "\">\x83\x67\x83\x62\x83\x76\x82\xD6</A>\n"
         "</DISPLAY>\n</HDML>\n";
}

// The names of programs (as is_dynamic knows them), which the origin runs.
static const char programs_regex[] = "\\.(php[345]?|phtml|cgi|pl|aspx?|jsp|do|cfm|py|rb|fcgi)$";

// Text of the .htaccess in the twin's folder, on which both forms of apache_text rely for types,
// index decks, error decks and refusals. A kind of directive added here may need another word in
// the AllowOverride lines there, or Apache will not accept it.
std::string htaccess_text(const site_options &o) {
  // ErrorDocument takes a URL path counted from the top of the host, not from this folder, so the
  // sub-path has to be part of it: "/i/" gives /i/.tarnwick/404.hdml.
  const std::string &sub = o.links.sub_path;
  return "# Written by tarnwick-site: the HDML twin of a site.  Decks are HDML in\n"
         "# Shift_JIS; every image is a BMP, also those that keep a .gif, .jpg,\n"
         "# .jpeg or .png name (the decks' links to them are those of the pages).\n"
         "AddType text/x-hdml .hdml .hdm\n"
         "AddCharset Shift_JIS .hdml .hdm\n"
         "AddType image/bmp .bmp .gif .jpg .jpeg .png\n"
         "DirectoryIndex index.hdml index.hdm\n"
         "# A handset gets a deck for a missing or refused page; the report and\n"
         "# the manifest are for the site's author only.\n"
         "ErrorDocument 404 " + sub + ".tarnwick/404.hdml\n"
         "ErrorDocument 403 " + sub + ".tarnwick/403.hdml\n"
         "<FilesMatch \"^(\\.ht.*|tarnwick-report\\.html|tarnwick-manifest)$\">\n"
         "    Require all denied\n"
         "</FilesMatch>\n"
         "# Programs copied from SRC are the origin's: the twin neither runs nor shows them.\n"
         "<FilesMatch \"" + std::string(programs_regex) + "\">\n"
         "    Require all denied\n"
         "</FilesMatch>\n";
}


// Gives one of three texts: locations under a sub-path, a host of the twin's own, or rules beside
// the original site. sub_path matters only when beside is false, and the form for a whole host
// does not use dst; main adds the root line to that one.
std::string nginx_text(bool beside, const std::string &dst, const std::string &sub_path) {
  if (!beside && sub_path.size() > 1) {
    // Under a sub-path: locations of their own, each with its alias (an
    // alias is not carried into a location inside another).
    std::string d = dst, m = sub_path;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    // The error pages are set inside the twin's locations and not for the whole server, so the
    // rest of the host keeps its own. Each location below repeats them for that reason.
    std::string errors = "    error_page 403 " + m + ".tarnwick/403.hdml;\n"
                         "    error_page 404 " + m + ".tarnwick/404.hdml;\n";
    // A types block replaces the server's table within its location. That is why a .gif goes out
    // as image/bmp here while the same ending elsewhere on the host keeps its usual type. Endings
    // not listed fall to default_type.
    std::string types = "    types {\n"
                        "        \"text/x-hdml; charset=Shift_JIS\" hdml hdm;\n"
                        "        image/bmp bmp gif jpg jpeg png;\n"
                        "    }\n"
                        "    default_type application/octet-stream;\n";
    // The ^~ stops the host's own regex locations from taking the twin's files. With m = /i/ and d
    // = /srv/twin, /i/news/a.hdml is read from /srv/twin/news/a.hdml; both sides of the alias end
    // in '/', so the rest of the path joins cleanly. The longer prefix /i/.tarnwick/ wins for the
    // error decks, and internal lets nginx reach them through error_page while a direct request
    // gets 404.
    std::string h =
        "# The HDML twin written by tarnwick-site, under " + m + " of a host: include this\n"
        "# file in its server { }.  Decks are HDML in Shift_JIS; every image is a BMP,\n"
        "# also those that keep a .gif, .jpg, .jpeg or .png name.\n"
        "location ^~ " + m + " {\n"
        "    alias " + d + "/;\n"
        "    index index.hdml index.hdm;\n" + types + errors +
        "    # Programs copied from SRC are the origin's: the twin neither runs nor shows them.\n"
        "    location ~* " + programs_regex + " { return 404; }\n"
        "}\n"
        "location ^~ " + m + ".tarnwick/ {\n"
        "    internal;\n"
        "    alias " + d + "/.tarnwick/;\n" + types + errors + "}\n";
    // An exact "location =" comes before the ^~ prefix above, so these two names are refused
    // although they lie in the folder the alias opens. The error lines are repeated so that the
    // refusal is a deck too.
    for (const char *refused : {"tarnwick-report.html", ".htaccess"})
      h += "location = " + m + refused + " {\n" + errors + "    return 403;\n}\n";

    return h;
  }
  // Here the decks and images get their types by regex locations. An empty types block switches
  // the server's table off, so default_type holds for whatever the location matches, also for a
  // BMP under a .jpg name. nginx takes the first regex that matches, in file order, while the
  // exact match and the ^~ prefix go before them all, which keeps /.tarnwick/ internal.
  if (!beside)
    return "# The HDML twin written by tarnwick-site, as a host of its own: include this\n"
           "# file in the server { } whose root is the twin's folder (DST).  Decks are\n"
           "# HDML in Shift_JIS; every image is a BMP, also those that keep a .gif,\n"
           "# .jpg, .jpeg or .png name (the decks' links to them are those of the pages).\n"
           "index index.hdml index.hdm;\n"
           "# A missing or refused page: a deck the handset can show, with the status.\n"
           "error_page 403 /.tarnwick/403.hdml;\n"
           "error_page 404 /.tarnwick/404.hdml;\n"
           "# Programs copied from SRC are the origin's: the twin neither runs nor shows them.\n"
           "location ~* " + std::string(programs_regex) + " { return 404; }\n"
           "location ~* \\.hdml?$ {\n"
           "    types { }\n"
           "    default_type \"text/x-hdml; charset=Shift_JIS\";\n"
           "}\n"
           "location ~* \\.(bmp|gif|jpe?g|png)$ {\n"
           "    types { }\n"
           "    default_type image/bmp;\n"
           "}\n"
           "location ^~ /.tarnwick/ {\n"
           "    internal;\n"
           "    types { }\n"
           "    default_type \"text/x-hdml; charset=Shift_JIS\";\n"
           "}\n"
           "# The report (it names the machine's folders) is for the site's author.\n"
           "location = /tarnwick-report.html { deny all; }\n"
           "location ~ /\\.ht { deny all; }\n";
  // Slashes at the end are cut because the rules add their own: -d tests the folder joined with
  // $uri, which starts with '/'. "/srv/twin/" becomes "/srv/twin", and a lone "/" is left. parse
  // has made sure that this form has a dst.
  std::string d = dst;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  // nginx cannot join conditions in one if, so letters pile up in $tarnwick_twin, and their order
  // is part of the later tests. A handset asking for /news/a.html has H and goes to
  // /.tarnwick-twin/news/a.hdml; /news, a folder, has HF and is redirected to /news/; a.php has
  // HP, matches no rewrite and stays with the original. The folder /.tarnwick/ has HXF, so the
  // refusal tests just the start, ^HX. T keeps an internal redirect from being rewritten again. A
  // browser lacks the H, so no rewrite applies.
  return std::string("# The HDML twin written by tarnwick-site, beside the original site on one\n")
         + "# host: include this file in the original's server { }.  A handset (one\n"
         "# that asks for text/x-hdml in Accept, or an UP.Browser) gets the twin at\n"
         "# the original's URLs (/news/a.html: the twin's news/a.hdml); a browser gets\n"
         "# the original.  Programs (.php, .cgi, ...) are the original's for both.\n"
         "# The twin: " + d + "\n"
         "set $tarnwick_twin \"\";\n"
         "if ($http_accept ~* \"text/x-hdml\") { set $tarnwick_twin H; }\n"
         "if ($http_user_agent ~* \"UP\\.Browser\") { set $tarnwick_twin H; }\n"
         "if ($uri ~* \"" + programs_regex + "\") { set $tarnwick_twin \"${tarnwick_twin}P\"; }\n"
         "if ($uri ~ \"^/cgi-bin/\") { set $tarnwick_twin \"${tarnwick_twin}P\"; }\n"
         "if ($uri ~ \"^/(tarnwick-report\\.html|\\.tarnwick/|\\.ht)\") {\n"
         "    set $tarnwick_twin \"${tarnwick_twin}X\";\n"
         "}\n"
         "# The twin's own URLs, after a rewrite, an index or an error deck.\n"
         "if ($uri ~ \"^/\\.tarnwick-twin\") { set $tarnwick_twin \"${tarnwick_twin}T\"; }\n"
         "if (-d " + d + "$uri) { set $tarnwick_twin \"${tarnwick_twin}F\"; }\n"
         "# A folder named without its '/': the handset is sent to it with one.\n"
         "if ($tarnwick_twin = HF) { rewrite ^(.*[^/])$ $1/ permanent; }\n"
         "if ($tarnwick_twin ~ ^HX) { rewrite ^ /.tarnwick-twin-refused last; }\n"
         "if ($tarnwick_twin ~ ^HF?$) {\n"
         "    rewrite ^(.*)\\.html$ /.tarnwick-twin$1.hdml last;\n"
         "    rewrite ^(.*)\\.htm$ /.tarnwick-twin$1.hdm last;\n"
         "    rewrite ^ /.tarnwick-twin$uri last;\n"
         "}\n"
         "# Caches keep the two answers apart.\n"
         "add_header Vary \"Accept, User-Agent\" always;\n"
         "location ^~ /.tarnwick-twin/ {\n"
         "    internal;\n"
         "    alias " + d + "/;\n"
         "    index index.hdml index.hdm;\n"
         "    types {\n"
         "        \"text/x-hdml; charset=Shift_JIS\" hdml hdm;\n"
         "        image/bmp bmp gif jpg jpeg png;\n"
         "    }\n"
         "    default_type application/octet-stream;\n"
         "    add_header Vary \"Accept, User-Agent\" always;\n"
         "    error_page 403 /.tarnwick-twin/.tarnwick/403.hdml;\n"
         "    error_page 404 /.tarnwick-twin/.tarnwick/404.hdml;\n"
         "}\n"
         "location = /.tarnwick-twin-refused {\n"
         "    internal;\n"
         "    error_page 403 /.tarnwick-twin/.tarnwick/403.hdml;\n"
         "    return 403;\n"
         "}\n";
}

// Unlike nginx_text it takes no sub-path; main puts an Alias hint in front when there is one. dst
// loses its closing slashes so that "/$1" can be joined to it.
std::string apache_text(bool beside, const std::string &dst) {
  std::string d = dst;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  // AllowOverride has to admit what htaccess_text writes: FileInfo for the types, charset and
  // error documents, Indexes for DirectoryIndex, AuthConfig for Require. Take one away and Apache
  // answers requests in the folder with an error instead of a deck.
  if (!beside)
    return "# The HDML twin written by tarnwick-site, as a host of its own: in the\n"
           "# <VirtualHost> whose DocumentRoot is the twin's folder (DST).  DST/.htaccess\n"
           "# gives the types, the index decks, the error decks and the refusals.\n"
           "<Directory \"" + d + "\">\n"
           "    AllowOverride FileInfo Indexes AuthConfig\n"
           "    Require all granted\n"
           "</Directory>\n";
  // A RewriteCond counts only for the next RewriteRule, so the handset and program tests stand
  // before both rules. The first rule changes no URL and just marks the handset. In the page rule
  // $2 is "l" or empty: /news/a.html becomes news/a.hdml, /news/a.htm becomes news/a.hdm. It must
  // come before the catch-all, which would look for a.html in the twin. Header merge adds its
  // words to a Vary the original may already send.
  return std::string("# The HDML twin written by tarnwick-site, beside the original site on one\n")
         + "# host: in the original's <VirtualHost> (mod_rewrite and mod_headers).  A\n"
         "# handset (text/x-hdml in Accept, or an UP.Browser) gets the twin at the\n"
         "# original's URLs; a browser gets the original.  Programs (.php, .cgi, ...)\n"
         "# are the original's for both.  DST/.htaccess gives the twin's types, index\n"
         "# decks, error decks and refusals.\n"
         "RewriteEngine On\n"
         "RewriteCond %{HTTP_ACCEPT} text/x-hdml [NC,OR]\n"
         "RewriteCond %{HTTP_USER_AGENT} UP\\.Browser [NC]\n"
         "RewriteRule ^ - [E=TARNWICK_HANDSET:1]\n"
         "RewriteCond %{ENV:TARNWICK_HANDSET} =1\n"
         "RewriteCond %{REQUEST_URI} !" + programs_regex + " [NC]\n"
         "RewriteCond %{REQUEST_URI} !^/cgi-bin/\n"
         "RewriteRule ^/(.*)\\.htm(l?)$ \"" + d + "/$1.hdm$2\" [L]\n"
         "RewriteCond %{ENV:TARNWICK_HANDSET} =1\n"
         "RewriteCond %{REQUEST_URI} !" + programs_regex + " [NC]\n"
         "RewriteCond %{REQUEST_URI} !^/cgi-bin/\n"
         "RewriteRule ^/(.*)$ \"" + d + "/$1\" [L]\n"
         "Header merge Vary \"Accept, User-Agent\"\n"
         "<Directory \"" + d + "\">\n"
         "    AllowOverride FileInfo Indexes AuthConfig\n"
         "    Require all granted\n"
         "</Directory>\n";
}

namespace {

// Escapes text for element content and for attributes in double quotes; a single quote passes
// unchanged, so attributes filled from here must not use single quotes. Each character is handled
// once, so the '&' of a new entity is not escaped again: a<b&c gives a&lt;b&amp;c. The result is
// markup and must not go through html() a second time.
std::string html(const std::string &text) {
  std::string out, s = readable(text);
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

// The result includes its quotes, so callers put it after a colon or a comma as it is.
std::string json(const std::string &text) {
  std::string out = "\"", s = readable(text);
  // The loop variable is unsigned for the sake of the test below: as a signed char, a byte of 0x80
  // or more would be negative, count as less than 0x20 and be escaped as a control character. Such
  // bytes are copied unchanged.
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

// A relative path as a URL path: each byte outside the unreserved ones
// and '/' as %XX.
std::string url_path(const std::string &p) {
  std::string out;
  // isalnum is defined for unsigned char values, and %02X needs one as well to give two digits and
  // not a negative number's eight.
  for (unsigned char c : p) {
    if (isalnum(c) || strchr("-._~/", c)) {
      out += (char)c;
    } else {
      // Exactly a '%', two digits and the final zero. A space becomes %20 and '#' becomes %23,
      // which would otherwise cut the link off at a fragment.
      char b[4];
      snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

// The separator goes before all items but the first, so there is no comma at the end, which JSON
// forbids; an empty vector gives "[]".
std::string json_list(const std::vector<std::string> &v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); i++) out += (i ? ", " : "") + json(v[i]);
  return out + "]";
}

}  // namespace

// Turns a converter message into advice for the site's author, using the sizes in f and the limit
// in o. A text it does not know comes back unchanged, and report_html relies on that: it adds the
// original in small print only when the two differ. The known messages are compared literally, so
// a new wording in the converter falls through to the last return.
std::string explain(const page_message &m, const file_job &f, const site_options &o) {
  const std::string &t = m.text;
  // The converter measures the page, but a handset has to hold the deck, so the answer depends on
  // the deck. The order of the cases matters: a failed page has no deck size to quote, and a split
  // one must be described by its whole size before its parts are compared with the limit. With a
  // limit of 1492, a single deck of 1400 bytes gets "nothing to do" and one of 1600 the advice to
  // split the page.
  if (t == "warning: input HTML is over 1500bytes.") {
    std::string deck = std::to_string(f.out_bytes) + " bytes";
    if (f.failed) return "The page is over 1500 bytes (the converter's note; the limit that "
                         "counts is on the deck, and this page gave none).";
    if (!f.parts.empty())
      return "The page is over 1500 bytes and so was its deck (" + std::to_string(f.whole_bytes) +
             " bytes, over " + std::to_string(o.max_deck) + "): it is written as a chain of " +
             std::to_string(f.parts.size()) + " decks (--split).";
    if (largest_deck(f) <= o.max_deck)
      return "The page is over 1500 bytes, the converter's note; what a handset must hold is "
             "the deck, and this one (" + deck + ") is within " + std::to_string(o.max_deck) +
             ": nothing to do.";
    return "The page is over 1500 bytes and so is its deck (" + deck + ", over " +
           std::to_string(o.max_deck) + "): a handset may refuse it; split the page.";
  }
  long n;
  // Holds the 63 characters that the sscanf format allows and the final zero; the two numbers have
  // to change together. A longer reason is cut off.
  char rest[64];
  if (sscanf(t.c_str(), "yyerror(): line %ld: %63[^\n]", &n, rest) == 2) {
    std::string line = "Line " + std::to_string(n);
    if (strcmp(rest, "parser stack overflow") == 0)
      return line + ": tags nested deeper than the converter follows; what follows that line "
                    "may be missing from the deck.";
    return line + ": markup the converter could not read (" + rest + "); it passed over the "
                  "rest of that tag, up to its '>', so an attribute or the tag itself may be "
                  "missing from the deck.";
  }
  if (t == "tarnwick: out of memory") return "The converter ran out of memory on this page.";
  return t;
}

namespace {

// Ready-made HTML for one table cell, already escaped; no links give an empty string and so an
// empty cell.
std::string link_list(const std::vector<checked_link> &links) {
  std::string h;
  for (const checked_link &l : links)
    h += "<code>" + html(l.link) + "</code>: " + html(l.why) + "<br>";
  return h;
}

// The same lists for the JSON report, with the target and its class added. The class name goes
// between quotes without json(), so target_class_name must not give names that hold a quote or a
// backslash.
std::string json_links(const std::vector<checked_link> &links) {
  std::string out = "[";
  for (size_t i = 0; i < links.size(); i++) {
    const checked_link &l = links[i];
    // The std::string around the separator is needed: the choice gives a C string, and two of
    // those cannot be joined with '+'.
    out += std::string(i ? ", " : "") + "{\"link\": " + json(l.link) + ", \"target\": " +
           json(l.target) + ", \"class\": \"" + target_class_name(l.what) + "\", \"why\": " +
           json(l.why) + "}";
  }
  return out + "]";
}

// Figures for the report's opening paragraph; main keeps a finer count of its own for the
// terminal.
struct totals {
  size_t pages = 0, over = 0, failed = 0, images = 0, image_problems = 0, broken = 0,
         dynamic = 0;
};

// A failed page is not tested against the limit, so failed and over do not overlap. Pages lost to
// a file error are in failed here, while main leaves them out of its no_deck.
totals count(const site_options &o, const site_result &r) {
  totals t;
  for (const file_job &f : r.files) {
    if (f.kind == kind_page) {
      t.pages++;
      if (f.failed) t.failed++;
      else if (largest_deck(f) > o.max_deck) t.over++;
      t.broken += f.broken.size();
      t.dynamic += f.dynamic.size();
    } else if (f.kind == kind_image) {
      t.images++;
      // One figure for both: an image that failed and one that was scaled to fit each add 1, as
      // the author may want to look at either.
      if (f.failed || f.image.scaled_to_fit) t.image_problems++;
    }
  }
  return t;
}

// Notes on the site as a whole, from the link check.
std::vector<std::string> site_notes(const site_options &o, const site_result &r) {
  // A copy, since r is read-only and the note below is added for the report alone. Both reports
  // call this function and so show the same notes.
  std::vector<std::string> notes = r.notes;
  // Only for a twin at "/": when --sub-path names another path, the links are checked against that
  // one and the general warning would say nothing new.
  if (r.absolute_links && o.links.sub_path == "/")
    notes.push_back(std::to_string(r.absolute_links) +
                    (r.absolute_links == 1 ? " link is" : " links are") + " absolute (they start with '/' or name the site's host): "
                    "they hold when the twin is served at the top of a host or beside the "
                    "original (--print-nginx=beside), and break under a sub-path; give "
                    "--sub-path=PATH to check them for one.");
  return notes;
}

// A split page's chain (--split): its parts' names and their sizes.
std::string chain_names(const file_job &f) {
  // Starts at the second part because report_html has just written the deck's own name. For a deck
  // that was not split, parts is empty and so is the result.
  std::string h;
  for (size_t k = 1; k < f.parts.size(); k++)
    h += "<br>" + html(f.parts[k].out_rel.generic_string());
  return h;
}

// Gives, for example, "1480 + 1490 + 1030", a line break and "3 parts of a 4000-byte deck". A part
// can still be over the limit, so each one is tested and marked by itself.
std::string chain_bytes(const file_job &f, const site_options &o) {
  std::string h;
  for (const deck_part &p : f.parts)
    h += (h.empty() ? "" : " + ") + std::to_string(p.bytes) +
         (p.bytes > o.max_deck ? " (over " + std::to_string(o.max_deck) + ")" : "");
  return h + "<br>" + std::to_string(f.parts.size()) + " parts of a " +
         std::to_string(f.whole_bytes) + "-byte deck";
}

// A fragment and not a whole value: it opens with a comma and belongs inside an object that
// already has a member. Unlike chain_names it lists the first part too, so a reader of the JSON
// has the full chain in one place.
std::string json_chain(const file_job &f) {
  std::string j = ", \"whole_bytes\": " + std::to_string(f.whole_bytes) + ", \"parts\": [";
  for (size_t k = 0; k < f.parts.size(); k++)
    j += std::string(k ? ", " : "") + "{\"dst\": " + json(f.parts[k].out_rel.generic_string()) +
         ", \"bytes\": " + std::to_string(f.parts[k].bytes) + "}";
  return j + "]";
}

// Why decks are big: for each deck over the limit, its five largest items.
std::string largest_section(const site_options &o, const site_result &r) {
  std::string h;
  for (const file_job &f : r.files) {
    // A page without a deck has no size to explain, and a deck with no listed items would give a
    // row with an empty list.
    if (f.kind != kind_page || f.failed || largest_deck(f) <= o.max_deck || f.largest.empty()) continue;
    h += "<tr><td>" + html(f.out_rel.generic_string()) + "</td><td>" + std::to_string(largest_deck(f)) + "</td><td><ol>";
    for (const std::string &item : f.largest) h += "<li>" + html(item) + "</li>";
    h += "</ol></td></tr>\n";
  }
  // The rows are gathered first and the heading wrapped round them afterwards, so a site with no
  // big decks gets no section at all.
  if (h.empty()) return h;
  return "<h2>Why decks are big</h2>\n<p>The five largest cards, choice lists, forms and links of each deck over " +
         std::to_string(o.max_deck) + " bytes (a form counts its links, the cards only it calls and its initial "
         "values; a link its tag).</p>\n<table>\n<tr><th>deck</th><th>bytes</th><th>largest</th></tr>\n" + h +
         "</table>\n";
}

}  // namespace

// Builds the whole page in memory and leaves the writing to main. Names, links and messages come
// from the site's files and go through html() on their way in; link_list, chain_names, chain_bytes
// and largest_section return finished markup and are added as they are.
std::string report_html(const site_options &o, const site_result &r) {
  totals t = count(o, r);
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>tarnwick-site report</title>\n<style>\n"
      "body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
      "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}"
      ".bad{background:#fdd}.warn{background:#ffd}.line{color:#555;font-family:monospace}\n"
      "</style>\n</head>\n<body>\n"
      "<h1>tarnwick-site report</h1>\n";
  h += "<p>" + html(o.src.string()) + " &rarr; " + html(o.dst.string()) + "</p>\n";
  h += "<p>" + std::to_string(t.pages) + " pages (" + std::to_string(t.over) + " over " +
       std::to_string(o.max_deck) + " bytes, " + std::to_string(t.failed) + " without a deck), " +
       std::to_string(t.images) + " images (" + std::to_string(t.image_problems) +
       " scaled to fit or failed), " + std::to_string(t.broken) +
       (t.broken == 1 ? " broken link, " : " broken links, ") + std::to_string(t.dynamic) +
       (t.dynamic == 1 ? " link to a program" : " links to programs") + " of the origin.</p>\n";
  std::vector<std::string> notes = site_notes(o, r);
  if (!notes.empty()) {
    h += "<h2>Notes</h2>\n<ul>\n";
    for (const std::string &n : notes) h += "<li>" + html(n) + "</li>\n";
    h += "</ul>\n";
  }
  // Leftovers and removed files share one heading, which is left out when there are neither.
  if (!r.leftovers.empty() || !r.deleted.empty()) {
    h += "<h2>Files of earlier runs</h2>\n<ul>\n";
    for (const std::string &l : r.leftovers)
      h += "<li>" + html(l) + ": made by an earlier run, not by this one (SRC no longer has "
           "its source, or the switches name it otherwise), and the twin still serves it "
           "(--delete removes it)</li>\n";
    for (const std::string &d : r.deleted) h += "<li>" + html(d) + ": removed</li>\n";
    h += "</ul>\n";
  }
  h += "<h2>Pages</h2>\n<table>\n<tr><th>page</th><th>deck</th><th>bytes</th><th>messages</th>"
       "<th>broken links (what a handset gets instead)</th>"
       "<th>links to programs of the origin</th></tr>\n";
  for (const file_job &f : r.files) {
    if (f.kind != kind_page) continue;
    // The worst state decides the row's colour: a page without a deck is bad even if it has broken
    // links as well, and warn is for decks that exist but are too large or hold such links.
    const char *cls = f.failed ? " class=\"bad\""
                      : largest_deck(f) > o.max_deck || !f.broken.empty() ? " class=\"warn\""
                                                                     : "";
    h += std::string("<tr") + cls + "><td>" + html(f.rel.generic_string()) + "</td><td>";
    if (f.failed) h += "none: " + html(f.error);
    else h += html(f.out_rel.generic_string()) + chain_names(f) + (f.skipped ? " (up to date)" : "");
    // Two escapes in this order: url_path makes the file name a URL, then html makes the URL fit
    // for the attribute. A failed page has no deck and so no link to a preview.
    if (!f.failed && o.previews)
      h += " <a href=\"" + html(url_path(preview_name(f.out_rel))) + "\">preview</a>";
    h += "</td><td>";
    // A split deck shows the sizes of its parts, a single one its own size, and a failed page
    // leaves the cell empty.
    if (!f.failed && !f.parts.empty())
      h += chain_bytes(f, o);
    else if (!f.failed)
      h += std::to_string(f.out_bytes) + (f.out_bytes > o.max_deck ? " (over " +
                                          std::to_string(o.max_deck) + ")" : "");
    h += "</td><td>";
    if (!f.charset.empty()) h += "read as " + html(f.charset) + "<br>";
    for (const page_message &m : f.messages) {
      std::string e = explain(m, f, o);
      h += html(e);
      // The converter's own words follow the explanation so that they can be searched for; a
      // message that explain passed through is not printed twice.
      if (e != m.text) h += " <small>(" + html(m.text) + ")</small>";
      if (!m.line.empty()) h += "<br><span class=\"line\">" + html(m.line) + "</span>";
      h += "<br>";
    }
    for (const std::string &hint : f.hints) h += html(hint) + "<br>";
    h += "</td><td>" + link_list(f.broken) + "</td><td>" + link_list(f.dynamic) + "</td></tr>\n";
  }
  h += "</table>\n";
  h += largest_section(o, r);
  h += "<h2>Images</h2>\n<table>\n<tr><th>image</th><th>BMP</th><th>size</th>"
       "<th>bytes</th><th>what happened</th></tr>\n";
  for (const file_job &f : r.files) {
    if (f.kind != kind_image) continue;
    const char *cls = f.failed ? " class=\"bad\"" : f.image.scaled_to_fit ? " class=\"warn\"" : "";
    h += std::string("<tr") + cls + "><td>" + html(f.rel.generic_string()) + "</td><td>";
    if (f.failed) h += "none";
    else h += html(f.out_rel.generic_string()) + (f.skipped ? " (up to date)" : "");
    h += "</td><td>";
    // Sizes appear only when there is a width above 0, so the cell stays empty instead of showing
    // 0x0.
    if (!f.failed && f.image.width > 0)
      h += std::to_string(f.image.source_width) + "x" + std::to_string(f.image.source_height) +
           " &rarr; " + std::to_string(f.image.width) + "x" + std::to_string(f.image.height);
    // The last cell holds the error for a failed image and otherwise the note made when it was
    // converted. The byte count is left blank on failure, because a 0 would look like an empty
    // BMP.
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

// The same facts as report_html for other programs, with the full text built in memory. Member
// names and punctuation are written by hand, so a new member has to bring its own leading comma.
std::string report_json(const site_options &o, const site_result &r) {
  std::string j = "{\n  \"src\": " + json(o.src.string()) + ",\n  \"dst\": " +
                  json(o.dst.string()) + ",\n  \"max_deck\": " + std::to_string(o.max_deck) +
                  ",\n  \"max_image_bytes\": " + std::to_string(o.image.max_bytes) +
                  ",\n  \"notes\": " + json_list(site_notes(o, r)) +
                  ",\n  \"leftovers\": " + json_list(r.leftovers) +
                  ",\n  \"deleted\": " + json_list(r.deleted) + ",\n  \"files\": [";
  // Chooses between a bare newline and a comma before each object, which keeps the array valid for
  // no files, one or many.
  bool first = true;
  for (const file_job &f : r.files) {
    j += first ? "\n" : ",\n";
    first = false;
    const char *kind = f.kind == kind_page ? "page" : f.kind == kind_image ? "image" : "copy";
    j += "    {\"src\": " + json(f.rel.generic_string()) + ", \"kind\": \"" + kind + "\"";
    // A failed file has null for dst, 0 for bytes and a text in error; one that worked has a name,
    // its size and null in error. Readers can therefore test error alone.
    j += ", \"dst\": " + (f.failed ? std::string("null") : json(f.out_rel.generic_string()));
    j += ", \"bytes\": " + std::to_string(f.failed ? 0 : f.out_bytes);
    j += std::string(", \"up_to_date\": ") + (f.skipped ? "true" : "false");
    j += ", \"error\": " + (f.failed ? json(f.error) : std::string("null"));
    if (f.kind == kind_page) {
      // False for a failed page as well, since there is no deck to measure.
      j += std::string(", \"over_limit\": ") +
           (!f.failed && largest_deck(f) > o.max_deck ? "true" : "false");
      if (!f.failed && !f.parts.empty()) j += json_chain(f);
      j += ", \"charset\": " + (f.charset.empty() ? std::string("null") : json(f.charset));
      std::vector<std::string> texts, explained;
      for (const page_message &m : f.messages) {
        texts.push_back(m.text);
        // One entry is added to each vector per message, so item i of explained belongs to item i
        // of messages. The source line, if known, follows in square brackets.
        explained.push_back(explain(m, f, o) + (m.line.empty() ? "" : " [" + readable(m.line) + "]"));
      }
      j += ", \"messages\": " + json_list(texts);
      j += ", \"explained\": " + json_list(explained);
      j += ", \"hints\": " + json_list(f.hints);
      j += ", \"links_checked\": " + std::to_string(f.links_checked);
      j += ", \"broken\": " + json_links(f.broken);
      j += ", \"dynamic\": " + json_links(f.dynamic);
      j += ", \"largest\": " + json_list(f.largest);
    } else if (f.kind == kind_image && !f.failed) {
      // Sizes are written for images that gave a BMP; both pairs are width first, then height.
      j += ", \"source_size\": [" + std::to_string(f.image.source_width) + ", " +
           std::to_string(f.image.source_height) + "], \"size\": [" +
           std::to_string(f.image.width) + ", " + std::to_string(f.image.height) + "]";
      j += std::string(", \"scaled_to_fit\": ") + (f.image.scaled_to_fit ? "true" : "false");
      j += ", \"message\": " + json(f.image.message);
    } else if (f.kind == kind_image) {
      // A failed image has no sizes, but message is present either way and repeats the error, so a
      // reader finds a text there for all images.
      j += ", \"message\": " + json(f.error);
    }
    j += "}";
  }
  j += "\n  ]\n}\n";
  return j;
}

}  // namespace tarnwick_site
