// SPDX-License-Identifier: Apache-2.0
// The adaptation of one response: selection, collection, limits and the deck.
#include "adaptation.h"

#include <errno.h>
#include <string.h>
#include <strings.h>

#include <new>

#include "charset.h"
#include "media_type.h"
#include "parts.h"
#include "split.h"

// Turns one HTTP response into the deck or BMP that replaces it. start() settles the verdict, the
// limits and the deadline, take() gathers body bytes, and finish() converts them; each can also
// end early through error() or image_failed(). Every outcome lands in deck_ and is announced by
// ready_, after which take(), check_time() and finish() leave deck_ alone. start() has to run
// first, because the others work from the configuration, URL and deadline it stores.
const char *const deck_removed_headers[] = {
    "Content-Type", "Content-Length", "Content-Encoding", "ETag",         "Accept-Ranges",
    "Content-MD5",  "Vary",           "Content-Range",    "Content-Location"};
const size_t deck_removed_header_count = sizeof deck_removed_headers / sizeof *deck_removed_headers;
const char *const deck_added_headers[] = {"Content-Type: text/x-hdml; charset=Shift_JIS",
                                          "Vary: User-Agent, Accept"};
const size_t deck_added_header_count = sizeof deck_added_headers / sizeof *deck_added_headers;

namespace {
// An image's BMP: the same headers go, and the BMP's type comes.
const char *const image_added_headers[] = {"Content-Type: image/bmp", "Vary: User-Agent, Accept"};
}  // namespace

const char *const *page_adaptation::removed_headers(size_t *count) const {
  *count = deck_removed_header_count;
  return deck_removed_headers;
}

// Depends on image_, so it gives the right list only after start() has classified the response.
const char *const *page_adaptation::added_headers(size_t *count) const {
  if (image_) {
    *count = sizeof image_added_headers / sizeof *image_added_headers;
    return image_added_headers;
  }
  *count = deck_added_header_count;
  return deck_added_headers;
}

// An image dropped on request sets neither why_ nor image_note_, so it yields an empty text and no
// log line.
std::string page_adaptation::log_text() const {
  if (why_ != error_reason::none) return error_log_text(why_, detail_);
  if (image_note_.empty()) return "";
  return "image: " + image_note_ + "; the handset gets the placeholder";
}

// why_ stays none here: an image's failure shows only in image_note_, which has_log() and
// log_text() look at separately.
void page_adaptation::image_failed(const std::string &why) {
  body_.clear();
  body_.shrink_to_fit();
  image_note_ = why;
  deck_ = image_placeholder();
  ready_ = true;
}

void adaptation_options(const adaptation_config &config, tarnwick_options *options,
                        const char **emoji_file) {
  tarnwick_options_init(options);
  options->a_href_tarnwick = config.rewrite_links ? 1 : 0;
  options->img_src_gif2bmp = config.gif_to_bmp ? 1 : 0;
  options->img = config.images ? 1 : 0;
  options->img_alt = config.image_alt ? 1 : 0;
  options->pictographs = config.pictographs;
  *emoji_file = config.emoji_file.empty() ? nullptr : config.emoji_file.c_str();
  // Both pointers borrow config's own string, so config must stay alive and unchanged for as long
  // as either of them is read.
  options->emoji_file = *emoji_file;
}

bool is_page_type(const char *content_type) {
  static const char *const types[] = {"text/html", "text/x-chtml", "application/xhtml+xml"};
  return is_media_type(content_type, types, sizeof types / sizeof types[0]);
}

// A monotonic clock keeps the deadline steady when the wall clock is set. Fractions are cut: 5 s
// and 1,999,999 ns give 5001.
long long page_adaptation::now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Ends the conversion for good by setting ready_. detail carries the limit as text, in bytes for
// too_large and in seconds for too_slow, so callers convert the unit beforehand.
void page_adaptation::error(error_reason why, const std::string &detail) {
  if (image_) {
    // An image gets the placeholder, whatever stopped it.
    switch (why) {
      case error_reason::too_large:
        return image_failed("the image is too large (the limit is " + detail + " bytes)");
      case error_reason::compressed: return image_failed("the image came compressed");
      case error_reason::too_slow:
        return image_failed("the image took too long (the limit is " + detail + " seconds)");
      case error_reason::no_memory: return image_failed("out of memory");
      default: return image_failed(error_log_text(why, detail));
    }
  }
  why_ = why;
  detail_ = detail;
  body_.clear();
  body_.shrink_to_fit();
  deck_ = error_deck(why, detail, url_);
  ready_ = true;
}

// Releases the body and the old deck first, to leave room for the short one. error() builds
// strings and may itself run out of memory; the catch turns that into false.
bool page_adaptation::fail_no_memory() {
  try {
    body_.clear();
    body_.shrink_to_fit();
    deck_.clear();
    error(error_reason::no_memory, "");
    return true;
  } catch (...) {
    return false;
  }
}

verdict page_adaptation::start(const adaptation_config &config, const response_head &head,
                               long long now) {
  config_ = config;
  url_ = head.url;
  content_type_ = head.content_type;
  deadline_ms_ = now + config.timeout_ms;
  // A page, or an error page (its status is kept); not a partial one.
  int s = head.status;
  // A 206 or 304 matches neither this test nor the image test below, so it passes untouched even
  // with a page's media type.
  bool page = (s == 200 || s == 203 || (s >= 400 && s <= 599)) &&
              is_page_type(head.content_type.c_str());
  // An image (not an error page's, not a partial one), unless Images keep,
  // or convert in a build without the transcoder.
  image_mode images = config.image_responses;
  if (images == image_mode::convert && !image_transcoder_built()) images = image_mode::keep;
  image_ = !page && (s == 200 || s == 203) && images != image_mode::keep &&
           is_image_type(head.content_type.c_str());
  if (!page && !image_) return verdict_ = verdict::pass;
  if (image_) target_ = image_target_from_headers(head.screen_pixels, head.screen_depth, head.max_pdu);
  if (page) {
    // A handset with a deck limit gets its part of the deck's chain: the
    // one the request's adaptation names, else the one the URL names (a
    // gateway whose requests are not adapted), else the first.
    deck_limit_ = handset_deck_limit(head.max_pdu, config.max_deck);
    if (deck_limit_ > 0) {
      std::string page_url = head.page_url.empty() ? head.url : head.page_url;
      // The template is made from the full URL, before strip_part_parameter gets page_url to
      // change.
      part_url_ = part_url_template(page_url);
      long from_url = 0;
      strip_part_parameter(&page_url, &from_url);
      part_ = parse_part_number(head.part);
      // If the header's part parses to 0 and the URL names part 3, part_ becomes 3; if neither
      // names one, it is 1.
      if (part_ == 0) part_ = from_url > 0 ? from_url : 1;
    }
  }
  // Comes after image_ is set, so that added_headers() already gives a HEAD response the same list
  // as a GET.
  if (head.head_request) return verdict_ = verdict::head;
  verdict_ = verdict::convert;
  if (image_ && images == image_mode::drop) {
    // Dropped as asked: the placeholder at once, nothing to log.
    body_.clear();
    deck_ = image_placeholder();
    ready_ = true;
    return verdict_ = verdict::reject;
  }
  const std::string &enc = head.content_encoding;
  if (!enc.empty() && strcasecmp(enc.c_str(), "identity") != 0) {
    error(error_reason::compressed, "");
    return verdict_ = verdict::reject;
  }
  // An unknown length (-1) gets through here and is caught by the count in take(). A length equal
  // to the limit is accepted.
  if (head.content_length > (long long)config.max_body_size) {
    error(error_reason::too_large, std::to_string(config.max_body_size));
    return verdict_ = verdict::reject;
  }
  // The check above bounds this reservation, and the test for a positive length keeps -1 from
  // becoming a huge size_t.
  if (head.content_length > 0) body_.reserve((size_t)head.content_length);
  return verdict_;
}

bool page_adaptation::take(const char *data, size_t len, long long now) {
  // Counted before the early return, so received() includes bytes that are dropped.
  received_ += len;
  if (ready_ || verdict_ != verdict::convert) return false;
  // Tested before the append, so body_ never grows past the limit, even when no length was
  // announced.
  if (received_ > (size_t)config_.max_body_size) {
    error(error_reason::too_large, std::to_string(config_.max_body_size));
    return true;
  }
  if (check_time(now)) return true;
  body_.append(data, len);  // may throw std::bad_alloc: the front end's fail_no_memory
  return false;
}

bool page_adaptation::check_time(long long now) {
  if (ready_ || verdict_ != verdict::convert || now < deadline_ms_) return false;
  // Rounds up to whole seconds: 20000 ms gives 20, and 1500 ms gives 2.
  error(error_reason::too_slow, std::to_string((config_.timeout_ms + 999) / 1000));
  return true;
}

long long page_adaptation::time_left(long long now) const {
  return now >= deadline_ms_ ? 0 : deadline_ms_ - now;
}

void page_adaptation::finish(tarnwick_converter *converter, image_transcoder *images) {
  // A passed, HEAD or already answered response has nothing to convert; only ready_ is set.
  if (ready_ || verdict_ != verdict::convert) {
    ready_ = true;
    return;
  }
  if (image_) {
    if (body_.empty()) return image_failed("the image is empty");
    std::string bmp, note;
    bool made = images ? images->transcode(body_, target_, &bmp, &note)
                       : image_transcode(body_, target_, &bmp, &note);
    if (!made) return image_failed(note);
    // Swapping hands the BMP over without copying it.
    deck_.swap(bmp);
    body_.clear();
    body_.shrink_to_fit();
    ready_ = true;
    return;
  }
  const char *page = body_.data();
  size_t len = body_.size();
  if (len == 0) return error(error_reason::empty, "");
  std::string charset = charset_detect(content_type_, page, len);
  // page and len may come to point into this string, so it has to live until tarnwick_convert has
  // returned.
  std::string converted;
  if (charset_lookup(charset) != charset_shift_jis) {
    switch (charset_to_cp932(charset, page, len, &converted)) {
      case charset_ok:
        page = converted.data();
        len = converted.size();
        break;
      case charset_unknown_name: return error(error_reason::unknown_charset, charset);
      case charset_no_memory: return error(error_reason::no_memory, "");
    }
  }
  if (!converter) return error(error_reason::no_converter, strerror(errno));
  char *deck = nullptr;
  size_t deck_len = 0;
  int result = tarnwick_convert(converter, page, len, &deck, &deck_len);
  if (result != 0)
    return error(result == 2 ? error_reason::no_memory : error_reason::no_deck, "");
  if (deck_limit_ > 0) {
    // The part asked for; past the chain's end (the page has become
    // shorter since), its last part.  Split as the console's --split does
    // (in fewer bytes first).
    tarnwick_split_options so;
    tarnwick_split_options_init(&so);
    so.max_deck = (size_t)deck_limit_;
    so.part = (int)part_;
    so.part_url = part_url_.c_str();
    so.compact = 1;
    char *part = nullptr;
    size_t part_len = 0;
    int parts = 0;
    int split = tarnwick_split(deck, deck_len, &so, &part, &part_len, &parts);
    // For part 5 of a chain that now has 3 parts, the first call returns 1 with parts at 3, and
    // the second call asks for part 3.
    if (split == 1 && parts > 0 && so.part > parts) {
      so.part = parts;
      split = tarnwick_split(deck, deck_len, &so, &part, &part_len, &parts);
    }
    // The whole deck is no longer needed, whichever way the split went; from here on deck can only
    // be the part.
    tarnwick_free_deck(deck);
    if (split != 0 && split != 3)
      return error(split == 2 ? error_reason::no_memory : error_reason::no_deck, "");
    deck = part;
    deck_len = part_len;
  }
  try {
    deck_.assign(deck, deck_len);
  } catch (...) {
    // The deck is a plain buffer that no destructor frees, so it is released by hand before the
    // exception goes on to the front end.
    tarnwick_free_deck(deck);
    throw;
  }
  tarnwick_free_deck(deck);
  body_.clear();
  body_.shrink_to_fit();
  ready_ = true;
}
