// SPDX-License-Identifier: Apache-2.0
// Images for handsets: what a handset's headers ask for, the Images
// directive, which responses become BMPs, and what a handset gets when an
// image cannot be transcoded.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "adaptation.h"
#include "response_heads.h"
#include "image_adaptation.h"

namespace {

// Builds the expected value field by field, so each table row can state width, depth and byte
// limit in one call.
image_target target(int width, int depth, long max_bytes) {
  image_target t;
  t.width = width;
  t.depth = depth;
  t.max_bytes = max_bytes;
  return t;
}

TEST(ImageAdaptation, TheHandsetsHeadersSizeTheBmp) {
  struct Case {
    const char *pixels, *depth, *pdu;
    image_target expected;
  } cases[] = {
      {"", "", "", target(96, 1, 1492)},                   // the transcoder's defaults
      {"120,160", "", "", target(120, 1, 1492)},           // as UP.Browser writes it
      {"120x160", "", "", target(120, 1, 1492)},
      {" 132X176", "", "", target(132, 1, 1492)},
      {"240", "", "", target(240, 1, 1492)},               // the width alone
      {"0,160", "", "", target(96, 1, 1492)},              // no width: the default
      {"4097,100", "", "", target(96, 1, 1492)},           // wider than the transcoder takes
      {"abc", "", "", target(96, 1, 1492)},
      {"120;160", "", "", target(96, 1, 1492)},
      {"", "1", "", target(96, 1, 1492)},
      {"", "2", "", target(96, 2, 1492)},
      {"", "3", "", target(96, 2, 1492)},
      {"", "4", "", target(96, 4, 1492)},
      {"", "16,RGB565", "", target(96, 4, 1492)},          // colour: sixteen greys
      {"", "0", "", target(96, 1, 1492)},
      {"", "two", "", target(96, 1, 1492)},
      {"", "", "8000", target(96, 1, 8000)},
      {"", "", "66", target(96, 1, 66)},                   // the placeholder's size fits
      {"", "", "65", target(96, 1, 1492)},                 // smaller than any BMP
      {"", "", "1492 bytes", target(96, 1, 1492)},
      {"", "", "-5", target(96, 1, 1492)},
      {"", "", "99999999999999", target(96, 1, 1492)},
      {"128,160", "2", "3000", target(128, 2, 3000)},
  };
  for (const Case &c : cases) {
    // Most rows set one header and leave the others blank, which shows that each field falls back
    // to its default on its own. Depths go down to the nearest one supported: 3 gives 2, and 16
    // gives 4.
    image_target t = image_target_from_headers(c.pixels, c.depth, c.pdu);
    EXPECT_EQ(c.expected.width, t.width) << c.pixels << "|" << c.depth << "|" << c.pdu;
    EXPECT_EQ(c.expected.depth, t.depth) << c.pixels << "|" << c.depth << "|" << c.pdu;
    EXPECT_EQ(c.expected.max_bytes, t.max_bytes) << c.pixels << "|" << c.depth << "|" << c.pdu;
  }
}

TEST(ImageAdaptation, TheImagesDirective) {
  struct Case {
    const char *value;
    bool ok;
    image_mode mode;
    bool deck_images;
  } cases[] = {
      {"convert", true, image_mode::convert, true}, {"KEEP", true, image_mode::keep, true},
      {"drop", true, image_mode::drop, true},       {"on", true, image_mode::convert, true},
      {"off", true, image_mode::keep, false},       {"yes", false, image_mode::convert, true},
      {"", false, image_mode::convert, true},
  };
  for (const Case &c : cases) {
    // Both outputs start at the values a refused directive must leave behind, so the "yes" and
    // empty rows show that a failed parse changes neither.
    image_mode mode = image_mode::convert;
    bool deck_images = true;
    EXPECT_EQ(c.ok, parse_images_directive(c.value, &mode, &deck_images)) << c.value;
    EXPECT_EQ(c.mode, mode) << c.value;
    EXPECT_EQ(c.deck_images, deck_images) << c.value;
  }
  // With all three pointers null, the value must be refused before anything is written through the
  // other two.
  EXPECT_FALSE(parse_images_directive(nullptr, nullptr, nullptr));
  // Without the transcoder, convert becomes keep and says so.
  std::string note;
  image_mode now = image_prepare(image_mode::convert, &note);
  EXPECT_EQ(image_transcoder_built() ? image_mode::convert : image_mode::keep, now);
  // The note is empty exactly when the transcoder is built in, as only the fallback to keep has
  // something to report.
  EXPECT_EQ(image_transcoder_built(), note.empty());
  // In a build without the transcoder the note still holds the text of the call above, so this
  // also checks that it is cleared. Dropping images needs no transcoder and is never downgraded.
  EXPECT_EQ(image_mode::drop, image_prepare(image_mode::drop, &note));
  EXPECT_TRUE(note.empty());
}

// A length of -1 means the origin gave none, so the size limit can't be applied until body bytes
// arrive.
response_head image_head(int status, const char *type, long long length = -1) {
  return make_head(status, type, length, "http://example.jp/logo.gif");
}

// Which responses become BMPs, which get the placeholder at once, and
// which pass, for each Images mode.
TEST(ImageAdaptation, WhatHappensToAnImage) {
  const bool built = image_transcoder_built();
  // Without the transcoder, convert mode lets images through untouched. Choosing the expected
  // verdicts here keeps one table valid for both builds; the drop rows are the same in either.
  const verdict converted = built ? verdict::convert : verdict::pass;
  const verdict placeholder = built ? verdict::reject : verdict::pass;
  response_head gz = image_head(200, "image/png", 10);
  // Ten bytes is far below the limit of 1000 set in the loop, so only the encoding can be the
  // cause of this rejection.
  gz.content_encoding = "gzip";
  struct Case {
    const char *name;
    image_mode mode;
    response_head head;
    verdict expected;
  } cases[] = {
      {"gif", image_mode::convert, image_head(200, "image/gif"), converted},
      {"jpeg", image_mode::convert, image_head(200, "image/jpeg"), converted},
      {"jpg", image_mode::convert, image_head(200, "IMAGE/JPG; q=1"), converted},
      {"pjpeg", image_mode::convert, image_head(203, "image/pjpeg"), converted},
      {"png", image_mode::convert, image_head(200, " image/png"), converted},
      {"bmp already", image_mode::convert, image_head(200, "image/bmp"), verdict::pass},
      {"webp", image_mode::convert, image_head(200, "image/webp"), verdict::pass},
      {"gif-like type", image_mode::convert, image_head(200, "image/gifx"), verdict::pass},
      {"not found", image_mode::convert, image_head(404, "image/gif"), verdict::pass},
      {"partial", image_mode::convert, image_head(206, "image/gif"), verdict::pass},
      {"not modified", image_mode::convert, image_head(304, "image/gif"), verdict::pass},
      {"at the limit", image_mode::convert, image_head(200, "image/gif", 1000), converted},
      {"over the limit", image_mode::convert, image_head(200, "image/gif", 1001), placeholder},
      {"compressed", image_mode::convert, gz, placeholder},
      {"keep", image_mode::keep, image_head(200, "image/gif"), verdict::pass},
      {"drop", image_mode::drop, image_head(200, "image/gif"), verdict::reject},
      {"drop, not an image", image_mode::drop, image_head(200, "image/bmp"), verdict::pass},
      {"a page still", image_mode::drop, image_head(200, "text/html"), verdict::convert},
  };
  for (const Case &c : cases) {
    adaptation_config config;
    // The limit is inclusive: a declared length of 1000 is still converted, 1001 is not.
    config.max_body_size = 1000;
    config.image_responses = c.mode;
    page_adaptation a;
    // The mode is set on the configuration directly, without image_prepare, so start itself has to
    // cope with convert mode in a build that has no transcoder.
    EXPECT_EQ(c.expected, a.start(config, c.head, 0)) << c.name;
    // A rejected image is ready as soon as start returns, since the placeholder needs no body.
    // Every other verdict leaves nothing to send yet.
    EXPECT_EQ(c.expected == verdict::reject, a.ready()) << c.name;
    EXPECT_EQ(error_reason::none, a.reason()) << c.name;  // never an error deck
    if (c.expected == verdict::reject) {
      EXPECT_TRUE(a.image()) << c.name;
      EXPECT_EQ(image_placeholder(), a.deck()) << c.name;
      // Asked for (drop): not logged; over the limit or compressed: logged.
      EXPECT_EQ(c.mode != image_mode::drop, a.has_log()) << c.name;
    }
    size_t n = 0;
    // Two headers are offered whatever the verdict, even for a response that passes; only the
    // content type depends on whether an image is being produced.
    const char *const *added = a.added_headers(&n);
    ASSERT_EQ(2u, n);
    EXPECT_STREQ(a.image() ? "Content-Type: image/bmp" : "Content-Type: text/x-hdml; charset=Shift_JIS",
                 added[0])
        << c.name;
  }
  // HEAD of an image that would be converted: the BMP's headers.
  adaptation_config config;
  response_head head = image_head(200, "image/gif", 500);
  head.head_request = true;
  page_adaptation a;
  // A HEAD request has no body to collect, so it gets its own verdict instead of convert. Without
  // the transcoder it passes like a GET and isn't marked as an image.
  EXPECT_EQ(built ? verdict::head : verdict::pass, a.start(config, head, 0));
  EXPECT_EQ(built, a.image());
}

// The placeholder is a valid 1x1 BMP in the transcoder's layout.
TEST(ImageAdaptation, ThePlaceholderIsAOnePixelBmp) {
  const std::string &p = image_placeholder();
  // Reads an n-byte little-endian number, starting from the highest byte: 42 00 00 00 in hex gives
  // 66. The cast keeps bytes of 0x80 and above from being sign-extended.
  auto le = [&](size_t at, int n) {
    unsigned v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | (unsigned char)p[at + i];
    return v;
  };
  // 66 is 14 + 40 bytes of headers, 8 of palette and one row padded to 4. The test has to stop
  // here on a mismatch, as the reads below use fixed offsets.
  ASSERT_EQ(66u, p.size());
  EXPECT_EQ("BM", p.substr(0, 2));
  EXPECT_EQ(66u, le(2, 4));
  EXPECT_EQ(62u, le(10, 4));  // pixels after the 2-colour palette
  EXPECT_EQ(40u, le(14, 4));
  EXPECT_EQ(1u, le(18, 4));
  EXPECT_EQ(1u, le(22, 4));
  EXPECT_EQ(1u, le(28, 2));   // 1 bit per pixel
  EXPECT_EQ(0u, le(30, 4));   // uncompressed
  EXPECT_EQ(0u, le(54, 4));   // black
  // Palette entries are four bytes, blue, green, red and a zero, hence 0x00ffffff for white.
  EXPECT_EQ(0xffffffu, le(58, 4));  // white
  // The leftmost pixel is the top bit of its byte, so 0x80 is one pixel with palette index 1.
  EXPECT_EQ(0x80u, le(62, 1));  // the pixel: white
}

// A file that can't be opened gives an empty string, not an error; the size assertions in the test
// below catch that.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void feed(page_adaptation *a, const std::string &body) {
  // Sending the body in two pieces checks that they are joined before decoding. With 15 bytes the
  // pieces are 7 and 8; an empty body makes two calls of length zero.
  size_t half = body.size() / 2;
  a->take(body.data(), half, 1);
  a->take(body.data() + half, body.size() - half, 2);
  a->finish(nullptr);  // no converter: an image needs none
}

// A collected image becomes the BMP the transcoder makes for the handset's
// headers; one that cannot be transcoded gets the placeholder, logged.
TEST(ImageAdaptation, TheEndOfTheBodyMakesTheBmpOrThePlaceholder) {
  if (!image_transcoder_built()) GTEST_SKIP() << "built without the image transcoder";
  const std::string gif = read_file(std::string(IMAGE_FIXTURES_DIR) + "/blocks-192x32.gif");
  const std::string photo = read_file(std::string(IMAGE_FIXTURES_DIR) + "/photo-240x320.gif");
  // Guards against missing fixtures, which would otherwise show up as puzzling placeholder
  // results.
  ASSERT_GT(gif.size(), 100u);
  ASSERT_GT(photo.size(), 1000u);
  struct Case {
    const char *name;
    std::string body;
    const char *pixels, *depth, *pdu;
    bool transcoded;
    int width;            // of the BMP
    size_t most;          // its largest size
    const char *log;      // in the log line ("" for none)
  } cases[] = {
      {"defaults", gif, "", "", "", true, 96, 1492, ""},
      {"a wider screen, not scaled up", gif, "240,320", "", "", true, 192, 1492, ""},
      {"a narrow screen", gif, "48,64", "", "", true, 48, 1492, ""},
      {"sixteen greys", gif, "", "4", "", true, 96, 1492, ""},
      {"the handset's byte limit", photo, "240,320", "1", "800", true, 0, 800, ""},
      {"a large limit", photo, "240,320", "1", "20000", true, 240, 20000, ""},
      {"truncated", gif.substr(0, gif.size() / 2), "", "", "", false, 0, 0, "broken"},
      {"not an image", "<html>no</html>", "", "", "", false, 0, 0, "not a GIF"},
      {"empty", "", "", "", "", false, 0, 0, "empty"},
  };
  for (const Case &c : cases) {
    adaptation_config config;
    response_head head;
    head.status = 200;
    head.content_type = "image/gif";
    head.screen_pixels = c.pixels;
    head.screen_depth = c.depth;
    head.max_pdu = c.pdu;
    page_adaptation a;
    // The verdict rests on the headers alone, so even the HTML and empty bodies start as convert.
    // What the body really is comes out only when it ends.
    ASSERT_EQ(verdict::convert, a.start(config, head, 0)) << c.name;
    feed(&a, c.body);
    ASSERT_TRUE(a.ready()) << c.name;
    EXPECT_EQ(error_reason::none, a.reason()) << c.name;
    const std::string &bmp = a.deck();
    // The header fields read below lie within the first 54 bytes, so a shorter result must stop
    // the test.
    ASSERT_GE(bmp.size(), 54u) << c.name;
    EXPECT_EQ("BM", bmp.substr(0, 2)) << c.name;
    if (c.transcoded) {
      EXPECT_NE(image_placeholder(), bmp) << c.name;
      // For a 240x320 source and 800 bytes, 65 pixels wide needs 12-byte rows and 87 of them, 1106
      // bytes in all. At 64 wide, 8-byte rows and 85 of them make 742, which fits.
      EXPECT_LE(bmp.size(), c.most) << c.name;
      int w = (unsigned char)bmp[18] | (unsigned char)bmp[19] << 8;
      // A width of 0 in the table leaves it unchecked, for the row where the byte limit decides
      // it.
      if (c.width) EXPECT_EQ(c.width, w) << c.name;
      // Byte 28 is the low byte of the bits per pixel. Blank depths are safe to index, since the
      // first character is then the terminating zero, and they expect the 1-bit default.
      EXPECT_EQ(c.depth[0] == '4' ? 4 : 1, bmp[28]) << c.name;
      EXPECT_FALSE(a.has_log()) << c.name;
    } else {
      EXPECT_EQ(image_placeholder(), bmp) << c.name;
      EXPECT_TRUE(a.has_log()) << c.name;
      // The log has to name the actual cause, so the three failures can be told apart although the
      // handset sees the same placeholder.
      EXPECT_NE(std::string::npos, a.log_text().find(c.log)) << c.name << ": " << a.log_text();
    }
  }
}

// Limits stop an image as they stop a page, with the placeholder instead of
// an error deck.
TEST(ImageAdaptation, LimitsGiveThePlaceholder) {
  if (!image_transcoder_built()) GTEST_SKIP() << "built without the image transcoder";
  adaptation_config config;
  config.max_body_size = 10;
  config.timeout_ms = 1000;
  page_adaptation a;
  a.start(config, image_head(200, "image/gif"), 0);
  // False means the body may go on; true means the outcome is settled and the deck can be read. No
  // length was declared, so only the running count can trip the limit.
  EXPECT_FALSE(a.take("GIF89a", 6, 1));
  EXPECT_TRUE(a.take("12345", 5, 2));  // 11 bytes: over
  EXPECT_EQ(image_placeholder(), a.deck());
  EXPECT_NE(std::string::npos, a.log_text().find("too large (the limit is 10 bytes)"));
  page_adaptation b;
  b.start(config, image_head(200, "image/gif"), 0);
  // Started at 0 with a timeout of 1000, the image is already too late at 1000: reaching the limit
  // counts as passing it.
  EXPECT_TRUE(b.check_time(1000));
  EXPECT_EQ(image_placeholder(), b.deck());
  EXPECT_NE(std::string::npos, b.log_text().find("took too long"));
  page_adaptation c;
  c.start(config, image_head(200, "image/gif"), 0);
  // Running out of memory ends the image in the same way, and no error reason is set, since that
  // would call for an error deck.
  EXPECT_TRUE(c.fail_no_memory());
  EXPECT_EQ(image_placeholder(), c.deck());
  EXPECT_EQ(error_reason::none, c.reason());
}

}  // namespace
