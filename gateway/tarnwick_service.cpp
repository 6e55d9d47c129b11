// The tarnwick ICAP service for c-icap: a RESPMOD service that turns the
// i-mode pages sent to HDML handsets into HDML decks.
//
// The flow of one response: the preview handler looks at the HTTP headers
// and lets everything that is not a 200 HTML page pass untouched (204);
// an HTML page is collected in a ci_membuf (bytes past the size limit are
// read and dropped); at the end of the data it is converted to CP932 if its
// charset asks for it, then into a deck by this thread's converter, and the
// response's headers are replaced.  A page that cannot be converted gets a
// short error deck instead.  Nothing a page does fails more than its own
// request.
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

#include "charset.h"
#include "error_deck.h"
#include "strinput.h"

namespace {

// ---- Configuration (the tarnwick.* directives) ----------------------------

int cfg_rewrite_links = 0;    // tarnwick.RewriteLinks: .html -> .hdml in link targets
int cfg_gif_to_bmp = 0;       // tarnwick.GifToBmp: .gif -> .bmp in image sources
int cfg_images = 1;           // tarnwick.Images: images produce output at all
int cfg_image_alt = 0;        // tarnwick.ImageAlt: images as their ALT text
int cfg_pictographs = TARNWICK_PICTOGRAPHS_ICONS;  // tarnwick.Pictographs text|icons
char *cfg_emoji_file = nullptr;                    // tarnwick.EmojiFile
long cfg_max_body_size = 48 * 1024;                // tarnwick.MaxBodySize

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

struct ci_conf_entry conf_table[] = {
    {"RewriteLinks", &cfg_rewrite_links, ci_cfg_onoff,
     "on: link targets ending in .html/.htm get .hdml/.hdm (default off)"},
    {"GifToBmp", &cfg_gif_to_bmp, ci_cfg_onoff,
     "on: image sources ending in .gif are written as .bmp (default off)"},
    {"Images", &cfg_images, ci_cfg_onoff, "off: images produce no output (default on)"},
    {"ImageAlt", &cfg_image_alt, ci_cfg_onoff,
     "on: an image is written as its ALT text in brackets (default off)"},
    {"Pictographs", nullptr, set_pictographs, "text or icons (default icons)"},
    {"EmojiFile", &cfg_emoji_file, ci_cfg_set_str,
     "a file of emoji texts in the emoji.txt format (default: the built-in table)"},
    {"MaxBodySize", &cfg_max_body_size, ci_cfg_size_long,
     "the largest page converted, in bytes (default 48k; keep it below 64k for Squid 5.7)"},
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
  tarnwick_options_init(&options);
  options.a_href_tarnwick = cfg_rewrite_links ? 1 : 0;
  options.img_src_gif2bmp = cfg_gif_to_bmp ? 1 : 0;
  options.img = cfg_images ? 1 : 0;
  options.img_alt = cfg_image_alt ? 1 : 0;
  options.pictographs = cfg_pictographs;
  options.emoji_file = cfg_emoji_file;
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
  pass,     // sent back as it came (the client does not allow 204)
  convert,  // collected, then replaced by a deck
};

struct request_data {
  mode how = mode::pass;
  ci_membuf_t *body = nullptr;  // what was collected (convert) or echoed (pass)
  size_t received = 0;          // body bytes seen, kept or not
  bool compressed = false;      // a Content-Encoding other than identity
  bool eof = false;
  std::string deck;             // what is sent, once ready
  size_t sent = 0;
  bool ready = false;
  std::string url;
};

// Returns true when the media type of a Content-Type value is one that
// carries i-mode pages.
bool is_page_type(const char *content_type) {
  if (!content_type) return false;
  static const char *const types[] = {"text/html", "text/x-chtml", "application/xhtml+xml"};
  while (*content_type == ' ') ++content_type;
  for (const char *t : types) {
    size_t n = strlen(t);
    if (strncasecmp(content_type, t, n) == 0 &&
        (content_type[n] == '\0' || content_type[n] == ';' || content_type[n] == ' '))
      return true;
  }
  return false;
}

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
  if (data->body) ci_membuf_free(data->body);
  delete data;
}

// Keeps what fits under the limit; counts the rest.
void take_body(request_data *data, const char *buf, int len) {
  if (len <= 0) return;
  data->received += (size_t)len;
  if (data->how == mode::convert && data->received > (size_t)cfg_max_body_size) {
    if (data->body) {  // over the limit: the page will not be converted
      ci_membuf_free(data->body);
      data->body = nullptr;
    }
    return;
  }
  if (data->body && ci_membuf_write(data->body, buf, len, 0) < 0) {
    ci_membuf_free(data->body);
    data->body = nullptr;
  }
}

int check_preview(char *preview, int preview_len, ci_request_t *req) {
  request_data *data = static_cast<request_data *>(ci_service_data(req));
  if (!data) return ci_req_allow204(req) ? CI_MOD_ALLOW204 : CI_MOD_ERROR;
  try {
    const char *encoding = ci_http_response_get_header(req, "Content-Encoding");
    // A page, or an error page (its status is kept); not a partial one,
    // nor the answer to a HEAD request, which has no body to convert.
    const char *request_line = ci_http_request(req);
    bool head = request_line && strncasecmp(request_line, "HEAD ", 5) == 0;
    int status = head ? 0 : response_status(req);
    bool page = (status == 200 || status == 203 || (status >= 400 && status <= 599)) &&
                is_page_type(ci_http_response_get_header(req, "Content-Type"));
    if (!page) {
      if (ci_req_allow204(req)) return CI_MOD_ALLOW204;
      data->how = mode::pass;
      if (ci_req_hasbody(req)) {
        data->body = ci_membuf_new();
        take_body(data, preview, preview_len);
      }
      ci_req_unlock_data(req);
      return CI_MOD_CONTINUE;
    }
    data->how = mode::convert;
    data->compressed = encoding && strcasecmp(encoding, "identity") != 0;
    ci_off_t length = ci_http_content_length(req);
    if (length > (ci_off_t)cfg_max_body_size) data->received = (size_t)length;  // known too large
    if (!data->compressed && data->received <= (size_t)cfg_max_body_size)
      data->body = ci_membuf_new_sized(length > 0 ? (int)length + 1 : 8192);
    take_body(data, preview, preview_len);
    ci_req_lock_data(req);
    return CI_MOD_CONTINUE;
  } catch (...) {
    ci_debug_printf(1, "tarnwick: %s: out of memory in the preview\n", data->url.c_str());
    return ci_req_allow204(req) ? CI_MOD_ALLOW204 : CI_MOD_ERROR;
  }
}

// Replaces the response's entity headers with the deck's.
void deck_headers(ci_request_t *req, size_t deck_len) {
  static const char *const gone[] = {"Content-Type", "Content-Length", "Content-Encoding",
                                     "ETag", "Accept-Ranges", "Content-MD5", "Vary",
                                     "Content-Range", "Content-Location"};
  for (const char *h : gone)
    while (ci_http_response_remove_header(req, h)) {
    }
  char line[64];
  snprintf(line, sizeof line, "Content-Length: %zu", deck_len);
  ci_http_response_add_header(req, "Content-Type: text/x-hdml; charset=Shift_JIS");
  ci_http_response_add_header(req, line);
  ci_http_response_add_header(req, "Vary: User-Agent, Accept");
}

// The deck for the collected page, or the error deck saying why there is none.
void make_deck(request_data *data, ci_request_t *req) {
  current_url = data->url.c_str();
  error_reason why = error_reason::none;
  std::string detail;
  if (data->compressed) {
    why = error_reason::compressed;
  } else if (data->received > (size_t)cfg_max_body_size) {
    why = error_reason::too_large;
    detail = std::to_string(cfg_max_body_size);
  } else if (!data->body) {
    why = error_reason::no_memory;
  }
  if (why == error_reason::none) {
    const char *page = data->body->buf;
    size_t len = (size_t)ci_membuf_size(data->body);
    if (len == 0) why = error_reason::empty;
    const char *type = ci_http_response_get_header(req, "Content-Type");
    std::string charset = charset_detect(type ? type : "", page, len);
    std::string converted;
    if (why == error_reason::none && charset_lookup(charset) != charset_shift_jis) {
      switch (charset_to_cp932(charset, page, len, &converted)) {
        case charset_ok:
          page = converted.data();
          len = converted.size();
          break;
        case charset_unknown_name:
          why = error_reason::unknown_charset;
          detail = charset;
          break;
        case charset_no_memory: why = error_reason::no_memory; break;
      }
    }
    if (why == error_reason::none) {
      tarnwick_converter *cv = thread_converter();
      char *deck = nullptr;
      size_t deck_len = 0;
      int result = cv ? tarnwick_convert(cv, page, len, &deck, &deck_len) : -1;
      if (result == 0) {
        data->deck.assign(deck, deck_len);
        tarnwick_free_deck(deck);
      } else {
        why = result == 2 ? error_reason::no_memory
              : result == 1 ? error_reason::no_deck
                            : error_reason::no_converter;
        if (!cv) detail = strerror(errno);
      }
    }
  }
  if (why != error_reason::none) {
    ci_debug_printf(1, "tarnwick: %s: %s\n", data->url.c_str(),
                    error_log_text(why, detail).c_str());
    data->deck = error_deck(why, detail, data->url);
  }
  current_url = "";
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

int end_of_data(ci_request_t *req) {
  request_data *data = static_cast<request_data *>(ci_service_data(req));
  if (!data) return CI_MOD_ERROR;
  data->eof = true;
  if (data->how == mode::pass) {
    if (data->body) ci_membuf_write(data->body, nullptr, 0, 1);
    return CI_MOD_DONE;
  }
  try {
    make_deck(data, req);
  } catch (...) {
    // Out of memory while converting: the short deck needs little.
    ci_debug_printf(1, "tarnwick: %s: out of memory\n", data->url.c_str());
    data->deck.clear();
    try {
      data->deck = error_deck(error_reason::no_memory, "", data->url);
    } catch (...) {
      return CI_MOD_ERROR;
    }
  }
  if (data->body) {
    ci_membuf_free(data->body);
    data->body = nullptr;
  }
  if (!ci_http_response_headers(req)) return CI_MOD_ERROR;
  if (!ci_req_hasbody(req) && !give_body(req)) return CI_MOD_ERROR;
  deck_headers(req, data->deck.size());
  data->ready = true;
  ci_req_unlock_data(req);
  return CI_MOD_DONE;
}

int service_io(char *wbuf, int *wlen, char *rbuf, int *rlen, int iseof, ci_request_t *req) {
  request_data *data = static_cast<request_data *>(ci_service_data(req));
  if (!data) return CI_ERROR;
  if (rbuf && rlen) take_body(data, rbuf, *rlen);
  if (iseof) data->eof = true;
  if (wbuf && wlen) {
    if (data->how == mode::pass) {
      *wlen = data->body ? ci_membuf_read(data->body, wbuf, *wlen) : CI_EOF;
    } else if (!data->ready) {
      *wlen = 0;
    } else if (data->sent >= data->deck.size()) {
      *wlen = CI_EOF;
    } else {
      size_t n = data->deck.size() - data->sent;
      if (n > (size_t)*wlen) n = (size_t)*wlen;
      memcpy(wbuf, data->deck.data() + data->sent, n);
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
  if (cfg_max_body_size <= 0) cfg_max_body_size = 48 * 1024;
  if (cfg_max_body_size >= 60000)
    ci_debug_printf(1,
                    "tarnwick: MaxBodySize %ld: Squid 5.7 stalls responses whose body passes "
                    "64 KB while a service holds them; 48k is safe\n",
                    cfg_max_body_size);
  // A converter made now tells at once whether the options work (an
  // emoji file that cannot be read).
  tarnwick_options options;
  tarnwick_options_init(&options);
  options.emoji_file = cfg_emoji_file;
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
    ICAP_RESPMOD,                                // mod_type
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
