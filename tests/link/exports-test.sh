#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Checks that a shared library exports exactly the functions its export list
# names (the public C functions of strinput.h and forms.h), and that each is defined.
#   tests/link/exports-test.sh LIBRARY EXPORT-LIST
set -eu
lib=$1 map=$2
want=$(sed -n 's/^ *\([a-z_]*\);$/\1/p' "$map" | sort)
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }' | sed 's/@.*//' | sort -u)
if [ "$want" != "$got" ]; then
  echo "exports-test: $lib exports:" >&2
  echo "$got" >&2
  echo "exports-test: expected:" >&2
  echo "$want" >&2
  exit 1
fi
# Every public function of the headers is in the list (the headers sit in
# include/tarnwick beside the export list's folder).
funcs=$(sed -n 's/^[a-z_ ]*[ *]\([a-z_]*\)(.*/\1/p' "$(dirname "$map")/../include/tarnwick/strinput.h" "$(dirname "$map")/../include/tarnwick/forms.h" | sort -u)
[ -n "$funcs" ] || { echo "exports-test: no functions found in the headers" >&2; exit 1; }
for f in $funcs; do
  echo "$want" | grep -qx "$f" || { echo "exports-test: $f is not exported" >&2; exit 1; }
done
