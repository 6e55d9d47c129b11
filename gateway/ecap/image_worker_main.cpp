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
#include <sys/socket.h>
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

// A worker that crashes in a decoder (libvips' failed assertions abort)
// tells the adapter why before it ends: Squid's own SIGCHLD handler may
// reap it before the adapter can.  Only what a signal handler may call.
char crash_frame[sizeof(image_wire::answer_head) + 64];

void on_crash(int sig) {
  const char *text = sig == SIGABRT   ? "ended by signal 6 (Aborted)"
                     : sig == SIGSEGV ? "ended by signal 11 (Segmentation fault)"
                     : sig == SIGBUS  ? "ended by signal 7 (Bus error)"
                     : sig == SIGFPE  ? "ended by signal 8 (Floating point exception)"
                                      : "ended by signal 4 (Illegal instruction)";
  image_wire::answer_head h;
  memset(&h, 0, sizeof h);
  memcpy(h.magic, "TWIA", 4);
  h.ok = image_wire::kCrashed;
  h.note_length = (uint32_t)strlen(text);
  memcpy(crash_frame, &h, sizeof h);
  memcpy(crash_frame + sizeof h, text, h.note_length);
  ssize_t n = send(kSocket, crash_frame, sizeof h + h.note_length, MSG_NOSIGNAL);
  (void)n;
  raise(sig);  // the handler is reset: the signal's own end
}

void catch_crashes() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_crash;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGABRT, &sa, nullptr);
  sigaction(SIGFPE, &sa, nullptr);
  sigaction(SIGILL, &sa, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer reports these itself.)
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
#endif
}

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
  // Squid's effective user for good: an image that took over a decoder
  // finds no way back to the identity Squid started with (root, often).
  gid_t gid = getegid();
  uid_t uid = geteuid();
  if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) return 4;
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  signal(SIGPIPE, SIG_IGN);
  catch_crashes();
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
