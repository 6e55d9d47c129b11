// SPDX-License-Identifier: Apache-2.0
// The tarnwick ICAP service for c-icap: a RESPMOD service that turns the
// i-mode pages sent to HDML handsets into HDML decks.  It is the c-icap
// front end of gateway/adaptation (the eCAP adapter is the other one).
//
// The flow of one response: the preview handler looks at the HTTP headers
// and lets everything that is not a page pass untouched (204).  A page
// known to be over MaxBodySize, or compressed, gets the error deck at once.
// Otherwise the body is collected as it arrives (past the limit, or past
// Timeout, the error deck is ready at once and the rest is read and
// dropped); at its end it is converted to CP932 if its charset asks for it,
// then into a deck by this thread's converter.  The response's headers are
// replaced by the deck's: at the end, with Content-Length, for a page of up
// to 60,000 bytes with a known length; at the preview, without it, for any
// other (see kWholeBodyAnswer).  A page that cannot be converted gets a
// short error deck instead.  Nothing a page does fails more than its own
// request.
//
// The same service takes REQMOD requests too (Squid's tarnwick_parts
// service in squid-tarnwick-parts.conf): a handset's request for a part of a
// deck's chain (tarnwick-part=N in its URL) loses the parameter, and gets
// the header X-Tarnwick-Part: N, which the response's adaptation reads
// (parts.h).
#include <c_icap/c-icap.h>
#include <c_icap/body.h>
#include <c_icap/cfg_param.h>
#include <c_icap/debug.h>
#include <c_icap/header.h>
#include <c_icap/request.h>
#include <c_icap/service.h>
#include <c_icap/simple_api.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>
#include <vector>

#include "adaptation.h"
#include "parts.h"
#include "strinput.h"

namespace {

// ---- Configuration (the tarnwick.* directives) ----------------------------

int cfg_rewrite_links = 0;    // tarnwick.RewriteLinks: .html -> .hdml in link targets
int cfg_gif_to_bmp = 0;       // tarnwick.GifToBmp: .gif -> .bmp in image sources
int cfg_images = 1;           // tarnwick.Images off: images produce no output in decks
image_mode cfg_image_mode = image_mode::convert;  // tarnwick.Images convert|keep|drop
int cfg_image_alt = 0;        // tarnwick.ImageAlt: images as their ALT text
int cfg_pictographs = TARNWICK_PICTOGRAPHS_ICONS;  // tarnwick.Pictographs text|icons
char *cfg_emoji_file = nullptr;                    // tarnwick.EmojiFile
long cfg_max_body_size = 1024 * 1024;              // tarnwick.MaxBodySize
int cfg_timeout = 20;                              // tarnwick.Timeout, seconds
long cfg_max_deck = 0;                             // tarnwick.MaxDeck, 0: off

// The directives as the adaptation reads them, set once they are read.
adaptation_config config;

int set_pictographs(const char *directive, const char **argv, void *) {
  if (argv && argv[0] && strcasecmp(argv[0], "text") == 0)
    cfg_pictographs = TARNWICK_PICTOGRAPHS_TEXT;
  else if (argv && argv[0] && strcasecmp(argv[0], "icons") == 0)
    cfg_pictographs = TARNWICK_PICTOGRAPHS_ICONS;
  else {
    ci_debug_printf(1, "tarnwick: %s takes text or icons\n", directive);
    return 0;
  }
  return 1;
}

int set_max_deck(const char *directive, const char **argv, void *) {
  if (!argv || !parse_max_deck_directive(argv[0], &cfg_max_deck)) {
    ci_debug_printf(1, "tarnwick: %s takes off or a number of bytes from %ld to %ld\n", directive,
                    kSmallestDeckLimit, kLargestDeckLimit);
    return 0;
  }
  return 1;
}

int set_images(const char *directive, const char **argv, void *) {
  bool deck_images = true;
  if (!argv || !parse_images_directive(argv[0], &cfg_image_mode, &deck_images)) {
    ci_debug_printf(1, "tarnwick: %s takes convert, keep or drop (or on, off)\n", directive);
    return 0;
  }
  cfg_images = deck_images ? 1 : 0;
  return 1;
}

struct ci_conf_entry conf_table[] = {
    {"RewriteLinks", &cfg_rewrite_links, ci_cfg_onoff,
     "on: link targets ending in .html/.htm get .hdml/.hdm (default off)"},
    {"GifToBmp", &cfg_gif_to_bmp, ci_cfg_onoff,
     "on: image sources ending in .gif are written as .bmp (default off)"},
    {"Images", nullptr, set_images,
     "convert: handsets get GIF, JPEG and PNG images as BMPs (default); keep: untouched; "
     "drop: a 1x1 placeholder; off: images produce no output in decks"},
    {"ImageAlt", &cfg_image_alt, ci_cfg_onoff,
     "on: an image is written as its ALT text in brackets (default off)"},
    {"Pictographs", nullptr, set_pictographs, "text or icons (default icons)"},
    {"EmojiFile", &cfg_emoji_file, ci_cfg_set_str,
     "a file of emoji texts in the emoji.txt format (default: the built-in table)"},
    {"MaxBodySize", &cfg_max_body_size, ci_cfg_size_long,
     "the largest page converted, in bytes (default 1m)"},
    {"Timeout", &cfg_timeout, ci_cfg_set_int,
     "seconds a page may take to arrive before the handset gets an error deck (default 20)"},
    {"MaxDeck", nullptr, set_max_deck,
     "the deck limit in bytes for handsets that state none in x-up-devcap-max-pdu: a larger "
     "deck is sent as a chain of decks (default off)"},
    {nullptr, nullptr, nullptr, nullptr}};

// ---- One converter per thread ----------------------------------------------

pthread_key_t converter_key;
bool converter_key_made = false;

// The URL of the request this thread converts, for the converter's messages.
thread_local const char *current_url = "";

void log_message(void *, const char *message) {
  ci_debug_printf(3, "tarnwick: %s: %s\n", current_url, message);
}

void free_converter(void *converter) {
  tarnwick_converter_free(static_cast<tarnwick_converter *>(converter));
}

// Returns this thread's converter, made on first use; nullptr when it cannot
// be made (then errno tells why).
tarnwick_converter *thread_converter() {
  void *cv = pthread_getspecific(converter_key);
  if (cv) return static_cast<tarnwick_converter *>(cv);
  tarnwick_options options;
  const char *emoji_file;
  adaptation_options(config, &options, &emoji_file);
  options.message = log_message;
  tarnwick_converter *made = tarnwick_converter_new(&options);
  if (made && pthread_setspecific(converter_key, made) != 0) {
    tarnwick_converter_free(made);
    return nullptr;
  }
  return made;
}

// ---- One request -----------------------------------------------------------

enum class mode {
  pass,  // sent back as it came (the client does not allow 204)
  page,  // adapted: the page's deck, an error deck, or a HEAD's deck headers
};

struct request_data {
  mode how = mode::pass;
  ci_membuf_t *echo = nullptr;  // pass: what is echoed
  page_adaptation page;
  size_t sent = 0;              // deck bytes written
  bool unlocked = false;        // the response's headers may leave
  bool logged = false;          // the error deck's reason went to the log
  std::string url;
};

// Returns the status code of the HTTP response, or 0 when there is none.
int response_status(ci_request_t *req) {
  ci_headers_list_t *heads = ci_http_response_headers(req);
  if (!heads) return 0;
  const char *line = ci_headers_first_line(heads);
  if (!line || strncasecmp(line, "HTTP/", 5) != 0) return 0;
  const char *sp = strchr(line, ' ');
  return sp ? atoi(sp + 1) : 0;
}

void *init_request_data(ci_request_t *req) {
  try {
    request_data *data = new request_data;
    char url[4096];
    if (ci_http_request_url(req, url, sizeof url) > 0) data->url = url;
    return data;
  } catch (...) {
    ci_debug_printf(1, "tarnwick: out of memory for a request\n");
    return nullptr;
  }
}

void release_request_data(void *p) {
  request_data *data = static_cast<request_data *>(p);
  if (!data) return;
  if (data->echo) ci_membuf_free(data->echo);
  delete data;
}

// Replaces the response's entity headers with a deck's; deck_len < 0: no
// Content-Length (the deck is not made yet, or a HEAD).
// (An image's BMP gets its own type: page.added_headers.)
void deck_headers(ci_request_t *req, const page_adaptation &page, long long deck_len) {
  size_t removed_count, added_count;
  const char *const *removed = page.removed_headers(&removed_count);
  const char *const *added = page.added_headers(&added_count);
  for (size_t i = 0; i < removed_count; ++i)
    while (ci_http_response_remove_header(req, removed[i])) {
    }
  for (size_t i = 0; i < added_count; ++i) ci_http_response_add_header(req, added[i]);
  if (deck_len >= 0) {
    char line[64];
    snprintf(line, sizeof line, "Content-Length: %lld", deck_len);
    ci_http_response_add_header(req, line);
  }
}

// A response that came without a body (an empty page) gets one for the
// deck: the response is made anew with the same status line and headers.
// Returns false when that fails.
bool give_body(ci_request_t *req) {
  ci_headers_list_t *heads = ci_http_response_headers(req);
  std::vector<std::string> lines;
  for (int i = 0; i < heads->used; ++i) lines.push_back(heads->headers[i]);
  if (lines.empty() || !ci_http_response_create(req, 1, 1)) return false;
  for (const std::string &line : lines)
    if (!ci_http_response_add_header(req, line.c_str())) return false;
  return true;
}

// Logs why an error deck is sent.
void log_error_deck(request_data *data) {
  if (data->page.has_log() && !data->logged)
    ci_debug_printf(1, "tarnwick: %s: %s\n", data->url.c_str(), data->page.log_text().c_str());
  data->logged = true;
}

// The deck is ready: its headers leave now, with its length when they have
// not left already.
void deck_ready(request_data *data, ci_request_t *req) {
  log_error_deck(data);
  if (!data->unlocked) {
    deck_headers(req, data->page, (long long)data->page.deck().size());
    data->unlocked = true;
    ci_req_unlock_data(req);
  }
}

// Pages below this size with a known length are answered with their deck's
// Content-Length: Squid holds their whole body in its 64 KB adaptation
// buffer.  A longer page or one of unknown length gets its headers at once,
// without Content-Length, so that Squid starts its reply to the handset
// while the body still arrives: Squid 5.7 as Debian ships it stops reading a
// body once that buffer is full until its reply is under way.
const long long kWholeBodyAnswer = 60000;

// The request's URL with its query (ci_http_request_url stops before it),
// for the next part's URL: the request line's target, absolute or made so
// with the Host header.
std::string request_url_with_query(ci_request_t *req) {
  ci_headers_list_t *heads = ci_http_request_headers(req);
  if (!heads || heads->used < 1) return "";
  const char *line = heads->headers[0];
  const char *sp = strchr(line, ' ');
  if (!sp) return "";
  const char *target = sp + 1;
  const char *end = strchr(target, ' ');
  std::string t = end ? std::string(target, end) : std::string(target);
  if (!t.empty() && t[0] == '/') {
    const char *host = ci_http_request_get_header(req, "Host");
    if (!host) return "";
    t = std::string("http://") + host + t;
  }
  return t;
}

// REQMOD: a handset's request for a part of a deck's chain.  Its URL loses
// the tarnwick-part parameter, and X-Tarnwick-Part says which part (one the
// handset sent itself is dropped).  Returns false when the request is left
// as it came: no parameter and no such header, or a request with a body
// (the next-part links are GETs).  Throws std::bad_alloc when memory runs
// out.
bool adapt_part_request(ci_request_t *req) {
  if (ci_req_hasbody(req)) return false;
  ci_headers_list_t *heads = ci_http_request_headers(req);
  if (!heads || heads->used < 1) return false;
  std::string line = heads->headers[0];
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return false;
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  long part = 0;
  bool had = strip_part_parameter(&target, &part);
  if (!had && !ci_http_request_get_header(req, kPartHeader)) return false;
  std::vector<std::string> lines;
  lines.push_back(line.substr(0, sp1 + 1) + target + line.substr(sp2));
  size_t name_len = strlen(kPartHeader);
  for (int i = 1; i < heads->used; ++i) {
    const char *h = heads->headers[i];
    if (strncasecmp(h, kPartHeader, name_len) == 0 && h[name_len] == ':') continue;
    lines.push_back(h);
  }
  if (had) lines.push_back(std::string(kPartHeader) + ": " + std::to_string(part > 0 ? part : 1));
  ci_http_request_reset_headers(req);
  // Half a request cannot go on: out of memory, as for the lines above.
  for (const std::string &l : lines)
    if (!ci_http_request_add_header(req, l.c_str())) throw std::bad_alloc();
  return true;
}

// A message that goes back as it came (or with its new headers): its body,
// the preview's bytes first, is echoed as c-icap reads it.
int echo_body(request_data *data, ci_request_t *req, char *preview, int preview_len) {
  data->how = mode::pass;
  if (ci_req_hasbody(req)) {
    data->echo = ci_membuf_new();
    if (data->echo && preview_len > 0) ci_membuf_write(data->echo, preview, preview_len, 0);
  }
  ci_req_unlock_data(req);
  return CI_MOD_CONTINUE;
}

int check_preview(char *preview, int preview_len, ci_request_t *req) {
  request_data *data = static_cast<request_data *>(ci_service_data(req));
  if (!data) return ci_req_allow204(req) ? CI_MOD_ALLOW204 : CI_MOD_ERROR;
  if (ci_req_type(req) == ICAP_REQMOD) {
    bool adapted;
    try {
      adapted = adapt_part_request(req);
    } catch (...) {
      ci_debug_printf(1, "tarnwick: %s: out of memory for a part's request\n", data->url.c_str());
      return CI_MOD_ERROR;
    }
    if (!adapted && ci_req_allow204(req)) return CI_MOD_ALLOW204;
    // Sent back with its new headers (or as it came).
    return echo_body(data, req, preview, preview_len);
  }
  try {
    response_head head;
    const char *request_line = ci_http_request(req);
    head.head_request = request_line && strncasecmp(request_line, "HEAD ", 5) == 0;
    head.status = response_status(req);
    const char *type = ci_http_response_get_header(req, "Content-Type");
    const char *encoding = ci_http_response_get_header(req, "Content-Encoding");
    head.content_type = type ? type : "";
    head.content_encoding = encoding ? encoding : "";
    head.content_length = ci_req_hasbody(req) ? (long long)ci_http_content_length(req) : 0;
    head.url = data->url;
    // What a handset says of its screen, for an image's BMP.
    const char *pixels = ci_http_request_get_header(req, "x-up-devcap-screenpixels");
    const char *depth = ci_http_request_get_header(req, "x-up-devcap-screendepth");
    const char *pdu = ci_http_request_get_header(req, "x-up-devcap-max-pdu");
    head.screen_pixels = pixels ? pixels : "";
    head.screen_depth = depth ? depth : "";
    head.max_pdu = pdu ? pdu : "";
    const char *part = ci_http_request_get_header(req, kPartHeader);
    head.part = part ? part : "";
    head.page_url = request_url_with_query(req);
    verdict v = data->page.start(config, head, page_adaptation::now_ms());
    if (v == verdict::pass) {
      if (ci_req_allow204(req)) return CI_MOD_ALLOW204;
      return echo_body(data, req, preview, preview_len);
    }
    data->how = mode::page;
    if (v == verdict::head) {
      deck_headers(req, data->page, -1);
      data->unlocked = true;
      return CI_MOD_CONTINUE;
    }
    if (v == verdict::reject) {
      deck_ready(data, req);
      return CI_MOD_CONTINUE;
    }
    if (preview_len > 0 && data->page.take(preview, (size_t)preview_len, page_adaptation::now_ms())) {
      deck_ready(data, req);
      return CI_MOD_CONTINUE;
    }
    if (ci_req_hasbody(req) && (head.content_length < 0 || head.content_length > kWholeBodyAnswer)) {
      deck_headers(req, data->page, -1);
      data->unlocked = true;
      ci_req_unlock_data(req);
    } else {
      ci_req_lock_data(req);
    }
    return CI_MOD_CONTINUE;
  } catch (...) {
    ci_debug_printf(1, "tarnwick: %s: out of memory in the preview\n", data->url.c_str());
    if (!data->page.fail_no_memory()) return ci_req_allow204(req) ? CI_MOD_ALLOW204 : CI_MOD_ERROR;
    data->how = mode::page;
    deck_ready(data, req);
    return CI_MOD_CONTINUE;
  }
}

int end_of_data(ci_request_t *req) {
  request_data *data = static_cast<request_data *>(ci_service_data(req));
  if (!data) return CI_MOD_ERROR;
  if (data->how == mode::pass) {
    if (data->echo) ci_membuf_write(data->echo, nullptr, 0, 1);
    return CI_MOD_DONE;
  }
  if (data->page.what() == verdict::head) return CI_MOD_DONE;
  if (!data->page.ready() && !data->page.check_time(page_adaptation::now_ms())) {
    current_url = data->url.c_str();
    try {
      data->page.finish(thread_converter());
    } catch (...) {
      // Out of memory while converting: the short deck needs little.
      ci_debug_printf(1, "tarnwick: %s: out of memory\n", data->url.c_str());
      if (!data->page.fail_no_memory()) {
        current_url = "";
        return CI_MOD_ERROR;
      }
    }
    current_url = "";
  }
  // The deck's headers, unless they left before (then only the log line).
  if (!ci_http_response_headers(req)) return CI_MOD_ERROR;
  if (!data->unlocked && !ci_req_hasbody(req) && !give_body(req)) return CI_MOD_ERROR;
  deck_ready(data, req);
  return CI_MOD_DONE;
}

int service_io(char *wbuf, int *wlen, char *rbuf, int *rlen, int iseof, ci_request_t *req) {
  (void)iseof;
  request_data *data = static_cast<request_data *>(ci_service_data(req));
  if (!data) return CI_ERROR;
  if (data->how == mode::pass) {
    if (rbuf && rlen && *rlen > 0 && data->echo) ci_membuf_write(data->echo, rbuf, *rlen, 0);
    if (wbuf && wlen) *wlen = data->echo ? ci_membuf_read(data->echo, wbuf, *wlen) : CI_EOF;
    return CI_OK;
  }
  if (rbuf && rlen && *rlen > 0) {
    bool was_ready = data->page.ready();
    try {
      data->page.take(rbuf, (size_t)*rlen, page_adaptation::now_ms());
    } catch (...) {
      ci_debug_printf(1, "tarnwick: %s: out of memory\n", data->url.c_str());
      if (!data->page.fail_no_memory()) return CI_ERROR;
    }
    if (!was_ready && data->page.ready()) deck_ready(data, req);
  } else if (!data->page.ready() && data->page.check_time(page_adaptation::now_ms())) {
    deck_ready(data, req);
  }
  if (wbuf && wlen) {
    const std::string &deck = data->page.deck();
    if (!data->page.ready()) {
      *wlen = 0;
    } else if (data->sent >= deck.size()) {
      *wlen = CI_EOF;
    } else {
      size_t n = deck.size() - data->sent;
      if (n > (size_t)*wlen) n = (size_t)*wlen;
      memcpy(wbuf, deck.data() + data->sent, n);
      data->sent += n;
      *wlen = (int)n;
    }
  }
  return CI_OK;
}

int init_service(ci_service_xdata_t *srv_xdata, struct ci_server_conf *) {
  ci_service_set_preview(srv_xdata, 1024);
  ci_service_enable_204(srv_xdata);
  ci_service_set_transfer_preview(srv_xdata, "*");
  if (pthread_key_create(&converter_key, free_converter) != 0) {
    ci_debug_printf(1, "tarnwick: cannot make the per-thread converter key\n");
    return CI_ERROR;
  }
  converter_key_made = true;
  return CI_OK;
}

int post_init_service(ci_service_xdata_t *, struct ci_server_conf *) {
  if (cfg_max_body_size <= 0) cfg_max_body_size = 1024 * 1024;
  if (cfg_timeout <= 0) cfg_timeout = 20;
  config.rewrite_links = cfg_rewrite_links != 0;
  config.gif_to_bmp = cfg_gif_to_bmp != 0;
  config.images = cfg_images != 0;
  std::string note;
  config.image_responses = image_prepare(cfg_image_mode, &note);
  if (!note.empty()) ci_debug_printf(1, "tarnwick: %s\n", note.c_str());
  config.image_alt = cfg_image_alt != 0;
  config.pictographs = cfg_pictographs;
  config.emoji_file = cfg_emoji_file ? cfg_emoji_file : "";
  config.max_body_size = cfg_max_body_size;
  config.timeout_ms = (long)cfg_timeout * 1000;
  config.max_deck = cfg_max_deck;
  // A converter made now tells at once whether the options work (an
  // emoji file that cannot be read).
  tarnwick_options options;
  const char *emoji_file;
  adaptation_options(config, &options, &emoji_file);
  tarnwick_converter *probe = tarnwick_converter_new(&options);
  if (!probe)
    ci_debug_printf(1, "tarnwick: the converter cannot be made (EmojiFile %s): %s\n",
                    cfg_emoji_file ? cfg_emoji_file : "built-in", strerror(errno));
  tarnwick_converter_free(probe);
  return CI_OK;
}

void close_service() {
  if (converter_key_made) {
    // This thread's converter; the others were freed as their threads ended.
    free_converter(pthread_getspecific(converter_key));
    pthread_setspecific(converter_key, nullptr);
    pthread_key_delete(converter_key);
    converter_key_made = false;
  }
}

}  // namespace

extern "C" {
CI_DECLARE_MOD_DATA ci_service_module_t service = {
    "tarnwick",                                  // mod_name
    "tarnwick: i-mode HTML pages to HDML decks",  // mod_short_descr
    ICAP_RESPMOD | ICAP_REQMOD,                  // mod_type
    init_service,
    post_init_service,
    close_service,
    init_request_data,
    release_request_data,
    check_preview,
    end_of_data,
    service_io,
    conf_table,
    nullptr};
}
