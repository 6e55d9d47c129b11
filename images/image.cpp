// SPDX-License-Identifier: Apache-2.0
// The image transcoder's C interface: libvips decodes (GIF, JPEG, PNG only,
// each through its own loader, the pixel count checked from the header
// before a pixel is decoded), flattens transparency onto white and turns
// colour into grey; bitmap.cpp scales, dithers and writes the BMP.
#include "image.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <vector>

#include <vips/vips.h>

#include "bitmap.h"

using namespace tarnwick_images;

namespace {

enum kind { kind_none, kind_gif, kind_jpeg, kind_png };

kind sniff(const unsigned char *p, size_t len) {
  if (len >= 6 && (memcmp(p, "GIF87a", 6) == 0 || memcmp(p, "GIF89a", 6) == 0)) return kind_gif;
  if (len >= 3 && p[0] == 0xff && p[1] == 0xd8 && p[2] == 0xff) return kind_jpeg;
  if (len >= 8 && memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return kind_png;
  return kind_none;
}

// libvips is started once for the process, the first time it is needed.
bool start_libvips() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = vips_init("tarnwick") == 0; });
  return ok;
}

// Fills in the info record's message.
void say(tarnwick_image_info *info, const char *format, ...) __attribute__((format(printf, 2, 3)));
void say(tarnwick_image_info *info, const char *format, ...) {
  if (!info) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(info->message, sizeof info->message, format, ap);
  va_end(ap);
}

// The objects of one decoding, released together.
struct pipeline {
  VipsSource *source = nullptr;
  std::vector<VipsImage *> images;
  ~pipeline() {
    for (VipsImage *i : images) g_object_unref(i);
    if (source) g_object_unref(source);
  }
  VipsImage *last() const { return images.back(); }
  // Keeps the image an operation made; `out` is read after the operation ran.
  bool add(int rc, VipsImage *&out) {
    if (rc != 0 || !out) return false;
    images.push_back(out);
    out = nullptr;
    return true;
  }
};

// sRGB (0 .. 255) to linear light, and linear light (in 1/16384 steps) back.
struct srgb_tables {
  float linear[256];
  uint8_t encode[16385];
  srgb_tables() {
    for (int i = 0; i < 256; i++) {
      double v = i / 255.0;
      linear[i] = (float)(v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4));
    }
    for (int i = 0; i <= 16384; i++) {
      double y = i / 16384.0;
      double v = y <= 0.0031308 ? 12.92 * y : 1.055 * pow(y, 1 / 2.4) - 0.055;
      encode[i] = (uint8_t)lrint(v * 255);
    }
  }
};

// Grey bytes from 8-bit pixels of 1 to 4 bands (grey, grey and alpha, RGB,
// RGBA): transparency over white, then colour as its luminance (Rec. 709
// weights, in linear light).
void to_grey(const uint8_t *px, int bands, size_t n, uint8_t *out) {
  static const srgb_tables t;
  for (size_t i = 0; i < n; i++, px += bands) {
    int v;
    if (bands <= 2) {
      v = px[0];
    } else {
      float y = 0.2126f * t.linear[px[0]] + 0.7152f * t.linear[px[1]] +
                0.0722f * t.linear[px[2]];
      int k = (int)(y * 16384 + 0.5f);
      v = t.encode[k < 0 ? 0 : k > 16384 ? 16384 : k];
    }
    if (bands == 2 || bands == 4) {
      int a = px[bands - 1];
      v = (v * a + 255 * (255 - a) + 127) / 255;
    }
    out[i] = (uint8_t)v;
  }
}

// Decodes the image into grey bytes (one per pixel, rows top to bottom).
// `sized` is called with the size from the header, before any pixel is
// decoded; a result other than TARNWICK_IMAGE_OK stops there.
template <class F>
int decode(kind k, const void *data, size_t len, const tarnwick_image_options &o,
           tarnwick_image_info *info, F sized, std::vector<uint8_t> *grey) {
  pipeline p;
  p.source = vips_source_new_from_memory(data, len);
  if (!p.source) {
    vips_error_clear();
    return TARNWICK_IMAGE_NO_MEMORY;
  }
  VipsImage *in = nullptr;
  int rc;
  // Only the header is read here; pixels are decoded on demand below.
  switch (k) {
    case kind_gif:
      rc = vips_gifload_source(p.source, &in, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                               VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case kind_jpeg:
      rc = vips_jpegload_source(p.source, &in, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                VIPS_FAIL_ON_ERROR, "autorotate", FALSE, nullptr);
      break;
    default:
      rc = vips_pngload_source(p.source, &in, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                               VIPS_FAIL_ON_ERROR, "unlimited", FALSE, nullptr);
      break;
  }
  if (!p.add(rc, in)) {
    vips_error_clear();
    say(info, "the image is broken: its header cannot be read");
    return TARNWICK_IMAGE_CORRUPT;
  }
  int sw = vips_image_get_width(p.last()), sh = vips_image_get_height(p.last());
  if (info) {
    info->source_width = sw;
    info->source_height = sh;
  }
  if (sw <= 0 || sh <= 0) {
    say(info, "the image is broken: its size is %dx%d", sw, sh);
    return TARNWICK_IMAGE_CORRUPT;
  }
  if ((unsigned long long)sw * (unsigned long long)sh > o.max_pixels) {
    say(info, "the image is %dx%d, more than %zu pixels: not decoded", sw, sh, o.max_pixels);
    return TARNWICK_IMAGE_TOO_LARGE;
  }
  rc = sized(sw, sh);
  if (rc != TARNWICK_IMAGE_OK) return rc;

  VipsImage *out = nullptr;
  // 8-bit grey or sRGB, with or without alpha (nearly every GIF, JPEG and
  // PNG): the decoded bytes are made grey here, in one pass.
  if (vips_image_get_format(p.last()) == VIPS_FORMAT_UCHAR &&
      (vips_image_get_interpretation(p.last()) == VIPS_INTERPRETATION_sRGB ||
       vips_image_get_interpretation(p.last()) == VIPS_INTERPRETATION_B_W) &&
      vips_image_get_bands(p.last()) >= 1 && vips_image_get_bands(p.last()) <= 4) {
    int bands = vips_image_get_bands(p.last());
    size_t size = 0;
    void *pixels = vips_image_write_to_memory(p.last(), &size);
    if (!pixels) goto failed;
    if (size != (size_t)sw * sh * bands) {
      g_free(pixels);
      goto failed;
    }
    try {
      grey->resize((size_t)sw * sh);
    } catch (const std::bad_alloc &) {
      g_free(pixels);
      return TARNWICK_IMAGE_NO_MEMORY;
    }
    to_grey((const uint8_t *)pixels, bands, (size_t)sw * sh, grey->data());
    g_free(pixels);
    return TARNWICK_IMAGE_OK;
  }
  // Anything else through libvips' own conversions.
  // 16-bit images become 8-bit first (with the interpretation they then have).
  if (vips_image_get_format(p.last()) != VIPS_FORMAT_UCHAR) {
    VipsInterpretation was = vips_image_get_interpretation(p.last());
    bool shift = vips_image_get_format(p.last()) == VIPS_FORMAT_USHORT;
    if (!p.add(vips_cast(p.last(), &out, VIPS_FORMAT_UCHAR, "shift", shift, nullptr), out))
      goto failed;
    VipsInterpretation now = was == VIPS_INTERPRETATION_CMYK ? VIPS_INTERPRETATION_CMYK
                             : vips_image_get_bands(p.last()) >= 3 ? VIPS_INTERPRETATION_sRGB
                                                                   : VIPS_INTERPRETATION_B_W;
    if (!p.add(vips_copy(p.last(), &out, "interpretation", now, nullptr), out)) goto failed;
  }
  // Transparent pixels are white.
  if (vips_image_hasalpha(p.last())) {
    VipsArrayDouble *white = vips_array_double_newv(1, 255.0);
    rc = vips_flatten(p.last(), &out, "background", white, "max_alpha", 255.0, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (!p.add(rc, out)) goto failed;
  }
  if (vips_image_get_interpretation(p.last()) != VIPS_INTERPRETATION_B_W ||
      vips_image_get_bands(p.last()) != 1) {
    if (!p.add(vips_colourspace(p.last(), &out, VIPS_INTERPRETATION_B_W, nullptr), out))
      goto failed;
  }
  if (vips_image_get_bands(p.last()) > 1 &&
      !p.add(vips_extract_band(p.last(), &out, 0, nullptr), out))
    goto failed;
  if (vips_image_get_format(p.last()) != VIPS_FORMAT_UCHAR &&
      !p.add(vips_cast_uchar(p.last(), &out, nullptr), out))
    goto failed;
  {
    size_t size = 0;
    void *pixels = vips_image_write_to_memory(p.last(), &size);
    if (!pixels) goto failed;
    if (size != (size_t)sw * sh) {
      g_free(pixels);
      goto failed;
    }
    try {
      grey->assign((uint8_t *)pixels, (uint8_t *)pixels + size);
    } catch (const std::bad_alloc &) {
      g_free(pixels);
      return TARNWICK_IMAGE_NO_MEMORY;
    }
    g_free(pixels);
  }
  return TARNWICK_IMAGE_OK;

failed:
  vips_error_clear();
  say(info, "the image is broken: its %dx%d pixels cannot be decoded", sw, sh);
  return TARNWICK_IMAGE_CORRUPT;
}

}  // namespace

extern "C" {

void tarnwick_image_options_init(tarnwick_image_options *options) {
  if (!options) return;
  options->screen_width = 96;
  options->screen_height = 0;
  options->depth = 1;
  options->max_bytes = 1492;
  options->max_pixels = 4096 * 4096;
}

const char *tarnwick_image_strerror(int result) {
  switch (result) {
    case TARNWICK_IMAGE_OK: return "converted";
    case TARNWICK_IMAGE_UNSUPPORTED: return "not a GIF, JPEG or PNG image";
    case TARNWICK_IMAGE_TOO_LARGE: return "the image has too many pixels";
    case TARNWICK_IMAGE_CORRUPT: return "the image is truncated or broken";
    case TARNWICK_IMAGE_NO_FIT: return "no BMP of the image fits in the byte limit";
    case TARNWICK_IMAGE_BAD_OPTIONS: return "bad transcoding options";
    case TARNWICK_IMAGE_NO_MEMORY: return "out of memory";
    case TARNWICK_IMAGE_NO_LIBRARY: return "libvips could not be started";
    default: return "unknown result";
  }
}

void tarnwick_image_free(unsigned char *bmp) { free(bmp); }

int tarnwick_image_transcode(const void *data, size_t len, const tarnwick_image_options *options,
                             unsigned char **bmp, size_t *bmp_len, tarnwick_image_info *info) {
  if (info) memset(info, 0, sizeof *info);
  if (bmp) *bmp = nullptr;
  if (bmp_len) *bmp_len = 0;
  tarnwick_image_options o;
  tarnwick_image_options_init(&o);
  if (options) o = *options;
  if (!bmp || !bmp_len || (!data && len > 0) || o.screen_width < 1 || o.screen_width > 4096 ||
      (o.depth != 1 && o.depth != 2 && o.depth != 4)) {
    say(info, "bad options: %s", !bmp || !bmp_len ? "no place for the BMP"
                                 : (!data && len > 0) ? "no image data"
                                 : o.screen_width < 1 || o.screen_width > 4096
                                     ? "the screen width must be 1 to 4096 pixels"
                                     : "the depth must be 1, 2 or 4");
    return TARNWICK_IMAGE_BAD_OPTIONS;
  }
  kind k = data ? sniff((const unsigned char *)data, len) : kind_none;
  if (k == kind_none) {
    say(info, "not a GIF, JPEG or PNG image");
    return TARNWICK_IMAGE_UNSUPPORTED;
  }
  if (!start_libvips()) {
    say(info, "libvips could not be started");
    return TARNWICK_IMAGE_NO_LIBRARY;
  }
  try {
    int levels = o.depth == 1 ? 2 : o.depth == 2 ? 4 : 16;
    int bits = bmp_bits(levels);
    int sw = 0, sh = 0, w = 0, h = 0, fit_w = 0, fit_h = 0;
    // The BMP's size, from the image's: the screen's width (never wider than
    // the image), then narrower until the file fits.
    auto sized = [&](int source_w, int source_h) {
      sw = source_w;
      sh = source_h;
      w = sw < o.screen_width ? sw : o.screen_width;
      h = scaled_height(sw, sh, w);
      fit_w = w;
      fit_h = h;
      while (o.max_bytes && bmp_file_size(fit_w, fit_h, bits, levels) > o.max_bytes &&
             fit_w > 1) {
        fit_w--;
        fit_h = scaled_height(sw, sh, fit_w);
      }
      if (o.max_bytes && bmp_file_size(fit_w, fit_h, bits, levels) > o.max_bytes) {
        say(info, "the %dx%d image does not fit in %zu bytes even 1 pixel wide", sw, sh,
            o.max_bytes);
        return (int)TARNWICK_IMAGE_NO_FIT;
      }
      if (fit_h > sh) fit_h = sh;  // a very wide image: never more rows than it has
      return (int)TARNWICK_IMAGE_OK;
    };
    std::vector<uint8_t> grey;
    int rc = decode(k, data, len, o, info, sized, &grey);
    if (rc != TARNWICK_IMAGE_OK) return rc;
    std::vector<float> scaled = area_average(grey.data(), sw, sh, fit_w, fit_h);
    std::vector<uint8_t>().swap(grey);
    std::vector<uint8_t> index = dither(std::move(scaled), fit_w, fit_h, levels);
    std::vector<uint8_t> file = write_bmp(index, fit_w, fit_h, levels);
    unsigned char *out = (unsigned char *)malloc(file.size());
    if (!out) return TARNWICK_IMAGE_NO_MEMORY;
    memcpy(out, file.data(), file.size());
    *bmp = out;
    *bmp_len = file.size();
    if (info) {
      info->width = fit_w;
      info->height = fit_h;
      info->scaled_to_fit = fit_w < w;
    }
    if (fit_w < w)
      say(info, "scaled to %dx%d (not %dx%d) to fit in %zu bytes", fit_w, fit_h, w, h,
          o.max_bytes);
    return TARNWICK_IMAGE_OK;
  } catch (const std::bad_alloc &) {
    say(info, "out of memory");
    return TARNWICK_IMAGE_NO_MEMORY;
  }
}

}  // extern "C"
