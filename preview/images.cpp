// SPDX-License-Identifier: Apache-2.0
// --images=DIR: the images a deck links, found in a folder and made what a
// handset gets (BMP as it is; GIF, JPEG and PNG through the image
// transcoder's program, tarnwick-image), for the preview to show.
#include "preview.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Finds the image files behind a deck's IMG tags and returns them as BMPs with a note on each.
// preview_find_images drives the rest: image_sources lists the distinct SRC values, candidates
// turns each into paths under the folder, and is_file picks the first that exists. read_all then
// loads that file, and its first two bytes decide whether it is used as it stands or goes through
// transcode, which runs the program as a child process. A failure never stops the loop; it becomes
// the note of that image, whose bmp stays empty.
bool is_file(const std::string &path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts, while a directory named like
  // an image does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that cannot be opened gives an empty string, which the caller then treats as not being a
// BMP.
std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The SRC values of the deck's <IMG> tags, as written, each once.
std::vector<std::string> image_sources(const std::string &deck) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (size_t at = 0; (at = deck.find('<', at)) != std::string::npos; at++) {
    if (strncasecmp(deck.c_str() + at, "<img", 4) != 0) continue;
    size_t end = deck.find('>', at);
    if (end == std::string::npos) break;
    std::string tag = deck.substr(at, end - at);
    for (size_t s = 0; (s = tag.find_first_of("sS", s)) != std::string::npos; s++) {
      // The blank required before src= keeps an attribute whose name merely ends in src from
      // matching. s is at least 1 here, because the tag starts with '<'.
      if (strncasecmp(tag.c_str() + s, "src=", 4) != 0 || !strchr(" \t\r\n", tag[s - 1])) continue;
      size_t v = s + 4;
      std::string value;
      if (v < tag.size() && (tag[v] == '\'' || tag[v] == '"')) {
        size_t q = tag.find(tag[v], v + 1);
        value = tag.substr(v + 1, q == std::string::npos ? std::string::npos : q - v - 1);
      } else {
        // With no blank after the value, npos - v is still larger than what remains, so substr
        // takes the rest of the tag.
        value = tag.substr(v, tag.find_first_of(" \t\r\n", v) - v);
      }
      if (!value.empty() && seen.insert(value).second) out.push_back(value);
      break;
    }
  }
  return out;
}

// The files in dir that src can name: its path (without scheme, host,
// query or fragment), then its last part; each also with the endings the
// converter turns into .bmp.
std::vector<std::string> candidates(const std::string &dir, std::string src) {
  size_t cut = src.find_first_of("?#");
  if (cut != std::string::npos) src.erase(cut);
  size_t scheme = src.find("://");
  if (scheme != std::string::npos) src.erase(0, src.find('/', scheme + 3) == std::string::npos ? src.size() : src.find('/', scheme + 3));
  else if (src.compare(0, 2, "//") == 0) src.erase(0, src.find('/', 2) == std::string::npos ? src.size() : src.find('/', 2));
  while (!src.empty() && src[0] == '/') src.erase(0, 1);
  std::vector<std::string> paths;
  for (const std::string &p : {src, src.substr(src.rfind('/') == std::string::npos ? 0 : src.rfind('/') + 1)}) {
    // Any ".." rejects the path, so the join below cannot climb out of dir. For ../img/a.bmp the
    // full path is skipped, but its last part, a.bmp, is still tried.
    if (p.empty() || p.find("..") != std::string::npos) continue;
    paths.push_back(dir + "/" + p);
    size_t dot = p.rfind('.');
    if (dot != std::string::npos && strcasecmp(p.c_str() + dot, ".bmp") == 0)
      for (const char *ending : {".gif", ".GIF", ".jpg", ".jpeg", ".png", ".PNG", ".JPG"})
        paths.push_back(dir + "/" + p.substr(0, dot) + ending);
  }
  return paths;
}

// Runs program with the file; its standard output, or a message.
bool transcode(const char *program, const std::string &file, std::string *bmp, std::string *message) {
  int out[2], err[2];
  if (pipe(out) != 0) { *message = strerror(errno); return false; }
  if (pipe(err) != 0) { close(out[0]); close(out[1]); *message = strerror(errno); return false; }
  pid_t pid = fork();
  if (pid < 0) {
    *message = strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    // No shell is involved, so blanks or quotes in the file name reach the program as one plain
    // argument.
    execl(program, program, file.c_str(), (char *)nullptr);
    // Reached only when execl fails. _exit leaves the parent's copied stdio buffers unflushed, and
    // 127 makes the parent report a failure.
    _exit(127);
  }
  // The parent must drop its write ends, or the reads below would never see end of file.
  close(out[1]);
  close(err[1]);
  // The error output is short; read it after the image.
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) bmp->append(buf, (size_t)n);
  std::string errors;
  while ((n = read(err[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) errors.append(buf, (size_t)n);
  close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit status 0 alone is not enough: the output must also start with BM.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && bmp->compare(0, 2, "BM") == 0) return true;
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
  *message = errors.empty() ? std::string("the transcoder failed") : errors.substr(errors.rfind('\n') + 1);
  // Partial output is dropped, so a failed image has an empty bmp.
  bmp->clear();
  return false;
}

}  // namespace

std::vector<preview_image> preview_find_images(const std::string &deck, const char *dir, const char *program) {
  std::vector<preview_image> out;
  for (const std::string &src : image_sources(deck)) {
    preview_image image;
    image.src = src;
    std::string found;
    // The order of candidates decides: the exact name comes before other endings, and the full
    // path before the bare last part.
    for (const std::string &path : candidates(dir, src))
      if (is_file(path)) {
        found = path;
        break;
      }
    if (found.empty()) {
      image.note = "not in " + std::string(dir);
    } else {
      std::string bytes = read_all(found);
      // The content decides, not the ending, so a PNG stored as a.bmp still goes to the
      // transcoder.
      if (bytes.compare(0, 2, "BM") == 0) {
        image.bmp = bytes;
        image.note = found.substr(strlen(dir) + 1) + ", a BMP as it is";
      } else if (!program) {
        image.note = found.substr(strlen(dir) + 1) + ": this build has no image transcoder";
      } else if (transcode(program, found, &image.bmp, &image.note)) {
        image.note = found.substr(strlen(dir) + 1) + " through the transcoder";
      } else {
        image.note = found.substr(strlen(dir) + 1) + ": " + image.note;
      }
    }
    out.push_back(image);
  }
  return out;
}
