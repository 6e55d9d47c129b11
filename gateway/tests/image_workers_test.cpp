// SPDX-License-Identifier: Apache-2.0
// The eCAP adapter's image worker processes without Squid: the tests' own
// build of the worker (faults to order, TARNWICK_IMAGE_WORKER_FAULTS=1)
// transcodes, aborts, hangs and is replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image_adaptation.h"
#include "image_workers.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string gif() { return read_file(IMAGE_FIXTURES_DIR "/photo-240x320.gif"); }

#if defined(__SANITIZE_THREAD__)
// libvips and the libraries under it are not built with ThreadSanitizer:
// their own threads' races are not this program's (gateway/tests/tsan.supp
// for the workers; this for the transcoding done here).
extern "C" const char *__tsan_default_suppressions() {
  return "race:libvips.so\nrace:libglib-2.0.so\nrace:libgobject-2.0.so\nrace:libgio-2.0.so\n"
         "race:libpng16.so\nrace:libjpeg.so\nrace:libz.so\nrace:libcgif.so\n";
}
// libvips under ThreadSanitizer takes about 2 s an image.
const long kTimeScale = 10;
#else
const long kTimeScale = 1;
#endif

// A time limit of ms milliseconds (longer in a slow build).
long limit_ms(long ms) { return ms * kTimeScale; }

class ImageWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARNWICK_IMAGE_WORKER_FAULTS", "1", 1);
#if defined(__SANITIZE_THREAD__)
    setenv("TSAN_OPTIONS", "suppressions=" TSAN_SUPPRESSIONS, 1);  // for the workers
#endif
    image = gif();
    ASSERT_FALSE(image.empty());
    // The BMP made here, in this process, is what a worker must send back.
    std::string note;
    ASSERT_TRUE(image_transcode(image, image_target(), &expected, &note)) << note;
  }
  bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

  std::string image, expected;
  image_workers workers;
};

TEST_F(ImageWorkers, TranscodeAsThisProcessDoesAndKeepTheirWorkers) {
  std::string why;
  ASSERT_TRUE(workers.start(FAULTS_WORKER, 2, limit_ms(5000), &why)) << why;
  std::vector<pid_t> pids = workers.pids();
  ASSERT_EQ(2u, pids.size());
  for (pid_t p : pids) EXPECT_TRUE(alive(p));
  for (int i = 0; i < 3; ++i) {
    std::string bmp, note;
    ASSERT_TRUE(workers.transcode(image, image_target(), &bmp, &note)) << note;
    EXPECT_EQ(expected, bmp);
  }
  EXPECT_EQ(pids, workers.pids());  // the same processes, still running
  // A target of its own: 120 pixels, 4 greys, 2,000 bytes.
  image_target t;
  t.width = 120;
  t.depth = 2;
  t.max_bytes = 2000;
  std::string mine, note, bmp;
  ASSERT_TRUE(image_transcode(image, t, &mine, &note));
  ASSERT_TRUE(workers.transcode(image, t, &bmp, &note)) << note;
  EXPECT_EQ(mine, bmp);
  // What cannot be transcoded comes back as such, with the transcoder's reason.
  std::string reason;
  EXPECT_FALSE(image_transcode("not an image", image_target(), &bmp, &reason));
  EXPECT_FALSE(workers.transcode("not an image", image_target(), &bmp, &note));
  EXPECT_EQ(reason, note);
  EXPECT_EQ(pids, workers.pids());
  workers.stop();
  for (pid_t p : pids) EXPECT_FALSE(alive(p)) << p;  // ended and reaped
}

TEST_F(ImageWorkers, AnAbortOrAHangCostsThatImageAndItsWorkerOnly) {
  std::string why;
  // A hang is cut at the limit of 2 s (a new worker's first image, its
  // libvips starting, takes some 35 ms).
  long limit = limit_ms(2000);
  ASSERT_TRUE(workers.start(FAULTS_WORKER, 1, limit, &why)) << why;
  struct {
    const char *mark;
    std::string note;
  } const cases[] = {
      {"TARNWICK-FAULT:abort", "the image worker stopped (ended by signal 6 (Aborted))"},
      {"TARNWICK-FAULT:hang", "the image worker took longer than " +
                                  std::to_string(limit / 1000) + " s and was stopped"},
  };
  for (const auto &c : cases) {
    pid_t before = workers.pids()[0];
    std::string bmp = "left over", note;
    EXPECT_FALSE(workers.transcode(image + c.mark, image_target(), &bmp, &note)) << c.mark;
    EXPECT_EQ(c.note, note);
    EXPECT_TRUE(bmp.empty());
    EXPECT_FALSE(alive(before)) << c.mark;
    pid_t after = workers.pids()[0];
    EXPECT_NE(before, after);
    EXPECT_TRUE(alive(after));
    // The next image is transcoded by the new worker.
    ASSERT_TRUE(workers.transcode(image, image_target(), &bmp, &note)) << note;
    EXPECT_EQ(expected, bmp);
  }
}

TEST_F(ImageWorkers, AWorkerKilledWhileIdleIsReplacedBeforeItsNextImage) {
  std::string why;
  ASSERT_TRUE(workers.start(FAULTS_WORKER, 1, limit_ms(5000), &why)) << why;
  pid_t first = workers.pids()[0];
  ASSERT_EQ(0, kill(first, SIGKILL));
  // (The test is the process's parent: it reaps it as Squid would.)
  waitpid(first, nullptr, 0);
  std::string bmp, note;
  ASSERT_TRUE(workers.transcode(image, image_target(), &bmp, &note)) << note;
  EXPECT_EQ(expected, bmp);
  EXPECT_NE(first, workers.pids()[0]);
}

TEST_F(ImageWorkers, SeveralCallersShareTheWorkers) {
  std::string why;
  ASSERT_TRUE(workers.start(FAULTS_WORKER, 2, limit_ms(5000), &why)) << why;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        std::string bmp, note;
        if (workers.transcode(image, image_target(), &bmp, &note) && bmp == expected) ++good;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(20, good.load());
}

TEST_F(ImageWorkers, AMissingProgramGivesTheReasonAndIsNotRetriedAtOnce) {
  std::string why;
  EXPECT_FALSE(workers.start("/nonexistent/tarnwick-image-worker", 1, 1000, &why));
  EXPECT_NE(std::string::npos, why.find("cannot start the image worker /nonexistent/")) << why;
  std::string bmp, note;
  EXPECT_FALSE(workers.transcode(image, image_target(), &bmp, &note));
  EXPECT_EQ(why, note);
  EXPECT_EQ(std::vector<pid_t>{0}, workers.pids());
}

}  // namespace
