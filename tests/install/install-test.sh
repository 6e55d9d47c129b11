#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs a build into a temporary prefix, checks that the program, the
# library, the headers, the pkg-config file, the manual page and NOTICE are
# there, then compiles a small C host against the installed tree with
# `pkg-config --cflags --libs tarnwick` and checks that the host and the
# installed program both turn examples/news.html into examples/news.hdml.
#   tests/install/install-test.sh BUILD_DIR SOURCE_DIR
# CC names the C compiler (default cc); HOST_FLAGS is added to the host's
# compile line (a sanitizer build needs its -fsanitize flags there).
# Everything is written under one temporary folder, removed at the end.
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() {
  echo "install-test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/tarnwick include/tarnwick/strinput.h include/tarnwick/forms.h share/man/man1/tarnwick.1 \
  share/doc/tarnwick/NOTICE; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
# GNUInstallDirs may choose lib, lib64 or lib/<multiarch>.
pc=$(find "$prefix" -name tarnwick.pc)
[ -n "$pc" ] || fail "not installed: tarnwick.pc"
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH
libdir=$(pkg-config --variable=libdir tarnwick)
case "$libdir" in
  "$prefix"/*) ;;
  *) fail "tarnwick.pc names libdir $libdir, outside the prefix $prefix" ;;
esac
ls "$libdir"/libtarnwick.* >/dev/null 2>&1 || fail "no libtarnwick in $libdir"

# The host reads the page named by its argument and writes the deck that
# func_deck returns, with the console program's options.
cat >"$tmp/host.c" <<'EOF'
#include <stdio.h>
#include <strinput.h>
#include <forms.h> /* compiles as C beside strinput.h */

int main(int argc, char **argv) {
  static char page[65536];
  FILE *fp = argc > 1 ? fopen(argv[1], "rb") : NULL;
  if (fp == NULL) return 2;
  size_t len = fread(page, 1, sizeof page, fp);
  fclose(fp);

  clientinfo screen = {10, 10};      /* rows, columns */
  convertopt options = {1, 1, 1, 0}; /* a_href_tarnwick, img, img_src_gif2bmp, img_alt */
  char *deck;
  size_t deck_len;
  int rc = func_deck(page, (int)len, &screen, &options, &deck, &deck_len);
  if (rc == 0) fwrite(deck, 1, deck_len, stdout);
  func_free_deck(deck);
  return rc;
}
EOF
# shellcheck disable=SC2046,SC2086  # word splitting of the flags is wanted
"${CC:-cc}" -o "$tmp/host" "$tmp/host.c" $(pkg-config --cflags --libs tarnwick) ${HOST_FLAGS:-} ||
  fail "the host does not build with: $(pkg-config --cflags --libs tarnwick)"

# Run both in an empty folder, so that no emoji.txt is found.
mkdir "$tmp/run"
cd "$tmp/run"
LD_LIBRARY_PATH=$libdir "$tmp/host" "$src/examples/news.html" >host.hdml ||
  fail "the host exited with status $?"
cmp host.hdml "$src/examples/news.hdml" || fail "the host's deck differs from examples/news.hdml"
LD_LIBRARY_PATH=$libdir "$prefix/bin/tarnwick" "$src/examples/news.html" >program.hdml ||
  fail "the installed program exited with status $?"
cmp program.hdml "$src/examples/news.hdml" ||
  fail "the installed program's deck differs from examples/news.hdml"
