// SPDX-License-Identifier: Apache-2.0
#include "image_cli.h"

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "image.h"
#include "image_options.h"

// Turns a command line into one image conversion: options are parsed into a
// tarnwick_image_options, the input is read whole into memory, and tarnwick_image_transcode makes
// the BMP that goes to standard output. Messages about failures and further scaling go to standard
// error, so they never mix with the BMP bytes. Nothing is written to standard output until the
// conversion has succeeded, apart from the help and version texts, which end the run early.
static void image_usage(FILE *to) {
  fputs(
      "Usage: tarnwick --image [OPTION]... [FILE]\n"
      "Convert a GIF, JPEG or PNG image into a BMP for HDML handsets on standard output.\n"
      "With no FILE, or when FILE is -, read standard input.\n"
      "\n"
      "  --screen-pixels=WxH  the handset's screen in pixels (default 96x0); the image\n"
      "                       is scaled down, never up, to the width W\n"
      "  --depth=N            1 (default): black and white, 1 bit per pixel;\n"
      "                       2: 4 greys; 4: 16 greys (both 4 bits per pixel)\n"
      "  --max-bytes=N        the largest BMP file; a larger one is scaled down further\n"
      "                       until it fits (default 1492; 0: no limit)\n"
      "  --max-pixels=N       refuse images of more pixels, from their header (default\n"
      "                       16777216)\n"
      "  --help               display this help and exit\n"
      "  --version            output version information and exit\n"
      "\n"
      "The options may come before or after FILE.\n",
      to);
}

int tarnwick_image_command(int argc, char **argv) {
  // Values start at 256 so that none can equal a character code or the 1 that getopt_long returns
  // for a plain argument.
  enum { opt_image = 256, opt_screen_pixels, opt_depth, opt_max_bytes, opt_max_pixels, opt_help,
         opt_version };
  static const struct option longopts[] = {
      {"image", no_argument, nullptr, opt_image},
      {"screen-pixels", required_argument, nullptr, opt_screen_pixels},
      {"depth", required_argument, nullptr, opt_depth},
      {"max-bytes", required_argument, nullptr, opt_max_bytes},
      {"max-pixels", required_argument, nullptr, opt_max_pixels},
      {"help", no_argument, nullptr, opt_help},
      {"version", no_argument, nullptr, opt_version},
      {nullptr, 0, nullptr, 0}};
  tarnwick_image_options o;
  tarnwick_image_options_init(&o);
  // Silences getopt's own messages; an unknown option or a missing value reaches the default case,
  // which prints the usage.
  opterr = 0;
  optind = 1;
  int c;
  unsigned long long n;
  // Options are taken wherever they stand, before or after the file: the
  // first argument that is none is the file ("--" ends the options, and the
  // argument after it is the file when none came before).
  const char *file = nullptr;
  // The leading "-" makes getopt_long hand over each plain argument in place, as code 1 with its
  // text in optarg, instead of moving it to the end.
  while ((c = getopt_long(argc, argv, "-", longopts, nullptr)) != -1) {
    switch (c) {
      case 1:
        if (!file) file = optarg;
        break;
      case opt_image: break;
      // Acts as soon as it is reached: a bad value before it still returns 2, while arguments
      // after it are not looked at.
      case opt_help: image_usage(stdout); return 0;
      case opt_version: printf("tarnwick-image %s\n", TARNWICK_VERSION); return 0;
      case opt_screen_pixels:
        if (!parse_screen_pixels(optarg, &o)) {
          fprintf(stderr, "tarnwick: bad --screen-pixels: %s (WxH, W from 1 to 4096)\n", optarg);
          return 2;
        }
        break;
      case opt_depth:
        if (!parse_depth(optarg, &o)) {
          fprintf(stderr, "tarnwick: bad --depth: %s (1, 2 or 4)\n", optarg);
          return 2;
        }
        break;
      case opt_max_bytes:
        if (!parse_max_bytes(optarg, &o)) {
          fprintf(stderr, "tarnwick: bad --max-bytes: %s\n", optarg);
          return 2;
        }
        break;
      case opt_max_pixels:
        // parse_decimal takes 0, so the lower bound needs its own test here.
        if (!parse_decimal(optarg, 1ull << 40, &n) || n < 1) {
          fprintf(stderr, "tarnwick: bad --max-pixels: %s\n", optarg);
          return 2;
        }
        o.max_pixels = (size_t)n;
        break;
      default: image_usage(stderr); return 2;
    }
  }
  // After "--" the loop ends with optind at the next argument, so "-- -missing.png" opens
  // -missing.png.
  if (!file && optind < argc) file = argv[optind];
  FILE *fp = stdin;
  const char *name = "standard input";
  if (file && strcmp(file, "-") != 0) {
    fp = fopen(file, "rb");
    if (!fp) {
      fprintf(stderr, "tarnwick: cannot open %s: %s\n", file, strerror(errno));
      return 1;
    }
    name = file;
  }
  std::string data;
  char buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, fp)) > 0) data.append(buf, got);
  // The error flag has to be taken before fclose, after which fp may not be used.
  bool read_error = ferror(fp);
  if (fp != stdin) fclose(fp);
  if (read_error) {
    fprintf(stderr, "tarnwick: error reading %s: %s\n", name, strerror(errno));
    return 1;
  }
  unsigned char *bmp;
  size_t len;
  tarnwick_image_info info;
  int rc = tarnwick_image_transcode(data.data(), data.size(), &o, &bmp, &len, &info);
  if (rc != TARNWICK_IMAGE_OK) {
    fprintf(stderr, "tarnwick: %s: %s\n", name,
            info.message[0] ? info.message : tarnwick_image_strerror(rc));
    return 1;
  }
  // Only a notice, the status stays 0: a 240x320 source at width 96 would be 96x128 and 1598
  // bytes, so under the default 1492 it becomes 89x119 and 1490 bytes.
  if (info.scaled_to_fit) fprintf(stderr, "tarnwick: %s: %s\n", name, info.message);
  // stdout is buffered, so a full disk may show only at the flush.
  bool ok = fwrite(bmp, 1, len, stdout) == len && fflush(stdout) == 0;
  tarnwick_image_free(bmp);
  if (!ok) {
    fprintf(stderr, "tarnwick: error writing standard output: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}
