// SPDX-License-Identifier: Apache-2.0
#include "bitmap.h"

#include <math.h>

namespace tarnwick_images {

// Four greys take 4 bits as well, so they save nothing over sixteen except palette entries.
int bmp_bits(int levels) { return levels <= 2 ? 1 : 4; }

size_t bmp_file_size(int width, int height, int bits, int colours) {
  // Rounds each row up to whole 32-bit words: 96 pixels at 1 bit take 12 bytes, 97 take 16.
  // write_bmp uses the same formula, and the two must agree because the transcoder picks
  // dimensions by this size.
  size_t stride = ((size_t)width * bits + 31) / 32 * 4;
  return 14 + 40 + 4 * (size_t)colours + stride * (size_t)height;
}

int scaled_height(int source_width, int source_height, int width) {
  // Adding half the divisor rounds to the nearest row, and long long keeps the product from
  // overflowing. For 192x32 at 48 wide, 1632 / 192 gives 8. The source width must not be zero.
  long long h = ((long long)source_height * width + source_width / 2) / source_width;
  return h < 1 ? 1 : (int)h;
}

namespace {

// For one axis: which source pixels each output pixel covers, and by how
// much.  An output pixel spans ratio = src / dst source pixels.
struct tap {
  int first;
  std::vector<float> weights;  // for first, first + 1, ...; they sum to 1
};

std::vector<tap> taps(int src, int dst) {
  std::vector<tap> out(dst);
  double ratio = (double)src / dst;
  for (int i = 0; i < dst; i++) {
    double lo = i * ratio, hi = (i + 1) * ratio;
    // Pins the last span to the edge, so rounding in the ratio can't leave part of the final
    // source pixel uncounted.
    if (i == dst - 1) hi = src;
    int first = (int)floor(lo);
    // A source pixel that starts exactly at hi is left out: hi = 2.0 ends at pixel 1, hi = 2.5 at
    // pixel 2.
    int last = (int)ceil(hi) - 1;
    if (last >= src) last = src - 1;
    out[i].first = first;
    for (int s = first; s <= last; s++) {
      double a = s < lo ? lo : s, b = s + 1 > hi ? hi : s + 1;
      // Going from 5 pixels to 2, the first output spans 0 to 2.5 and gets weights 0.4, 0.4 and
      // 0.2.
      out[i].weights.push_back((float)((b - a) / (hi - lo)));
    }
  }
  return out;
}

}  // namespace

std::vector<float> area_average(const uint8_t *src, int sw, int sh, int dw, int dh) {
  std::vector<tap> tx = taps(sw, dw), ty = taps(sh, dh);
  // Rows first (dw x sh), then columns.
  std::vector<float> rows((size_t)dw * sh);
  for (int y = 0; y < sh; y++) {
    const uint8_t *line = src + (size_t)y * sw;
    float *to = &rows[(size_t)y * dw];
    for (int x = 0; x < dw; x++) {
      float sum = 0;
      const tap &t = tx[x];
      for (size_t k = 0; k < t.weights.size(); k++) sum += t.weights[k] * line[t.first + k];
      to[x] = sum;
    }
  }
  std::vector<float> out((size_t)dw * dh);
  for (int y = 0; y < dh; y++) {
    const tap &t = ty[y];
    float *to = &out[(size_t)y * dw];
    for (int x = 0; x < dw; x++) to[x] = 0;
    for (size_t k = 0; k < t.weights.size(); k++) {
      const float *from = &rows[(size_t)(t.first + k) * dw];
      float w = t.weights[k];
      for (int x = 0; x < dw; x++) to[x] += w * from[x];
    }
  }
  return out;
}

std::vector<uint8_t> dither(std::vector<float> grey, int w, int h, int levels) {
  std::vector<uint8_t> index((size_t)w * h);
  // The distance between neighbouring greys: 255 for 2 levels, 85 for 4, 17 for 16. Fewer than 2
  // levels would divide by zero.
  float step = 255.0f / (levels - 1);
  for (int y = 0; y < h; y++) {
    float *row = &grey[(size_t)y * w];
    float *next = y + 1 < h ? row + w : nullptr;
    for (int x = 0; x < w; x++) {
      float v = row[x];
      int k = (int)lrintf(v / step);
      // Error passed on from neighbours can push a value below 0 or above 255, so the index needs
      // clamping.
      if (k < 0) k = 0;
      if (k > levels - 1) k = levels - 1;
      index[(size_t)y * w + x] = (uint8_t)k;
      // A value of 100 at 2 levels becomes black with an error of 100: 43.75 goes right, 18.75,
      // 31.25 and 6.25 to the row below. Shares that would fall outside the image are dropped.
      float err = v - k * step;
      if (x + 1 < w) row[x + 1] += err * (7.0f / 16);
      if (next) {
        if (x > 0) next[x - 1] += err * (3.0f / 16);
        next[x] += err * (5.0f / 16);
        if (x + 1 < w) next[x + 1] += err * (1.0f / 16);
      }
    }
  }
  return index;
}

static void put16(std::vector<uint8_t> &b, unsigned v) {
  b.push_back(v & 0xff);
  b.push_back((v >> 8) & 0xff);
}
static void put32(std::vector<uint8_t> &b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

std::vector<uint8_t> write_bmp(const std::vector<uint8_t> &index, int w, int h, int levels) {
  int bits = bmp_bits(levels);
  size_t stride = ((size_t)w * bits + 31) / 32 * 4;
  size_t offset = 14 + 40 + 4 * (size_t)levels;
  size_t size = offset + stride * h;
  std::vector<uint8_t> b;
  b.reserve(size);
  // BITMAPFILEHEADER
  b.push_back('B');
  b.push_back('M');
  put32(b, (uint32_t)size);
  put32(b, 0);
  put32(b, (uint32_t)offset);
  // BITMAPINFOHEADER
  put32(b, 40);
  put32(b, (uint32_t)w);
  put32(b, (uint32_t)h);  // positive: bottom-up
  put16(b, 1);
  put16(b, bits);
  put32(b, 0);  // BI_RGB
  put32(b, (uint32_t)(stride * h));
  put32(b, 2835);  // 72 dpi
  put32(b, 2835);
  put32(b, (uint32_t)levels);
  put32(b, (uint32_t)levels);
  for (int k = 0; k < levels; k++) {
    // With 4 levels this gives 0, 85, 170 and 255, the same greys the dithering measured its
    // errors against.
    uint8_t g = (uint8_t)(k * 255 / (levels - 1));
    b.push_back(g);
    b.push_back(g);
    b.push_back(g);
    b.push_back(0);
  }
  // A positive height means the bottom row is stored first, so the rows are written in reverse.
  for (int y = h - 1; y >= 0; y--) {
    const uint8_t *row = &index[(size_t)y * w];
    size_t start = b.size();
    if (bits == 1) {
      // Eight pixels to a byte, leftmost in the top bit; bits past the right edge stay 0.
      for (int x = 0; x < w; x += 8) {
        uint8_t byte = 0;
        for (int i = 0; i < 8 && x + i < w; i++)
          if (row[x + i]) byte |= 0x80 >> i;
        b.push_back(byte);
      }
    } else {
      // Two pixels to a byte, the left one in the high half; an odd width leaves the last low half
      // 0.
      for (int x = 0; x < w; x += 2)
        b.push_back((uint8_t)(row[x] << 4 | (x + 1 < w ? row[x + 1] : 0)));
    }
    while (b.size() - start < stride) b.push_back(0);
  }
  return b;
}

}  // namespace tarnwick_images
