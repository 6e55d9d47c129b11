// SPDX-License-Identifier: Apache-2.0
// Runs the console program in a scratch folder and collects what it wrote.
#ifndef TARNWICK_TESTS_RUN_UTIL_H
#define TARNWICK_TESTS_RUN_UTIL_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

struct RunResult {
  std::string out;
  std::string err;
  int status;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

inline std::string shell_quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A fresh empty folder, removed again when the object goes.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/tarnwick-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() { (void)system(("rm -rf " + shell_quote(path)).c_str()); }
};

// Conversions in this process read ./emoji.txt: tests of this fixture run
// in an empty folder of their own, as fresh processes of the console program
// are run.
class InScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(0, chdir(dir_.path.c_str()));
  }
  void TearDown() override {
    EXPECT_EQ(0, fchdir(home_));
    close(home_);
  }
  ScratchDir dir_;
  int home_ = -1;
};

// Runs `tarnwick args` in a scratch folder (so no emoji.txt is found unless the
// test writes one there), with standard input from stdin_bytes.
inline RunResult run_tarnwick(const std::string &args, const std::string &stdin_bytes = "",
                              const ScratchDir *dir = nullptr) {
  ScratchDir own;
  const std::string &cwd = dir ? dir->path : own.path;
  std::string in = own.path + "/.stdin", out = own.path + "/.stdout", err = own.path + "/.stderr";
  write_file(in, stdin_bytes);
  std::string cmd = "cd " + shell_quote(cwd) + " && " + shell_quote(TARNWICK_BIN) + " " + args +
                    " < " + shell_quote(in) + " > " + shell_quote(out) + " 2> " + shell_quote(err);
  int rc = system(cmd.c_str());
  RunResult r;
  r.out = read_file(out);
  r.err = read_file(err);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// Shows bytes with CR, LF and non-ASCII bytes escaped, for failure messages.
inline std::string escaped(const std::string &s) {
  std::string o;
  char buf[8];
  for (unsigned char c : s) {
    if (c == '\r') o += "\\r";
    else if (c == '\n') o += "\\n\n";
    else if (c < 0x20 || c >= 0x7f) {
      snprintf(buf, sizeof buf, "\\x%02x", c);
      o += buf;
    } else o += (char)c;
  }
  return o;
}

#endif
