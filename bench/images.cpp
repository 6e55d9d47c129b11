// SPDX-License-Identifier: Apache-2.0
// Benchmark of the image transcoder: a 96-pixel 1-bit BMP from a 240x320
// GIF and JPEG, beside libvips' own thumbnail of the same image to a PNG of
// 96 pixels, in the same run, interleaved, on one thread.
//   tarnwick_bench_images [SECONDS_EACH] IMAGE...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "image.h"

using clock_type = std::chrono::steady_clock;

static std::string slurp(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

static bool ours(const std::string &img) {
  tarnwick_image_options o;
  tarnwick_image_options_init(&o);
  o.max_bytes = 0;  // 96 pixels wide, whatever the size
  unsigned char *bmp;
  size_t len;
  int rc = tarnwick_image_transcode(img.data(), img.size(), &o, &bmp, &len, nullptr);
  tarnwick_image_free(bmp);
  return rc == 0;
}

static bool theirs(const std::string &img) {
  VipsImage *t = nullptr;
  if (vips_thumbnail_buffer((void *)img.data(), img.size(), &t, 96, nullptr)) return false;
  void *png = nullptr;
  size_t len;
  int rc = vips_pngsave_buffer(t, &png, &len, nullptr);
  g_free(png);
  g_object_unref(t);
  return rc == 0;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: tarnwick_bench_images SECONDS_EACH IMAGE...\n");
    return 2;
  }
  // One thread for both, so that the figures compare work, not cores.
  setenv("VIPS_CONCURRENCY", "1", 0);
  if (VIPS_INIT(argv[0])) return 1;
  double seconds = atof(argv[1]);
  printf("%-28s %12s %10s %12s %10s %7s\n", "image", "ours img/s", "us/img", "vips img/s",
         "us/img", "ratio");
  for (int a = 2; a < argc; a++) {
    std::string img = slurp(argv[a]);
    if (!ours(img) || !theirs(img)) {
      fprintf(stderr, "bench: %s does not convert\n", argv[a]);
      return 1;
    }
    // Rounds of ours then theirs until each has had its time.
    long n_ours = 0, n_theirs = 0;
    double t_ours = 0, t_theirs = 0;
    while (t_ours < seconds || t_theirs < seconds) {
      auto s = clock_type::now();
      for (int i = 0; i < 20; i++) ours(img);
      auto m = clock_type::now();
      for (int i = 0; i < 20; i++) theirs(img);
      auto e = clock_type::now();
      n_ours += 20;
      n_theirs += 20;
      t_ours += std::chrono::duration<double>(m - s).count();
      t_theirs += std::chrono::duration<double>(e - m).count();
    }
    const char *name = strrchr(argv[a], '/') ? strrchr(argv[a], '/') + 1 : argv[a];
    printf("%-28s %12.0f %10.1f %12.0f %10.1f %7.2f\n", name, n_ours / t_ours,
           1e6 * t_ours / n_ours, n_theirs / t_theirs, 1e6 * t_theirs / n_theirs,
           (t_ours / n_ours) / (t_theirs / n_theirs));
  }
  printf("(ratio: our time per image over libvips' thumbnail-to-PNG time)\n");
  vips_shutdown();
  return 0;
}
