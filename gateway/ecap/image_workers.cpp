// SPDX-License-Identifier: Apache-2.0
// The eCAP adapter's image worker processes: starting, talking to, timing
// and reaping them.
#include "image_workers.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

// Keeps a fixed pool of child processes that transcode images, so that a decoder's crash or hang
// costs a child and not the host process. start() fills the pool; transcode() claims a free
// worker, sends the image, reads the answer under one deadline and replaces a worker that failed;
// stop() waits for the busy ones and ends them all. mutex_ guards the claiming, running_ and the
// retry state, while the thread that set busy talks to its worker without the lock. Each exchange
// is a fixed head followed by the bytes whose lengths it states.
extern char **environ;

namespace {

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

std::string errno_text(int e) { return strerror(e); }

// Any failure, including headers without the call, ends as -1, and the other helpers then fall
// back to the process id.
int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  return (int)syscall(SYS_pidfd_open, pid, 0);
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Sends sig to the worker: through its pidfd when there is one, so that a
// process id already reaped (Squid's SIGCHLD handler reaps every child)
// and given to another process is never signalled.
void signal_worker(pid_t pid, int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
  if (pidfd >= 0) {
    syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
    return;
  }
#endif
  kill(pid, sig);
}

// Waits up to ms for the worker to end; true when it has.
bool wait_end(pid_t pid, int pidfd, int ms) {
  if (pidfd >= 0) {
    // A pidfd turns readable when the process ends and does not reap it, so reap() can still
    // collect the status.
    pollfd p = {pidfd, POLLIN, 0};
    long long until = now_ms() + ms;
    for (;;) {
      // Recomputed on each round, so interrupted polls do not stretch the wait.
      int left = (int)std::max(0LL, until - now_ms());
      int n = poll(&p, 1, left);
      if (n > 0) return true;
      if (n == 0) return false;
      if (errno != EINTR) return false;
    }
  }
  // Without a pidfd the worker is looked at every 10 ms: 1000 ms makes 100 rounds.
  for (int i = 0; i < ms; i += 10) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    int status;
    // An ended but unreaped child still answers kill(pid, 0), so waitpid is needed to notice it.
    // This reaps the child, and reap() then finds nothing and returns "".
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD)) return true;
    usleep(10000);
  }
  return false;
}

// Reaps the worker and says how it ended ("" when Squid reaped it first).
std::string reap(pid_t pid, int pidfd) {
  siginfo_t info;
  memset(&info, 0, sizeof info);
  int rc;
#ifdef P_PIDFD
  if (pidfd >= 0) {
    // Blocks until the worker ends, so end() calls reap() only after a SIGKILL or after the end
    // was seen.
    do rc = waitid(P_PIDFD, (id_t)pidfd, &info, WEXITED);
    while (rc < 0 && errno == EINTR);
  } else
#endif
  {
    (void)pidfd;
    do rc = waitid(P_PID, (id_t)pid, &info, WEXITED);
    while (rc < 0 && errno == EINTR);
  }
  if (rc < 0) return "";
  if (info.si_code == CLD_EXITED) return "exited with status " + std::to_string(info.si_status);
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
    return "ended by signal " + std::to_string(info.si_status) + " (" +
           strsignal(info.si_status) + ")";
  return "";
}

}  // namespace

namespace image_wire {

// False covers both a closed socket and an error, and part of buf may be filled by then. A length
// of 0 succeeds at once.
bool read_all(int fd, void *buf, size_t len) {
  char *p = (char *)buf;
  while (len > 0) {
    ssize_t n = read(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= (size_t)n;
  }
  return true;
}

bool write_all(int fd, const void *buf, size_t len) {
  const char *p = (const char *)buf;
  while (len > 0) {
    // send with MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that could
    // end the process.
    ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= (size_t)n;
  }
  return true;
}

}  // namespace image_wire

std::string image_workers::default_program() {
  Dl_info info;
  // The address of a function in this module leads to the module's file, and the worker is
  // expected beside it: /usr/lib/x/adapter.so gives /usr/lib/x/tarnwick-image-worker.
  if (dladdr((void *)&image_workers::default_program, &info) && info.dli_fname) {
    std::string module = info.dli_fname;
    size_t slash = module.rfind('/');
    if (slash != std::string::npos) return module.substr(0, slash + 1) + "tarnwick-image-worker";
  }
  // posix_spawn does not search PATH, so this bare name is taken relative to the current
  // directory.
  return "tarnwick-image-worker";
}

// Changes w only on success; w then owns the socket, the pidfd and the child until end() is
// called. Callers make sure w holds no worker.
bool image_workers::spawn(worker &w, std::string *why) {
  int sv[2];
  // Close-on-exec keeps both ends out of other programs started by this process; a stray copy
  // would hide a closed socket from the other side.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    *why = "cannot make a socket for the image worker: " + errno_text(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The worker gets its socket as descriptor 3, standard input from
  // /dev/null, Squid's standard output and error, and nothing else of
  // Squid's (its listening sockets, its clients' connections).
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, sv[1], 3);
  // Must follow the dup2, since it closes sv[1] in the child when that is 4 or above.
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  // Squid's signal handlers and mask are not the worker's.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  // Caught signals fall back to their defaults on exec anyway, but ignored ones stay ignored
  // unless reset here.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The worker compares this with getppid() and leaves if its parent has already gone.
  std::string parent = std::to_string(getpid());
  char *argv[] = {(char *)program_.c_str(), (char *)"--parent", (char *)parent.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so the message below is made from rc and not from
  // errno.
  int rc = posix_spawn(&pid, program_.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // If this copy stayed open, the worker's death would never show as the end of the stream.
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    *why = "cannot start the image worker " + program_ + ": " + errno_text(rc);
    return false;
  }
  // Non-blocking on the adapter's side: every wait has its deadline.
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  w.pid = pid;
  w.pidfd = pidfd_open(pid);
  if (w.pidfd >= 0) fcntl(w.pidfd, F_SETFD, FD_CLOEXEC);
  w.fd = sv[0];
  return true;
}

// Leaves w empty (fd -1), ready for spawn(), and does nothing when it is empty already. With
// kill_it false, how can report the worker's own way of ending instead of our SIGKILL.
void image_workers::end(worker &w, bool kill_it, std::string *how) {
  if (w.fd < 0) return;
  if (kill_it) signal_worker(w.pid, w.pidfd, SIGKILL);
  // The worker's blocking read sees the end of the stream and the process exits by itself.
  close(w.fd);
  w.fd = -1;
  // A worker ends by itself when its socket closes; one that does not
  // within a second is killed.
  if (!kill_it && !wait_end(w.pid, w.pidfd, 1000)) signal_worker(w.pid, w.pidfd, SIGKILL);
  std::string ended = reap(w.pid, w.pidfd);
  if (how) *how = ended;
  if (w.pidfd >= 0) close(w.pidfd);
  w.pidfd = -1;
  w.pid = 0;
}

bool image_workers::idle_alive(const worker &w) {
  // An idle worker never writes: a readable socket is its end (closed).
  pollfd p = {w.fd, POLLIN, 0};
  int n;
  // A timeout of 0 only looks, without waiting; hang-ups and socket errors count as events too, so
  // n is then above 0.
  do n = poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  return n == 0;
}

bool image_workers::start(const std::string &program, int count, long timeout_ms,
                          std::string *why) {
  // stop() locks mutex_ itself, so it has to run before the lock below is taken.
  stop();
  std::lock_guard<std::mutex> lock(mutex_);
  program_ = program;
  timeout_ms_ = timeout_ms > 0 ? timeout_ms : 10000;
  workers_.assign((size_t)std::max(1, count), worker());
  running_ = true;
  retry_at_ms_ = 0;
  start_failure_.clear();
  int started = 0;
  // One started worker is enough for success. Slots left empty are filled by transcode() when an
  // image reaches them.
  for (worker &w : workers_)
    if (spawn(w, why)) ++started;
  if (started == 0) {
    start_failure_ = *why;
    retry_at_ms_ = now_ms() + 1000;
    return false;
  }
  why->clear();
  return true;
}

void image_workers::stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_) return;
  // Cleared before the wait, so no thread claims another worker. The wait gives up the mutex,
  // which lets the busy threads mark theirs free.
  running_ = false;
  free_.wait(lock, [this] {
    return std::none_of(workers_.begin(), workers_.end(), [](const worker &w) { return w.busy; });
  });
  for (worker &w : workers_) end(w, false, nullptr);
  workers_.clear();
}

std::vector<pid_t> image_workers::pids() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<pid_t> out;
  // A slot without a worker appears as 0, so positions match the pool's slots.
  for (const worker &w : workers_) out.push_back(w.fd >= 0 ? w.pid : 0);
  return out;
}

// Sends first and polls only when the socket is full. The deadline is an absolute time, so several
// calls can share one time allowance.
image_workers::io image_workers::send_all(int fd, const char *p, size_t n, long long deadline) {
  while (n > 0) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      p += k;
      n -= (size_t)k;
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return errno == EPIPE || errno == ECONNRESET ? io::closed : io::error;
    long long left = deadline - now_ms();
    if (left <= 0) return io::timeout;
    pollfd pf = {fd, POLLOUT, 0};
    // A poll that runs out is not judged here: the loop tries once more and then finds no time
    // left.
    if (poll(&pf, 1, (int)left) < 0 && errno != EINTR) return io::error;
  }
  return io::ok;
}

image_workers::io image_workers::recv_all(int fd, char *p, size_t n, long long deadline) {
  while (n > 0) {
    ssize_t k = recv(fd, p, n, MSG_DONTWAIT);
    if (k > 0) {
      p += k;
      n -= (size_t)k;
      continue;
    }
    if (k == 0) return io::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno == ECONNRESET ? io::closed : io::error;
    long long left = deadline - now_ms();
    if (left <= 0) return io::timeout;
    pollfd pf = {fd, POLLIN, 0};
    if (poll(&pf, 1, (int)left) < 0 && errno != EINTR) return io::error;
  }
  return io::ok;
}

image_workers::io image_workers::send_request(const worker &w, const std::string &image,
                                              const image_target &target, long long deadline) {
  image_wire::request_head h;
  // Zeroed so that padding bytes, which are sent along with the struct, carry no leftover stack
  // contents.
  memset(&h, 0, sizeof h);
  memcpy(h.magic, "TWIQ", 4);
  h.width = target.width;
  h.depth = target.depth;
  h.max_bytes = target.max_bytes;
  h.length = image.size();
  io r = send_all(w.fd, (const char *)&h, sizeof h, deadline);
  if (r != io::ok) return r;
  return send_all(w.fd, image.data(), image.size(), deadline);
}

image_workers::io image_workers::read_answer(const worker &w, long long deadline, bool *ok,
                                             std::string *bmp, std::string *note, size_t most) {
  image_wire::answer_head h;
  io r = recv_all(w.fd, (char *)&h, sizeof h, deadline);
  if (r != io::ok) return r;
  // Checked before any memory is sized from it, so a garbled head cannot cause a huge allocation.
  // Only an ok of 1 may announce BMP bytes.
  if (memcmp(h.magic, "TWIA", 4) != 0 || h.ok > image_wire::kCrashed || h.length > most ||
      h.note_length > image_wire::kMaxNote || (h.ok != 1 && h.length != 0))
    return io::error;
  bmp->resize((size_t)h.length);
  if (h.length && (r = recv_all(w.fd, &(*bmp)[0], bmp->size(), deadline)) != io::ok) return r;
  std::string said(h.note_length, '\0');
  if (h.note_length && (r = recv_all(w.fd, &said[0], said.size(), deadline)) != io::ok)
    return r;
  // Set before a crash is returned as closed, so transcode() can quote the worker's last words.
  note->swap(said);
  *ok = h.ok == 1;
  return h.ok == image_wire::kCrashed ? io::closed : io::ok;
}

// True only when a worker answered with a BMP. On failure note says why, and a worker that broke
// down is replaced before the slot is freed.
bool image_workers::transcode(const std::string &image, const image_target &target,
                              std::string *bmp, std::string *note) {
  note->clear();
  if (image.size() > image_wire::kMaxImage) {
    *note = "the image is too large for the image worker";
    return false;
  }
  long long deadline;
  size_t index;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto free_one = [this] {
      return !running_ ||
             std::any_of(workers_.begin(), workers_.end(), [](const worker &w) { return !w.busy; });
    };
    // This wait and the exchange each get the full time: with 10000 ms a caller may be held for
    // about 20 seconds.
    if (!free_.wait_for(lock, std::chrono::milliseconds(timeout_ms_), free_one)) {
      *note = "no image worker was free in time";
      return false;
    }
    if (!running_) {
      *note = "the image workers are stopped";
      return false;
    }
    index = (size_t)(std::find_if(workers_.begin(), workers_.end(),
                                  [](const worker &w) { return !w.busy; }) -
                     workers_.begin());
    workers_[index].busy = true;
    deadline = now_ms() + timeout_ms_;
  }
  // The worker is this thread's until it is marked free again.
  worker &w = workers_[index];
  bool made = false;
  std::string how;
  // An idle worker found gone (killed from outside, say) is replaced
  // before the image goes to it, and so is one whose socket broke before
  // it took the image.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (w.fd >= 0 && !idle_alive(w)) end(w, true, nullptr);
    if (w.fd < 0) {
      bool may_start;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // For a second after a failed start, images get the stored reason at once instead of each
        // trying to start the program again.
        may_start = now_ms() >= retry_at_ms_;
        if (!may_start) *note = start_failure_;
      }
      if (!may_start) break;
      std::string why;
      if (!spawn(w, &why)) {
        std::lock_guard<std::mutex> lock(mutex_);
        start_failure_ = why;
        retry_at_ms_ = now_ms() + 1000;
        *note = why;
        break;
      }
    }
    io r = send_request(w, image, target, deadline);
    // Only the first attempt retries; a second closed socket is reported through the switch below.
    if (r == io::closed && attempt == 0) {
      end(w, true, nullptr);
      continue;
    }
    bool ok = false;
    if (r == io::ok) {
      // Leaves 4096 bytes above the target's limit, capped by kMaxBmp: a max_bytes of 1492 accepts
      // answers up to 5588 bytes.
      size_t most = std::min(image_wire::kMaxBmp, (size_t)std::max(target.max_bytes, 0L) + 4096);
      r = read_answer(w, deadline, &ok, bmp, note, most);
    }
    switch (r) {
      case io::ok:
        // A refused image is still a complete answer, so the worker is kept and its note stands.
        made = ok;
        break;
      case io::timeout:
        // The worker cannot be reused: its late answer would be read as the answer to the next
        // image.
        end(w, true, nullptr);
        *note = "the image worker took longer than " + std::to_string((timeout_ms_ + 999) / 1000) +
                " s and was stopped";
        break;
      case io::closed: {
        // Its last words (a crash's signal) or, if it had none, what
        // reaping it tells.
        std::string said = *note;
        // Not killed at once, so that it has up to a second to end and reaping shows its own
        // status or signal.
        end(w, false, &how);
        if (!said.empty()) how = said;
        *note = "the image worker stopped" + (how.empty() ? std::string() : " (" + how + ")");
        break;
      }
      case io::error:
        end(w, true, nullptr);
        *note = "the image worker's answer could not be read";
        break;
    }
    if (r != io::ok) {
      // A new worker for the next image.
      std::string why;
      // Done while the slot is still busy, so no other thread can claim it half made. A failure
      // leaves it empty and starts the one-second pause.
      if (!spawn(w, &why)) {
        std::lock_guard<std::mutex> lock(mutex_);
        start_failure_ = why;
        retry_at_ms_ = now_ms() + 1000;
      }
      // A broken answer may have left part of a BMP here.
      bmp->clear();
    }
    break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w.busy = false;
  }
  // Both transcode() and stop() wait on free_, so waking a single waiter could pick one that
  // cannot go on.
  free_.notify_all();
  return made;
}
