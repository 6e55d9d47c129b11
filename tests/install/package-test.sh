#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package and tries it as a user would, on this machine:
# installs it with apt-get, converts examples/news.html with the installed
# program, builds the installed example host against the shared and the
# static library through pkg-config, looks up the manual page, checks that
# every library a program in the package needs comes from a package named in
# its Depends, runs lintian (no error allowed), then removes and purges the
# package and checks that nothing of it is left.
#   tests/install/package-test.sh        (as root; CI runs it from .ci/run)
# It installs into the machine, so it refuses to run where a package named
# tarnwick is already installed.
set -eu
cd "$(dirname "$0")/../.."
src=$PWD

fail() {
  echo "package-test: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || fail "run as root: it installs the package into this machine"
if dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -q 'ok installed'; then
  fail "a package named tarnwick is installed already; remove it first"
fi

# What the checks use beyond the build tools (./dev installs those).
tools/need-packages package-test lintian man-db dpkg-dev file binutils pkg-config gcc libc6-dev

deb=$(./dev package)
[ -f "$deb" ] || fail "./dev package printed no package file: $deb"
case "$(basename "$deb")" in
  tarnwick_*_*.deb) ;;
  *) fail "package file not named tarnwick_VERSION_ARCH.deb: $deb" ;;
esac
echo "package-test: built $deb"

# Owned by root, folders rwxr-xr-x, files rw-r--r-- or rwxr-xr-x.
dpkg-deb -c "$deb" | awk '
  $2 != "root/root" { print "owner " $2 ": " $6; bad = 1 }
  /^d/ && $1 != "drwxr-xr-x" { print "folder " $1 ": " $6; bad = 1 }
  /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x" { print "file " $1 ": " $6; bad = 1 }
  END { exit bad }' >&2 || fail "wrong owners or permissions in the package"

# A check that fails after the install leaves no package behind.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-package.XXXXXX")
installed=no
cleanup() {
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tarnwick >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# The package's paths, and which of its folders this machine had before.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/*$' |
  sort >"$tmp/paths"
: >"$tmp/dirs-before"
while read -r path; do
  if [ -d "$path" ]; then echo "$path" >>"$tmp/dirs-before"; fi
done <"$tmp/paths"

installed=yes
(cd "$(dirname "$deb")" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")") \
  >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log" >&2; fail "apt-get install $deb failed"; }
dpkg-query -W -f='${Status}' tarnwick | grep -q 'ok installed' || fail "not installed after apt-get install"

version=$(dpkg-query -W -f='${Version}' tarnwick)
[ "$(/usr/bin/tarnwick --version)" = "tarnwick $version" ] ||
  fail "tarnwick --version prints '$(/usr/bin/tarnwick --version)', the package is $version"

# The installed program and the installed example host, in an empty folder
# (so that no emoji.txt is found), each give examples/news.hdml.
mkdir "$tmp/run"
cd "$tmp/run"
/usr/bin/tarnwick "$src/examples/news.html" >program.hdml || fail "/usr/bin/tarnwick exited with status $?"
cmp program.hdml "$src/examples/news.hdml" || fail "/usr/bin/tarnwick's deck differs from examples/news.hdml"

host_c=/usr/share/doc/tarnwick/examples/host.c
[ -f "$host_c" ] || fail "not installed: $host_c"
# shellcheck disable=SC2046  # word splitting of the flags is wanted
cc -o host-shared "$host_c" $(pkg-config --cflags --libs tarnwick) ||
  fail "the host does not build with: $(pkg-config --cflags --libs tarnwick)"
readelf -d host-shared | grep -q 'NEEDED.*\[libtarnwick\.so\.[0-9]*\]' ||
  fail "the host built with pkg-config --libs is not linked with libtarnwick.so"
# shellcheck disable=SC2046
cc -static -o host-static "$host_c" $(pkg-config --cflags --libs --static tarnwick) ||
  fail "the host does not build with: -static $(pkg-config --cflags --libs --static tarnwick)"
readelf -d host-static 2>/dev/null | grep -q NEEDED && fail "the host built with -static needs shared libraries"
for host in host-shared host-static; do
  for entry in "" -m; do
    # shellcheck disable=SC2086  # no option, or one
    ./$host $entry "$src/examples/news.html" >host.hdml || fail "$host $entry exited with status $?"
    cmp host.hdml "$src/examples/news.hdml" || fail "$host $entry: the deck differs from examples/news.hdml"
  done
done
cd "$src"

[ "$(man -w tarnwick)" = /usr/share/man/man1/tarnwick.1.gz ] ||
  fail "man -w tarnwick gives '$(man -w tarnwick 2>&1)'"

# Depends: the console program needs nothing beyond libc, and every shared
# library that a program or library of the package needs belongs to a
# package named in Depends (or is the package's own).
needed() { readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
for lib in $(needed /usr/bin/tarnwick); do
  case "$lib" in
    libc.so.6 | ld-linux*) ;;
    *) fail "/usr/bin/tarnwick needs $lib" ;;
  esac
done
depends=$(dpkg-query -W -f='${Depends}' tarnwick)
echo "package-test: Depends: $depends"
elves=0
for path in $(dpkg -L tarnwick); do
  [ -f "$path" ] && [ ! -L "$path" ] && head -c 4 "$path" | grep -q 'ELF' || continue
  elves=$((elves + 1))
  for lib in $(needed "$path"); do
    file=$(ldd "$path" | sed -n "s|^[[:space:]]*$lib => \(/[^ ]*\) .*|\1|p")
    [ -n "$file" ] || continue # the dynamic loader itself
    file=$(readlink -f "$file")
    # dpkg may know the file under /lib or /usr/lib (merged /usr).
    owner=$(dpkg-query -S "$file" 2>/dev/null || dpkg-query -S "${file#/usr}" 2>/dev/null ||
      dpkg-query -S "/usr$file" 2>/dev/null) ||
      fail "$path needs $lib ($file), which no package holds"
    owner=${owner%%:*}
    [ "$owner" = tarnwick ] && continue
    echo "$depends" | tr ',' '\n' | grep -q "^ *$owner\( \|$\)" ||
      fail "$path needs $lib from $owner, not in Depends: $depends"
  done
done
[ "$elves" -ge 2 ] || fail "found only $elves ELF files in the package"

# lintian: errors fail the test; warnings are shown. Its exit status is 1
# when it reports an error, 2 when it could not check the package.
rc=0
lintian "$deb" >"$tmp/lintian.log" 2>&1 || rc=$?
cat "$tmp/lintian.log"
grep -q '^E:' "$tmp/lintian.log" && fail "lintian reports errors"
[ "$rc" = 0 ] || fail "lintian exited with status $rc"

# Remove, then purge. After the removal only the package's conffiles may be
# left; after the purge no file of the package is left, nor any folder that
# it brought, nor its library in the loader's cache.
dpkg-deb -I "$deb" conffiles >"$tmp/conffiles" 2>/dev/null || : >"$tmp/conffiles"
left_over() { # $1: file of paths that may stay
  left=0
  while read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then
      [ -d "$path" ] && [ ! -L "$path" ] && grep -qxF "$path" "$tmp/dirs-before" && continue
      grep -qxF "$path" "$1" && continue
      echo "package-test: left after $2: $path" >&2
      left=$((left + 1))
    fi
  done <"$tmp/paths"
  [ "$left" = 0 ] || fail "$left paths of the package are left after $2"
}
for step in remove purge; do
  DEBIAN_FRONTEND=noninteractive apt-get "$step" -y -qq tarnwick >"$tmp/apt.log" 2>&1 ||
    { cat "$tmp/apt.log" >&2; fail "apt-get $step tarnwick failed"; }
  if [ "$step" = remove ]; then
    # Folders holding a conffile stay too.
    sed 's|/[^/]*$||' "$tmp/conffiles" | cat "$tmp/conffiles" - >"$tmp/may-stay"
    left_over "$tmp/may-stay" removal
  else
    left_over /dev/null purge
  fi
done
installed=no
if dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -q 'installed'; then
  fail "tarnwick still known to dpkg: $(dpkg-query -W -f='${Status}' tarnwick)"
fi
if ldconfig -p | grep -q libtarnwick; then
  fail "libtarnwick is still in the loader's cache"
fi
echo "package-test: $(wc -l <"$tmp/paths") paths installed, checked and removed"
