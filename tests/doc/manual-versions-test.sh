#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Every manual page names the project's version in its title line, every
# program built beside the console program has its page, and the program
# of each page says the same version with --version.
#   tests/doc/manual-versions-test.sh DOC-DIR BIN-DIR VERSION
set -eu
doc=$1 bin=$2 version=$3
status=0
pages=0
for page in "$doc"/*.1; do
  [ -f "$page" ] || continue
  pages=$((pages + 1))
  name=$(basename "$page" .1)
  # .TH NAME 1 "DATE" "tarnwick X.Y.Z" "User Commands"
  said=$(sed -n '1,/^\.TH/s/^\.TH [^ ]* [0-9] "[^"]*" "tarnwick \([^"]*\)".*/\1/p' "$page")
  if [ "$said" != "$version" ]; then
    echo "manual-versions: $page says '${said:-no version}', the project is $version" >&2
    status=1
  fi
  if [ -x "$bin/$name" ]; then
    got=$("$bin/$name" --version)
    if [ "$got" != "$name $version" ]; then
      echo "manual-versions: $name --version says '$got', not '$name $version'" >&2
      status=1
    fi
  fi
done
[ "$pages" -gt 0 ] || { echo "manual-versions: no manual page in $doc" >&2; exit 1; }
for program in "$bin"/tarnwick*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  [ -f "$doc/$name.1" ] || { echo "manual-versions: $name has no manual page" >&2; status=1; }
done
exit $status
