// SPDX-License-Identifier: Apache-2.0
// The image transcoder: golden BMPs checked byte for byte and by decoding
// them back with libvips, the options, hostile images, threads and the
// console form.  The fixtures are made by make-fixtures from pixel data;
// TARNWICK_UPDATE_GOLDEN=1 writes the golden BMPs afresh.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "image.h"

namespace {

// Checks the transcoder from outside, through its C interface and by running the console program.
// The golden table drives two tests: one compares bytes and then decodes both BMP and source with
// libvips to compare pixels or tone, the other repeats the conversions in parallel threads. Most
// single conversions pass through the transcode helper, which also checks what a failure must
// leave behind, and check_headers recomputes the BMP's layout from its width and number of greys.
// Hostile inputs are built in memory, by damaging fixtures or by writing headers that claim sizes
// their data does not have.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A missing file is recorded as a failure but does not stop the test, which carries on with empty
// data.
std::string fixture(const std::string &name) {
  std::string data = read_file(std::string(FIXTURES_DIR) + "/" + name);
  EXPECT_FALSE(data.empty()) << "missing fixture " << name;
  return data;
}

// A grey image, one byte a pixel.
struct grey_image {
  int w = 0, h = 0;
  // Rows follow each other from the top with no padding, so pixel (x, y) is at y * w + x; at()
  // does not check the range.
  std::vector<uint8_t> px;
  int at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// Decodes any image with libvips (BMP through its ImageMagick loader),
// transparency flattened onto white, as grey.
bool vips_decode(const std::string &data, grey_image *out) {
  // libvips reads from the caller's bytes while it decodes, so data must outlive the image. The
  // loader is picked from the content, which lets one function take both the sources and the BMPs.
  VipsImage *in = vips_image_new_from_buffer(data.data(), data.size(), "", nullptr);
  if (!in) return false;
  VipsImage *a = nullptr, *b = nullptr, *c = nullptr;
  bool ok = false;
  if (vips_image_hasalpha(in)) {
    VipsArrayDouble *white = vips_array_double_newv(1, 255.0);
    // The result is not tested here: on failure a stays null, and the check before the colour
    // conversion catches it.
    vips_flatten(in, &a, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
  } else {
    a = in;
    // The second reference lets the clean-up loop release in and a alike, though both name the
    // same image here.
    g_object_ref(a);
  }
  if (a && vips_colourspace(a, &b, VIPS_INTERPRETATION_B_W, nullptr) == 0 &&
      vips_cast_uchar(b, &c, nullptr) == 0) {
    size_t size;
    // libvips decodes lazily, so damaged pixel data may come to light only at this point, as a
    // null pointer.
    void *mem = vips_image_write_to_memory(c, &size);
    if (mem) {
      out->w = vips_image_get_width(c);
      out->h = vips_image_get_height(c);
      out->px.assign((uint8_t *)mem, (uint8_t *)mem + size);
      g_free(mem);
      // Holds only for one band of one byte a pixel; a leftover alpha or colour band would make
      // the size a multiple and at() would read the wrong pixels.
      ok = size == (size_t)out->w * out->h;
    }
  }
  for (VipsImage *i : {in, a, b, c})
    if (i) g_object_unref(i);
  return ok;
}

// Reads a little-endian field of the BMP.
uint32_t le(const std::string &b, size_t at, int bytes) {
  uint32_t v = 0;
  // Goes from the highest byte down: D4 05 00 00 gives 0, 0, 0x05 and then 0x05D4, which is 1492.
  // The cast to uint8_t keeps bytes above 0x7F from being sign-extended.
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | (uint8_t)b[at + i];
  return v;
}

// Checks the BMP's headers and palette; returns its width and height.
void check_headers(const std::string &bmp, int levels, int *w, int *h) {
  // The 54 bytes are the 14-byte file header and the 40-byte info header, so every header field
  // read below lies within the data. ASSERT macros need a function returning void, which is why
  // the size comes back through pointers.
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(le(bmp, 2, 4), bmp.size());
  EXPECT_EQ(le(bmp, 10, 4), 54u + 4 * levels);  // pixels right after the palette
  EXPECT_EQ(le(bmp, 14, 4), 40u);              // BITMAPINFOHEADER
  *w = (int)le(bmp, 18, 4);
  *h = (int)le(bmp, 22, 4);
  EXPECT_GT(*h, 0) << "bottom-up rows have a positive height";
  EXPECT_EQ(le(bmp, 26, 2), 1u);
  // Four greys are stored in 4-bit pixels too, with a palette of just four entries.
  int bits = levels == 2 ? 1 : 4;
  EXPECT_EQ(le(bmp, 28, 2), (uint32_t)bits);
  EXPECT_EQ(le(bmp, 30, 4), 0u);  // BI_RGB, uncompressed
  // Rows are padded to whole 4-byte units: 89 pixels of 1 bit give (89 + 31) / 32 * 4 = 12 bytes,
  // and 43 pixels of 4 bits give (172 + 31) / 32 * 4 = 24.
  size_t stride = ((size_t)*w * bits + 31) / 32 * 4;
  EXPECT_EQ(le(bmp, 34, 4), stride * *h);
  EXPECT_EQ(le(bmp, 46, 4), (uint32_t)levels);
  for (int k = 0; k < levels; k++) {
    // Greys are spread evenly from black to white: 0, 85, 170, 255 for four levels, steps of 17
    // for sixteen. Comparing all four bytes of the entry also requires the last one to be zero.
    int g = k * 255 / (levels - 1);
    EXPECT_EQ(le(bmp, 54 + 4 * k, 4), (uint32_t)(g | g << 8 | g << 16)) << "palette " << k;
  }
  // No bytes may follow the pixels. For 89x119 at 1 bit that is 54 + 8 + 12 * 119 = 1490.
  EXPECT_EQ(bmp.size(), 54 + 4 * levels + stride * *h);
}

std::string transcode(const std::string &data, const tarnwick_image_options &o, int expect_rc,
                      tarnwick_image_info *info_out = nullptr) {
  unsigned char *bmp = nullptr;
  // A value no failure should leave: the check for 0 below proves that the transcoder clears the
  // length itself.
  size_t len = 99;
  tarnwick_image_info info;
  int rc = tarnwick_image_transcode(data.data(), data.size(), &o, &bmp, &len, &info);
  EXPECT_EQ(rc, expect_rc) << info.message;
  std::string out;
  if (rc == TARNWICK_IMAGE_OK) {
    EXPECT_NE(bmp, nullptr);
    // Copied out so that the transcoder's buffer can be released before returning; on failure the
    // release gets the null pointer.
    out.assign((const char *)bmp, len);
  } else {
    EXPECT_EQ(bmp, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_NE(info.message[0], '\0') << "a failure says why";
  }
  tarnwick_image_free(bmp);
  if (info_out) *info_out = info;
  return out;
}

// The default arguments repeat the library's defaults, and max_pixels keeps the value set by the
// init call.
tarnwick_image_options options(int width = 96, int depth = 1, size_t max_bytes = 1492) {
  tarnwick_image_options o;
  tarnwick_image_options_init(&o);
  o.screen_width = width;
  o.depth = depth;
  o.max_bytes = max_bytes;
  return o;
}

// What the decoded BMP must show.
enum check_kind {
  same_pixels,  // exactly the source's pixels at (x * step, y * step)
  same_tone,    // 8x8 blocks as bright as libvips' own reduction of the source
  golden_only   // the golden BMP (shared with another case) is the check
};

// The first four fields are the input of a conversion, the rest what it must give. The thread test
// uses only the input and the golden name.
struct golden_case {
  const char *fixture;
  int width, depth;
  size_t max_bytes;
  const char *golden;
  int out_w, out_h;
  check_kind check;
  int step;  // same_pixels: source pixels per output pixel
};

// The byte limit explains the odd sizes. At depth 4 the photo fits as 43x57, 118 + 24 * 57 = 1486
// bytes, while 44x59 would take 1534. At depth 2 the palette is 48 bytes shorter, so 44x59 fits
// with 1486.
const golden_case golden_cases[] = {
    {"bw-96x16.png", 96, 1, 1492, "bw-96x16.bmp", 96, 16, same_pixels, 1},
    {"blocks-192x32.gif", 96, 1, 1492, "blocks-192x32.bmp", 96, 16, same_pixels, 2},
    {"transparent-40x20.gif", 96, 1, 1492, "transparent-40x20.bmp", 40, 20, same_pixels, 1},
    {"ramp16-64x4.png", 96, 4, 1492, "ramp16-64x4-depth4.bmp", 64, 4, same_pixels, 1},
    {"ramp4-64x4.png", 96, 2, 1492, "ramp4-64x4-depth2.bmp", 64, 4, same_pixels, 1},
    // 16-bit: the same BMP as the 8-bit ramp.
    {"ramp16-64x4-16bit.png", 96, 4, 1492, "ramp16-64x4-depth4.bmp", 64, 4, golden_only, 0},
    {"grey128-32x32.png", 96, 1, 1492, "grey128-32x32.bmp", 32, 32, same_tone, 0},
    {"stripes-100x30.png", 96, 1, 1492, "stripes-100x30.bmp", 96, 29, same_tone, 0},
    // 96x128 would be 1598 bytes: scaled further, to 89x119, 1490 bytes.
    {"photo-240x320.gif", 96, 1, 1492, "photo-240x320-gif.bmp", 89, 119, same_tone, 0},
    {"photo-240x320.jpg", 96, 1, 1492, "photo-240x320-jpg.bmp", 89, 119, same_tone, 0},
    {"photo-240x320.png", 96, 1, 0, "photo-240x320-nolimit.bmp", 96, 128, same_tone, 0},
    {"photo-240x320.png", 96, 4, 1492, "photo-240x320-depth4.bmp", 43, 57, same_tone, 0},
    {"photo-240x320.jpg", 48, 2, 1492, "photo-240x320-w48-depth2.bmp", 44, 59, same_tone, 0},
};

TEST(ImageGolden, EachFixtureGivesItsGoldenBmpWhichDecodesToTheExpectedPixels) {
  // Being set is enough, whatever the value.
  bool update = getenv("TARNWICK_UPDATE_GOLDEN") != nullptr;
  for (const golden_case &c : golden_cases) {
    SCOPED_TRACE(c.golden);
    std::string source = fixture(c.fixture);
    tarnwick_image_info info;
    std::string bmp = transcode(source, options(c.width, c.depth, c.max_bytes), 0, &info);
    std::string golden_path = std::string(GOLDEN_DIR) + "/" + c.golden;
    // A golden_only row borrows another row's file, so it must not overwrite it: the comparison
    // with that file is the point of the row.
    if (update && c.check != golden_only) {
      // The temporary stream is closed at the end of this statement, so the comparison below reads
      // the finished file. When updating, that comparison proves little and the decoding checks
      // carry the test.
      std::ofstream(golden_path, std::ios::binary) << bmp;
    }
    EXPECT_TRUE(bmp == read_file(golden_path)) << "differs from " << golden_path;
    int levels = c.depth == 1 ? 2 : c.depth == 2 ? 4 : 16;
    int w = 0, h = 0;
    check_headers(bmp, levels, &w, &h);
    EXPECT_EQ(w, c.out_w);
    EXPECT_EQ(h, c.out_h);
    EXPECT_EQ(info.width, c.out_w);
    EXPECT_EQ(info.height, c.out_h);
    if (c.max_bytes) {
      EXPECT_LE(bmp.size(), c.max_bytes);
    }
    // A result narrower than both screen and source can only come from the byte limit. The photo
    // at 89 is below 96 and 240, so it counts; the 40-pixel GIF is as wide as its source, so it
    // does not.
    bool narrowed = c.out_w < c.width && c.out_w < info.source_width;
    EXPECT_EQ(info.scaled_to_fit, narrowed ? 1 : 0);
    if (narrowed) {
      EXPECT_NE(strstr(info.message, "to fit in"), nullptr) << info.message;
    }

    grey_image out, src;
    ASSERT_TRUE(vips_decode(bmp, &out)) << "libvips cannot decode the BMP";
    ASSERT_TRUE(vips_decode(source, &src));
    // Must stop the test on a mismatch, since the loops below index other pixel data by these
    // sizes.
    ASSERT_EQ(out.w, c.out_w);
    ASSERT_EQ(out.h, c.out_h);
    if (c.check == golden_only) {
      continue;
    } else if (c.check == same_pixels) {
      // Counted and reported once, so that a wrong image does not print a failure for each pixel.
      int wrong = 0;
      for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++)
          if (out.at(x, y) != src.at(x * c.step, y * c.step)) wrong++;
      EXPECT_EQ(wrong, 0) << "pixels differ from the source";
    } else {
      // libvips' own reduction of the source to the BMP's size, compared by
      // 8x8 blocks (where a dither's pattern averages out).
      VipsImage *s = vips_image_new_from_memory(src.px.data(), src.px.size(), src.w, src.h, 1,
                                                VIPS_FORMAT_UCHAR);
      VipsImage *r = nullptr, *r8 = nullptr;
      // Each direction has its own scale because the height was rounded: for 89x119 from 240x320
      // they are 0.3708 and 0.3719, and a single scale could give another height.
      ASSERT_EQ(vips_resize(s, &r, (double)out.w / src.w, "vscale", (double)out.h / src.h,
                            "kernel", VIPS_KERNEL_LINEAR, nullptr), 0);
      ASSERT_EQ(vips_cast_uchar(r, &r8, nullptr), 0);
      size_t size;
      uint8_t *ref = (uint8_t *)vips_image_write_to_memory(r8, &size);
      ASSERT_EQ(size, (size_t)out.w * out.h);
      int worst = 0;
      // Only whole blocks are compared, so a 89x119 image is checked over 88x112 pixels and its
      // right and bottom edges are left out.
      for (int by = 0; by + 8 <= out.h; by += 8)
        for (int bx = 0; bx + 8 <= out.w; bx += 8) {
          int a = 0, b = 0;
          for (int y = by; y < by + 8; y++)
            for (int x = bx; x < bx + 8; x++) {
              a += out.at(x, y);
              b += ref[(size_t)y * out.w + x];
            }
          // The sums cover 64 pixels, so this is the difference of the means, rounded down: sums
          // 1599 apart give 24 and pass, 1600 apart give 25 and fail.
          int d = abs(a - b) / 64;
          if (d > worst) worst = d;
        }
      EXPECT_LE(worst, 24) << "an 8x8 block's mean is off by " << worst << " of 255";
      g_free(ref);
      g_object_unref(r8);
      g_object_unref(r);
      g_object_unref(s);
    }
  }
}

// The sizes the options give.
TEST(ImageOptions, WidthDepthAndByteLimit) {
  // The limits sit on either side of exact sizes. The photo at 96x128 takes 62 + 12 * 128 = 1598
  // bytes, so 1597 forces the next width, 95x127. The smallest BMP is 62 + 4 = 66 bytes, so 65
  // cannot be met.
  struct {
    const char *fixture;
    int width, depth;
    size_t max_bytes;
    int rc, out_w, out_h;
  } cases[] = {
      {"bw-96x16.png", 48, 1, 1492, 0, 48, 8},            // scaled down to the screen
      {"transparent-40x20.gif", 200, 1, 1492, 0, 40, 20},  // never up
      {"photo-240x320.png", 96, 1, 0, 0, 96, 128},        // no byte limit
      {"photo-240x320.png", 96, 1, 1598, 0, 96, 128},     // exactly the file's size
      {"photo-240x320.png", 96, 1, 1597, 0, 95, 127},     // a byte less
      {"photo-240x320.png", 96, 1, 66, 0, 1, 1},          // 62 + 4 bytes: 1x1
      {"photo-240x320.png", 96, 1, 65, TARNWICK_IMAGE_NO_FIT, 0, 0},
      {"bw-96x16.png", 96, 3, 1492, TARNWICK_IMAGE_BAD_OPTIONS, 0, 0},
      {"bw-96x16.png", 0, 1, 1492, TARNWICK_IMAGE_BAD_OPTIONS, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " width " + std::to_string(c.width) + " max " +
                 std::to_string(c.max_bytes));
    tarnwick_image_info info;
    std::string bmp = transcode(fixture(c.fixture), options(c.width, c.depth, c.max_bytes), c.rc,
                                &info);
    // A refused conversion has no BMP to look at, and transcode has already checked its code and
    // message.
    if (c.rc != 0) continue;
    int w, h;
    check_headers(bmp, c.depth == 1 ? 2 : c.depth == 2 ? 4 : 16, &w, &h);
    EXPECT_EQ(w, c.out_w);
    EXPECT_EQ(h, c.out_h);
  }
  // Defaults: 96 pixels, 1 bit, 1492 bytes, 4096 x 4096 pixels.
  tarnwick_image_options d;
  tarnwick_image_options_init(&d);
  EXPECT_EQ(d.screen_width, 96);
  EXPECT_EQ(d.depth, 1);
  EXPECT_EQ(d.max_bytes, 1492u);
  EXPECT_EQ(d.max_pixels, 4096u * 4096u);
  // NULL options are the defaults; NULL out-pointers are refused.
  std::string bw = fixture("bw-96x16.png");
  unsigned char *bmp;
  size_t len;
  // The info pointer may be null as well. The golden file applies because its row in the table
  // uses the default values.
  EXPECT_EQ(tarnwick_image_transcode(bw.data(), bw.size(), nullptr, &bmp, &len, nullptr), 0);
  EXPECT_EQ(std::string((char *)bmp, len), read_file(std::string(GOLDEN_DIR) + "/bw-96x16.bmp"));
  tarnwick_image_free(bmp);
  EXPECT_EQ(tarnwick_image_transcode(bw.data(), bw.size(), nullptr, nullptr, &len, nullptr),
            TARNWICK_IMAGE_BAD_OPTIONS);
}

// --- Hostile images -------------------------------------------------------

uint32_t crc32(const std::string &s) {
  uint32_t c = 0xffffffff;
  for (unsigned char ch : s) {
    c ^= ch;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// PNG stores its numbers with the highest byte first: 100000 is 0x186A0 and becomes 00 01 86 A0.
std::string be32(uint32_t v) {
  return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

// The length counts the data alone, while the CRC covers type and data. A correct CRC matters to
// the size tests, where a wrong one could get the image refused for another reason.
std::string png_chunk(const std::string &type, const std::string &data) {
  return be32((uint32_t)data.size()) + type + data + be32(crc32(type + data));
}

// A PNG header (signature and IHDR) claiming the given size, grey 8-bit,
// then an IDAT of a few zero rows and IEND.
std::string png_claiming(uint32_t w, uint32_t h) {
  // The explicit length keeps the zero bytes, at the first of which a plain C string would end.
  std::string ihdr = be32(w) + be32(h) + std::string("\x08\x00\x00\x00\x00", 5);
  // zlib stream of 4 bytes of zeros, stored
  std::string z("\x78\x01\x01\x04\x00\xfb\xff\x00\x00\x00\x00\x00\x04\x00\x01", 15);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) +
         png_chunk("IEND", "");
}

// The size is written twice, for the screen and for the frame, so both claims agree. Fields are 16
// bits with the low byte first, which makes 65535 the largest claim possible.
std::string gif_claiming(uint16_t w, uint16_t h) {
  auto le16 = [](uint16_t v) { return std::string{(char)(v & 0xff), (char)(v >> 8)}; };
  return std::string("GIF89a") + le16(w) + le16(h) + std::string("\x80\x00\x00", 3) +
         std::string("\x00\x00\x00\xff\xff\xff", 6) + "," + le16(0) + le16(0) + le16(w) +
         le16(h) + std::string("\x00\x02\x02\x44\x01\x00;", 7);
}

// JPEG puts the height before the width, high byte first. The segment lengths count their own two
// bytes: 11 is 2 + 1 + 4 + 4 for the frame and 8 is 2 + 6 for the scan.
std::string jpeg_claiming(uint16_t w, uint16_t h) {
  auto be16 = [](uint16_t v) { return std::string{(char)(v >> 8), (char)(v & 0xff)}; };
  // SOI, a baseline SOF0 of one component, a scan header, a little data,
  // the end.
  return std::string("\xff\xd8", 2) + std::string("\xff\xc0", 2) + be16(11) + "\x08" + be16(h) +
         be16(w) + std::string("\x01\x01\x11\x00", 4) + std::string("\xff\xda", 2) + be16(8) +
         std::string("\x01\x01\x00\x00\x3f\x00", 6) + std::string(16, '\0') +
         std::string("\xff\xd9", 2);
}

// A real PNG of w x h black pixels, as libvips writes it (it compresses to
// little: a decompression bomb).
std::string black_png(int w, int h) {
  VipsImage *b = nullptr;
  EXPECT_EQ(vips_black(&b, w, h, nullptr), 0);
  VipsImage *u = nullptr;
  EXPECT_EQ(vips_cast_uchar(b, &u, nullptr), 0);
  void *buf = nullptr;
  size_t len = 0;
  // libvips allocates the buffer, so it is copied into the string and then released with g_free.
  EXPECT_EQ(vips_pngsave_buffer(u, &buf, &len, "compression", 9, nullptr), 0);
  std::string out((char *)buf, len);
  g_free(buf);
  g_object_unref(u);
  g_object_unref(b);
  return out;
}

TEST(ImageHostile, BrokenHugeAndForeignImagesGiveAClearErrorNeverACrash) {
  std::string png = fixture("photo-240x320.png"), jpg = fixture("photo-240x320.jpg"),
              gif = fixture("photo-240x320.gif");
  std::string bmp = read_file(std::string(GOLDEN_DIR) + "/bw-96x16.bmp");
  std::string corrupt_png = png;
  // XOR with a nonzero value changes every byte it touches. Starting at 200 spares the signature
  // and the header, so the data is still taken for a PNG and the damage is met later.
  for (size_t i = 200; i < corrupt_png.size(); i += 97) corrupt_png[i] ^= 0x5a;
  std::string corrupt_jpg = jpg;
  for (size_t i = 700; i < corrupt_jpg.size(); i += 53) corrupt_jpg[i] = (char)0xff;
  // 400 million pixels against a default cap of 16777216. The check on its compressed length makes
  // sure that the size in the header, not the amount of data, is what gets it refused.
  std::string bomb = black_png(20000, 20000);
  ASSERT_LT(bomb.size(), 1u << 20) << "the bomb is small on disk";
  // Size alone does not decide the code. The 1x100000 line has few enough pixels to pass the cap,
  // but at 4 bytes a row it would need 400062 bytes and its width cannot shrink below 1.
  struct {
    const char *name;
    std::string data;
    int rc;
  } cases[] = {
      {"empty", "", TARNWICK_IMAGE_UNSUPPORTED},
      {"text", "hello, world", TARNWICK_IMAGE_UNSUPPORTED},
      {"a BMP", bmp, TARNWICK_IMAGE_UNSUPPORTED},
      {"an SVG", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>",
       TARNWICK_IMAGE_UNSUPPORTED},
      {"GIF signature only", "GIF89a", TARNWICK_IMAGE_CORRUPT},
      {"PNG signature only", std::string("\x89PNG\r\n\x1a\n", 8), TARNWICK_IMAGE_CORRUPT},
      {"JPEG marker only", std::string("\xff\xd8\xff", 3), TARNWICK_IMAGE_CORRUPT},
      {"PNG cut in half", png.substr(0, png.size() / 2), TARNWICK_IMAGE_CORRUPT},
      {"JPEG cut in half", jpg.substr(0, jpg.size() / 2), TARNWICK_IMAGE_CORRUPT},
      {"GIF cut in half", gif.substr(0, gif.size() / 2), TARNWICK_IMAGE_CORRUPT},
      {"PNG with bytes changed", corrupt_png, TARNWICK_IMAGE_CORRUPT},
      {"PNG claiming 100000x100000", png_claiming(100000, 100000), TARNWICK_IMAGE_TOO_LARGE},
      {"PNG claiming 2^31-1 x 1", png_claiming(0x7fffffff, 1), TARNWICK_IMAGE_CORRUPT},
      {"GIF claiming 65535x65535", gif_claiming(65535, 65535), TARNWICK_IMAGE_TOO_LARGE},
      {"JPEG claiming 65500x65500", jpeg_claiming(65500, 65500), TARNWICK_IMAGE_TOO_LARGE},
      {"PNG bomb 20000x20000", bomb, TARNWICK_IMAGE_TOO_LARGE},
      {"a tall line 1x100000", png_claiming(1, 100000), TARNWICK_IMAGE_NO_FIT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    tarnwick_image_info info;
    transcode(c.data, options(), c.rc, &info);
  }
  // JPEG with bytes changed: libjpeg may still make something of it; it
  // must not crash, and what comes out is a whole BMP.
  unsigned char *out;
  size_t len;
  // Called directly, since the transcode helper expects one particular code and two are acceptable
  // here.
  int rc = tarnwick_image_transcode(corrupt_jpg.data(), corrupt_jpg.size(), nullptr, &out, &len,
                                    nullptr);
  EXPECT_TRUE(rc == TARNWICK_IMAGE_OK || rc == TARNWICK_IMAGE_CORRUPT) << rc;
  if (rc == 0) {
    int w, h;
    check_headers(std::string((char *)out, len), 2, &w, &h);
  }
  tarnwick_image_free(out);
  // The bomb within a larger cap is decoded and converted (memory bounded
  // by the cap: 400 MB of pixels here would be allowed).
  tarnwick_image_options big = options();
  // A cap of 9000000 pixels lets the 3000x2000 image through. At width 96 its height is 2000 * 96
  // / 3000 = 64, and the resulting 830 bytes need no further scaling.
  big.max_pixels = 3000u * 3000u;
  std::string medium = black_png(3000, 2000);
  std::string b = transcode(medium, big, 0);
  int w, h;
  check_headers(b, 2, &w, &h);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 64);
  // One pixel below the image's 6000000, so the same data is now refused.
  big.max_pixels = 3000u * 2000u - 1;
  transcode(medium, big, TARNWICK_IMAGE_TOO_LARGE);
}

// Threads transcoding at once give what one thread gives.
TEST(ImageThreads, ManyThreadsAtOnceGiveTheGoldenBytes) {
  // Filled before the threads start and only read by them, so they need no lock.
  std::vector<std::string> sources, goldens;
  for (const golden_case &c : golden_cases) {
    sources.push_back(fixture(c.fixture));
    goldens.push_back(read_file(std::string(GOLDEN_DIR) + "/" + c.golden));
  }
  // Each thread counts in its own element, and the totals are checked on the main thread after the
  // joins.
  std::vector<int> wrong(6, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; round++)
        for (size_t i = 0; i < sources.size(); i++) {
          // The offset starts each thread on a different image, so different formats and depths
          // are converted at the same moment, yet each thread still covers the whole table: with
          // 13 rows, thread 5 at i = 10 takes row 2.
          size_t k = (i + t) % sources.size();
          const golden_case &c = golden_cases[k];
          tarnwick_image_options o = options(c.width, c.depth, c.max_bytes);
          unsigned char *bmp;
          size_t len;
          // The order matters: the string is built from bmp and len only when the conversion has
          // succeeded.
          if (tarnwick_image_transcode(sources[k].data(), sources[k].size(), &o, &bmp, &len,
                                       nullptr) != 0 ||
              std::string((char *)bmp, len) != goldens[k]) {
            wrong[t]++;
            fprintf(stderr, "thread %d: %s differs\n", t, c.golden);
          }
          tarnwick_image_free(bmp);
        }
    });
  // The joins must come before wrong is read and before the vectors the threads refer to are
  // destroyed.
  for (auto &t : threads) t.join();
  for (int t = 0; t < 6; t++) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Without C linkage the name would be mangled and would not match the function compiled as C.
extern "C" int image_header_from_c(void);

TEST(ImageHeader, CompilesAndLinksAsC) { EXPECT_EQ(image_header_from_c(), 1); }

// --- The console form -----------------------------------------------------

struct run_result {
  int status;
  std::string out, err;
};

// The arguments pass through a shell, so a case can redirect standard input with "<". popen
// captures only standard output, hence the file for standard error.
run_result run(const std::string &args) {
  // One file per test process: two builds' tests may run at once.
  std::string err_file = testing::TempDir() + "image-cli-err-" + std::to_string(getpid());
  std::string cmd = std::string(TARNWICK_BIN) + " " + args + " 2>" + err_file;
  FILE *p = popen(cmd.c_str(), "r");
  run_result r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Reached only once the output has been read to its end; waiting earlier could hang, with the
  // program blocked on a full pipe. The error file is complete after this call.
  int st = pclose(p);
  // -1 matches no expected status, so an abnormal end fails the case.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = read_file(err_file);
  remove(err_file.c_str());
  return r;
}

TEST(ImageConsole, TarnwickImageWritesTheBmpAndSaysWhatWentWrong) {
  std::string f = FIXTURES_DIR;
  std::string g = GOLDEN_DIR;
  struct {
    std::string args;
    int status;
    std::string golden;  // expected standard output, "" for none
    std::string err;     // a part of standard error
  } cases[] = {
      {"--image " + f + "/bw-96x16.png", 0, "bw-96x16.bmp", ""},
      {"--image - < " + f + "/blocks-192x32.gif", 0, "blocks-192x32.bmp", ""},
      {"--image --depth=4 " + f + "/ramp16-64x4.png", 0, "ramp16-64x4-depth4.bmp", ""},
      {"--depth=2 --screen-pixels=48x64 --image " + f + "/photo-240x320.jpg", 0,
       "photo-240x320-w48-depth2.bmp", "scaled to 44x59 (not 48x64) to fit in 1492 bytes"},
      {"--image --max-bytes=0 " + f + "/photo-240x320.png", 0, "photo-240x320-nolimit.bmp", ""},
      {"--image " + f + "/photo-240x320.gif", 0, "photo-240x320-gif.bmp",
       "scaled to 89x119 (not 96x128) to fit in 1492 bytes"},
      {"--image --depth=3 x.gif", 2, "", "bad --depth: 3"},
      {"--image --screen-pixels=0x10 x.gif", 2, "", "bad --screen-pixels"},
      {"--image --max-bytes=lots x.gif", 2, "", "bad --max-bytes"},
      {"--image /nonexistent/x.gif", 1, "", "cannot open /nonexistent/x.gif"},
      {"--image " + g + "/bw-96x16.bmp", 1, "", "not a GIF, JPEG or PNG image"},
      {"--image --max-pixels=100 " + f + "/bw-96x16.png", 1, "",
       "the image is 96x16, more than 100 pixels: not decoded"},
      // Options after the file count as those before it.
      {"--image " + f + "/photo-240x320.png --max-bytes=0", 0, "photo-240x320-nolimit.bmp", ""},
      {"--image " + f + "/photo-240x320.jpg --depth=2 --screen-pixels=48x64", 0,
       "photo-240x320-w48-depth2.bmp", "scaled to 44x59 (not 48x64) to fit in 1492 bytes"},
      {"--image " + f + "/ramp16-64x4.png --depth=3", 2, "", "bad --depth: 3"},
      {"--image " + f + "/bw-96x16.png --max-pixels=100", 1, "",
       "the image is 96x16, more than 100 pixels: not decoded"},
      {"--image - --depth=4 < " + f + "/ramp16-64x4.png", 0, "ramp16-64x4-depth4.bmp", ""},
      // After "--", a name that starts with '-' is the file.
      {"--image --max-bytes=0 -- -missing.png", 1, "", "cannot open -missing.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    run_result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.golden.empty())
      EXPECT_TRUE(r.out == read_file(g + "/" + c.golden)) << "differs from " << c.golden;
    else
      EXPECT_EQ(r.out, "");
    if (!c.err.empty())
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
  }
  // A byte limit after the file is kept as before it: the BMP fits in it.
  run_result before = run("--image --max-bytes=600 " + f + "/photo-240x320.jpg");
  run_result after = run("--image " + f + "/photo-240x320.jpg --max-bytes=600");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_LE(after.out.size(), 600u);
  EXPECT_GT(after.out.size(), 0u);
  EXPECT_TRUE(after.out == before.out);
  EXPECT_EQ(after.err, before.err);
  // --version: the project's.
  run_result version = run("--image --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tarnwick-image ") + TARNWICK_VERSION + "\n");
  // --image after the page's file is ignored, as every argument after it:
  // the page is converted.
  run_result page = run(f + "/../../../examples/sample.html --image");
  EXPECT_EQ(page.status, 0);
  EXPECT_TRUE(page.out == read_file(f + "/../../../examples/sample.hdml"));
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  // Must come before the tests, which call libvips themselves to decode and to build images.
  // Google Test goes first to take its own flags out of argv.
  if (VIPS_INIT(argv[0])) return 1;
  return RUN_ALL_TESTS();
}
