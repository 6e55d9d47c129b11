// SPDX-License-Identifier: Apache-2.0
// Images for the eCAP adapter, transcoded outside Squid: a few worker
// processes (tarnwick-image-worker, installed beside the adapter), started
// with the service, each talking to the adapter over a Unix socket.  An
// image that makes a worker abort or crash, or that keeps it longer than
// the time limit (it is then killed), costs that image (the handset gets
// the placeholder) and that worker (another is started), never Squid.
//
// The transcoding itself is image_transcode (gateway/image_adaptation),
// called in the worker.
#ifndef TARNWICK_GATEWAY_ECAP_IMAGE_WORKERS_H
#define TARNWICK_GATEWAY_ECAP_IMAGE_WORKERS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "image_adaptation.h"

// What goes between the adapter and a worker over their socket, in the
// machine's own byte order (both ends come from one build):
//   request: a request_head, then `length` bytes of the image;
//   answer:  an answer_head, then `length` bytes of BMP and `note_length`
//            bytes of note (why it failed, or how it was scaled to fit).
namespace image_wire {
const size_t kMaxImage = 64u << 20;  // the most of an image a worker takes
const size_t kMaxBmp = 64u << 20;    // the most of a BMP the adapter takes
const size_t kMaxNote = 4096;

struct request_head {
  char magic[4];  // "TWIQ"
  int32_t width;
  int32_t depth;
  int64_t max_bytes;
  uint64_t length;
};

// answer_head's ok: 0 the image could not be transcoded (the note says
// why), 1 a BMP follows, kCrashed the worker is ending on a signal (the
// note says which), its last words.
const uint32_t kCrashed = 2;

struct answer_head {
  char magic[4];  // "TWIA"
  uint32_t ok;    // 0, 1 or kCrashed
  uint64_t length;
  uint32_t note_length;
};

// Blocking reads and writes of whole buffers (the worker's side); false at
// the end of the stream or on an error.
bool read_all(int fd, void *buf, size_t len);
bool write_all(int fd, const void *buf, size_t len);
}  // namespace image_wire

class image_workers : public image_transcoder {
 public:
  image_workers() = default;
  image_workers(const image_workers &) = delete;
  image_workers &operator=(const image_workers &) = delete;
  ~image_workers() override { stop(); }

  // Starts count workers running program.  A worker that takes longer
  // than timeout_ms over one image is killed.  Returns false (with the
  // reason in *why) when not one of them could be started; images then
  // get the placeholder, and a start is tried again at most once a second.
  bool start(const std::string &program, int count, long timeout_ms, std::string *why);
  // Waits for the transcodings under way, then lets every worker go (a
  // worker ends when its socket closes; one still there after a second is
  // killed) and reaps them.
  void stop();

  // From any thread: the image transcoded by a free worker (waiting for
  // one for up to the time limit).  On failure *note says why, also when
  // the worker crashed ("ended by signal 6 (Aborted)") or was killed for
  // taking too long.
  bool transcode(const std::string &image, const image_target &target, std::string *bmp,
                 std::string *note) override;

  // The workers' process ids (0 for one not running), for the log.
  std::vector<pid_t> pids();

  // Where the worker program is by default: tarnwick-image-worker in the
  // folder the adapter's module was loaded from.
  static std::string default_program();

 private:
  struct worker {
    pid_t pid = 0;
    int pidfd = -1;   // -1 when the kernel has no pidfd_open
    int fd = -1;      // the adapter's end of the socket; -1: not running
    bool busy = false;
  };
  enum class io { ok, closed, timeout, error };

  bool spawn(worker &w, std::string *why);
  // Ends w (killed at once when kill is true), reaps it, and says how it
  // ended in *how (when it can be known).
  void end(worker &w, bool kill, std::string *how);
  // True while an idle worker's process is there (its socket not closed).
  static bool idle_alive(const worker &w);
  io send_request(const worker &w, const std::string &image, const image_target &target,
                  long long deadline);
  io read_answer(const worker &w, long long deadline, bool *ok, std::string *bmp,
                 std::string *note, size_t most);
  static io send_all(int fd, const char *p, size_t n, long long deadline);
  static io recv_all(int fd, char *p, size_t n, long long deadline);

  std::mutex mutex_;
  std::condition_variable free_;
  std::vector<worker> workers_;
  std::string program_;
  long timeout_ms_ = 10000;
  bool running_ = false;
  // After a failed start, none is tried again before this time, and
  // images meanwhile get the placeholder with this reason.
  long long retry_at_ms_ = 0;
  std::string start_failure_;
};

#endif
