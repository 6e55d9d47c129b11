// SPDX-License-Identifier: Apache-2.0
// --images=DIR: the images a deck links, found in a folder and made what a
// handset gets (BMP as it is; GIF, JPEG and PNG through the image
// transcoder's program, tarnwick-image), for the preview to show.
#include "preview.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  for (const preview_deck_link &l : preview_deck_links(deck))
    if (l.image && !l.value.empty() && seen.insert(l.value).second) out.push_back(l.value);
  return out;
}

// The file and its forms before the converter's GIF rule: a .bmp also as
// the .gif, .jpg, .jpeg or .png it was made of.
void with_sources(const std::string &path, std::vector<std::string> *paths) {
  paths->push_back(path);
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos &&
      strcasecmp(path.c_str() + dot, ".bmp") == 0)
    for (const char *ending : {".gif", ".GIF", ".jpg", ".jpeg", ".png", ".PNG", ".JPG"})
      paths->push_back(path.substr(0, dot) + ending);
}

// The files of dir that src can name, as paths relative to dir: src
// resolved against the page's folder (as tarnwick-site resolves it), then
// its last part in the page's folder and at dir's top.  *resolved gets the
// first ("" when src leads out of dir).
std::vector<std::string> candidates(std::string src, const std::string &page_dir, const preview_link_rules &rules,
                                    std::string *resolved, preview_link_place *place) {
  std::vector<std::string> paths;
  std::string path;
  bool folder;
  resolved->clear();
  *place = preview_resolve_link(src, page_dir, rules, &path, &folder);
  if (*place == preview_place_site && !folder && !path.empty()) {
    *resolved = path;
    with_sources(path, &paths);
  }
  size_t cut = src.find_first_of("?#");
  if (cut != std::string::npos) src.erase(cut);
  std::string name = src.substr(src.rfind('/') == std::string::npos ? 0 : src.rfind('/') + 1);
  if (!name.empty() && name != "." && name != "..") {
    if (!page_dir.empty()) with_sources(page_dir + "/" + name, &paths);
    with_sources(name, &paths);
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

std::vector<preview_image> preview_find_images(const std::string &deck, const char *dir, const char *program,
                                               const std::string &page_dir, const preview_link_rules &rules) {
  std::vector<preview_image> out;
  for (const std::string &src : image_sources(deck)) {
    preview_image image;
    image.src = src;
    std::string resolved, found;
    preview_link_place place;
    for (const std::string &path : candidates(src, page_dir, rules, &resolved, &place))
      if (is_file(std::string(dir) + "/" + path)) {
        found = path;
        break;
      }
    if (found.empty()) {
      image.note = !resolved.empty() ? resolved + " is not in " + std::string(dir)
                   : place == preview_place_above_top
                       ? "not in " + std::string(dir) + ": it climbs above its top (the page's file in " +
                             std::string(dir) + ", or --base-url, gives the page's folder)"
                       : "not in " + std::string(dir);
    } else {
      std::string bytes = read_all(std::string(dir) + "/" + found);
      // Found by its name alone: it may be another image of that name.
      std::string where = found;
      std::vector<std::string> exact;
      if (!resolved.empty()) with_sources(resolved, &exact);
      if (std::find(exact.begin(), exact.end(), found) == exact.end())
        where += resolved.empty() ? " (by its name)" : " (by its name: " + resolved + " is not there)";
      if (bytes.compare(0, 2, "BM") == 0) {
        image.bmp = bytes;
        image.note = where + ", a BMP as it is";
      } else if (!program) {
        image.note = where + ": this build has no image transcoder";
      } else if (transcode(program, std::string(dir) + "/" + found, &image.bmp, &image.note)) {
        image.note = where + " through the transcoder";
      } else {
        image.note = where + ": " + image.note;
      }
    }
    out.push_back(image);
  }
  return out;
}
