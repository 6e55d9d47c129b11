// SPDX-License-Identifier: Apache-2.0
// Images for HDML handsets: a GIF, JPEG or PNG response to a handset
// becomes a BMP it can draw (the image transcoder, images/), sized from what
// the handset says of itself in its request (x-up-devcap-screenpixels,
// x-up-devcap-screendepth, x-up-devcap-max-pdu).  The URL stays; the
// response's type becomes image/bmp.  Used by page_adaptation
// (adaptation.h); knows nothing of ICAP or eCAP.
#ifndef TARNWICK_GATEWAY_IMAGE_ADAPTATION_H
#define TARNWICK_GATEWAY_IMAGE_ADAPTATION_H

#include <stddef.h>

#include <string>

// What happens to an image response to a handset (the Images directive).
enum class image_mode {
  convert,  // a BMP made for the handset (default)
  keep,     // the origin's bytes, untouched
  drop,     // the placeholder: a 1x1 white BMP, without the origin's bytes
};

// How the transcoder sizes one handset's BMP.  The defaults are the
// transcoder's: 96 pixels wide, black and white, at most 1492 bytes.
struct image_target {
  int width = 96;          // x-up-devcap-screenpixels W,H (or WxH): W
  int depth = 1;           // x-up-devcap-screendepth: 1, 2, or 4 for 4 or more
  long max_bytes = 1492;   // x-up-devcap-max-pdu
  bool operator==(const image_target &o) const {
    return width == o.width && depth == o.depth && max_bytes == o.max_bytes;
  }
};

// The handset's request headers as they came ("" for one that is absent);
// a value that cannot be read leaves that default.
image_target image_target_from_headers(const std::string &screen_pixels,
                                       const std::string &screen_depth,
                                       const std::string &max_pdu);

// Returns true when the media type of a Content-Type value is one the
// transcoder reads: image/gif, image/jpeg (image/jpg, image/pjpeg), image/png.
bool is_image_type(const char *content_type);

// Reads the value of the Images directive into *mode: convert, keep or
// drop.  "on" is convert (images in decks, as before, and now converted)
// and "off" sets *deck_images false (the console's --no-images) and keeps
// image responses untouched.  Returns false for any other value.
bool parse_images_directive(const char *value, image_mode *mode, bool *deck_images);
const char *image_mode_name(image_mode mode);

// True when this build has the transcoder (built with libvips).
bool image_transcoder_built();

// Done once by a front end when its directives are read, before any image
// is transcoded (and in c-icap before its children are forked: libvips
// itself starts later, in each process, at its first image): libvips works
// with one thread per transcoding, and its warnings stay off the log.
// Returns the mode to use: convert becomes keep, with *note saying why,
// in a build without the transcoder.
image_mode image_prepare(image_mode wanted, std::string *note);

// The placeholder BMP of drop and of a failed transcoding.
const std::string &image_placeholder();

// Transcodes image bytes for target; on success returns true with the BMP
// in *bmp and, when it was scaled to fit the byte limit, that in *note;
// on failure returns false with the reason in *note.
bool image_transcode(const std::string &image, const image_target &target, std::string *bmp,
                     std::string *note);

// Where a front end has images transcoded, when not by image_transcode in
// its own process (the eCAP adapter: in child processes, so that a decoder
// that aborts ends one of those and not Squid).  Same contract as
// image_transcode; called from any of the front end's threads.
class image_transcoder {
 public:
  virtual ~image_transcoder() = default;
  virtual bool transcode(const std::string &image, const image_target &target, std::string *bmp,
                         std::string *note) = 0;
};

#endif
