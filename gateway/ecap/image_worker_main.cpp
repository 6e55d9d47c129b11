// SPDX-License-Identifier: Apache-2.0
// tarnwick-image-worker: one of the eCAP adapter's image worker processes
// (image_workers.h).  Squid's adapter starts it with its socket as
// descriptor 3 and "--parent PID"; it transcodes one image after another
// from that socket with image_transcode, and ends when the socket closes
// or Squid's process goes.  Not a program to run by hand.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <new>
#include <string>

#include "image_adaptation.h"
#include "image_workers.h"

namespace {

const int kSocket = 3;

#ifdef TARNWICK_IMAGE_WORKER_FAULTS
// For the gateway's tests only: their own build of this program (never
// installed) has this; with TARNWICK_IMAGE_WORKER_FAULTS=1 in the
// environment, an image holding
// "TARNWICK-FAULT:abort" makes the worker abort, and one holding
// "TARNWICK-FAULT:hang" makes it hang, as a decoder gone wrong would.
void test_fault(const std::string &image) {
  static const bool on = [] {
    const char *v = getenv("TARNWICK_IMAGE_WORKER_FAULTS");
    return v && strcmp(v, "1") == 0;
  }();
  if (!on) return;
  if (image.find("TARNWICK-FAULT:abort") != std::string::npos) abort();
  if (image.find("TARNWICK-FAULT:hang") != std::string::npos)
    for (;;) pause();
}
#else
void test_fault(const std::string &) {}
#endif

bool answer(bool ok, const std::string &bmp, const std::string &note) {
  image_wire::answer_head h;
  memset(&h, 0, sizeof h);
  memcpy(h.magic, "TWIA", 4);
  h.ok = ok ? 1 : 0;
  h.length = ok ? bmp.size() : 0;
  std::string n = note.substr(0, image_wire::kMaxNote);
  h.note_length = (uint32_t)n.size();
  return image_wire::write_all(kSocket, &h, sizeof h) &&
         (!ok || image_wire::write_all(kSocket, bmp.data(), bmp.size())) &&
         image_wire::write_all(kSocket, n.data(), n.size());
}

}  // namespace

int main(int argc, char **argv) {
  pid_t parent = 0;
  if (argc == 3 && strcmp(argv[1], "--parent") == 0) parent = (pid_t)atol(argv[2]);
  if (parent <= 0) {
    fprintf(stderr, "tarnwick-image-worker: started by the eCAP adapter only\n");
    return 2;
  }
  // Ends with Squid's process (or the adapter's thread that started it),
  // even in the middle of an image.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return 0;
  signal(SIGPIPE, SIG_IGN);
  std::string note;
  image_prepare(image_mode::convert, &note);
  for (;;) {
    image_wire::request_head h;
    if (!image_wire::read_all(kSocket, &h, sizeof h)) return 0;  // the adapter let go
    if (memcmp(h.magic, "TWIQ", 4) != 0 || h.length > image_wire::kMaxImage) return 3;
    std::string image, bmp;
    bool ok = false;
    try {
      image.resize((size_t)h.length);
      if (h.length && !image_wire::read_all(kSocket, &image[0], image.size())) return 0;
      test_fault(image);
      image_target target;
      target.width = h.width;
      target.depth = h.depth;
      target.max_bytes = (long)h.max_bytes;
      ok = image_transcode(image, target, &bmp, &note);
    } catch (const std::bad_alloc &) {
      ok = false;
      bmp.clear();
      note = "out of memory";
    }
    if (!answer(ok, bmp, note)) return 0;
    // Out of memory before the whole image was read: the stream cannot be
    // followed any more.
    if (image.size() != h.length) return 0;
  }
}
