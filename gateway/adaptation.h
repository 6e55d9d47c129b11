// SPDX-License-Identifier: Apache-2.0
// The gateway's adaptation of one HTTP response, shared by its front ends
// (the c-icap service; the eCAP adapter): which responses are converted,
// what is kept of a page's body, when the deck is ready, and the deck and
// the headers that go with it.  A front end feeds it the response's
// headers and body bytes; it knows nothing of ICAP or eCAP.
#ifndef TARNWICK_GATEWAY_ADAPTATION_H
#define TARNWICK_GATEWAY_ADAPTATION_H

#include <stddef.h>
#include <time.h>

#include <string>

#include "error_deck.h"
#include "image_adaptation.h"
#include "strinput.h"

// The directives (tarnwick.* in c-icap, ecap_service parameters in Squid).
struct adaptation_config {
  bool rewrite_links = false;  // .html -> .hdml in link targets
  bool gif_to_bmp = false;     // .gif -> .bmp in image sources
  bool images = true;          // images produce output at all
  bool image_alt = false;      // images as their ALT text
  int pictographs = TARNWICK_PICTOGRAPHS_ICONS;
  std::string emoji_file;      // "" for the built-in table
  long max_body_size = 1024 * 1024;  // the largest page converted, in bytes
  long timeout_ms = 20000;     // the longest a page may take to arrive
  // GIF, JPEG and PNG responses (Images convert|keep|drop; image_adaptation.h).
  image_mode image_responses = image_mode::convert;
  // The deck limit for handsets that do not state their own in
  // x-up-devcap-max-pdu (MaxDeck; parts.h); 0: their decks are not split.
  long max_deck = 0;
};

// The options of a converter made for this configuration.
void adaptation_options(const adaptation_config &config, tarnwick_options *options,
                        const char **emoji_file);

// What the front end knows of a response before its body.
struct response_head {
  bool head_request = false;  // the request was HEAD: the response has no body
  int status = 0;             // 0 when there is no status line
  std::string content_type;
  std::string content_encoding;
  long long content_length = -1;  // -1 when unknown (chunked, or to the end)
  std::string url;
  // The handset's x-up-devcap-screenpixels, -screendepth and -max-pdu
  // request headers ("" when absent), for an image's BMP.
  std::string screen_pixels, screen_depth, max_pdu;
  // The part asked for (X-Tarnwick-Part, set by the request's adaptation;
  // "" when absent): with a deck limit, the part of the deck's chain sent.
  std::string part;
  // The request's URL with its query, when url lacks it ("": url).
  std::string page_url;
};

// What happens to a response.  An image to convert (or to answer with the
// placeholder) takes the same course as a page: convert or reject.
enum class verdict {
  pass,       // untouched
  head,       // the headers a page's deck gets, and no body (HEAD)
  convert,    // collected, then the deck (or an error deck) replaces it
  reject,     // the error deck now (known too large, compressed); the body is dropped
};

// Returns true when the media type of a Content-Type value is one that
// carries i-mode pages.
bool is_page_type(const char *content_type);

// The headers a deck's response loses, and those it gets (without
// Content-Length, which the front end adds when it knows the deck's size).
extern const char *const deck_removed_headers[];
extern const size_t deck_removed_header_count;
extern const char *const deck_added_headers[];
extern const size_t deck_added_header_count;

// One response.  Not thread-safe; one object per response, used by one
// thread at a time.
class page_adaptation {
 public:
  // Decides what happens to the response; now_ms is the time it arrived
  // (a monotonic clock, milliseconds).
  verdict start(const adaptation_config &config, const response_head &head, long long now_ms);

  // Takes body bytes.  Returns true when the deck has become ready because
  // of them (the page passed the limit, or took too long): what comes after
  // is dropped.
  bool take(const char *data, size_t len, long long now_ms);

  // Returns true (and makes the error deck ready) when the page has taken
  // longer than the configured time and its deck is not ready yet.
  bool check_time(long long now_ms);

  // The end of the body: converts what was collected with the converter
  // given (nullptr when none could be made; errno then says why), an
  // image with images (nullptr: image_transcode, here).  After it, ready()
  // is true.
  void finish(tarnwick_converter *converter, image_transcoder *images = nullptr);

  // Out of memory outside the converter: the short error deck.  Returns
  // false when even that cannot be made.
  bool fail_no_memory();

  bool ready() const { return ready_; }
  // The deck (one part of its chain when split), or an image's BMP.
  const std::string &deck() const { return deck_; }
  // True for an image response (its "deck" is a BMP).
  bool image() const { return image_; }
  // The headers the response loses and gets: a deck's, or an image's
  // (Content-Type: image/bmp); without Content-Length.
  const char *const *removed_headers(size_t *count) const;
  const char *const *added_headers(size_t *count) const;
  verdict what() const { return verdict_; }
  // The reason of an error deck (none for a page's own deck), and the line
  // for the log.
  error_reason reason() const { return why_; }
  // True when there is a line for the log: an error deck's reason, or why
  // an image got the placeholder.
  bool has_log() const { return why_ != error_reason::none || !image_note_.empty(); }
  std::string log_text() const;
  // The milliseconds left before the page takes too long (0 when over).
  long long time_left(long long now_ms) const;
  size_t received() const { return received_; }
  const std::string &url() const { return url_; }

  // A monotonic clock in milliseconds.
  static long long now_ms();

 private:
  void error(error_reason why, const std::string &detail);
  void image_failed(const std::string &why);

  adaptation_config config_;
  std::string url_;
  std::string content_type_;
  verdict verdict_ = verdict::pass;
  std::string body_;      // what was collected
  size_t received_ = 0;   // body bytes seen, kept or not
  bool ready_ = false;
  std::string deck_;
  error_reason why_ = error_reason::none;
  std::string detail_;
  long long deadline_ms_ = 0;
  bool image_ = false;
  image_target target_;
  std::string image_note_;  // why the image got the placeholder
  // A page's deck over deck_limit_ bytes (0: none) is sent as part part_
  // of its chain, the next part's URL made from part_url_.
  long deck_limit_ = 0;
  long part_ = 1;
  std::string part_url_;
};

#endif
