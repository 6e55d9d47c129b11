#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The README's two set-up commands on a fresh machine: a minimal Debian
# (debootstrap's minbase, which has none of the optional libraries and
# programs: no libvips, c-icap, libecap, Squid, nginx, Node.js, Chromium,
# Python) gets a clean clone of this checkout's HEAD, and runs `./dev sample`
# and then `./dev test` in it as root, so that ./dev installs the build tools
# itself, as a new user's machine does.
#
#   tests/install/fresh-machine.sh [ROOT]
#
# ROOT (default: a new folder under $TMPDIR) is made with debootstrap when it
# holds no system yet; a ROOT kept from an earlier run is used again (the
# clone is made anew).  Needs root and Debian's debootstrap.  Prints what the
# bare machine built and how many tests it ran; exits 1 when a command
# fails, or when the sample's deck is not a deck.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
root=${1:-$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-fresh.XXXXXX")}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
# The mirror this machine's apt uses, else Debian's own.
mirror=$(sed -n 's/^URIs: *\([^ ]*\/debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources \
  2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ {print $2; exit}' \
  /etc/apt/sources.list 2>/dev/null)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "fresh-machine: debootstrap $suite into $root" >&2
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log" >&2; exit 1; }
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mounted=""
cleanup() {
  for m in $mounted; do umount -l "$root$m" 2>/dev/null || true; done
  mounted=""
}
trap cleanup EXIT INT TERM
for m in /proc /dev /dev/pts /sys; do
  mkdir -p "$root$m"
  mount --bind "$m" "$root$m"
  mounted="$m $mounted"
done

# The clone: what is committed, nothing of this checkout's build folders.
rm -rf "$root/src"
git clone -q --no-hardlinks "$here" "$root/src"
# git is not on a fresh machine; the clone is all the build sees.
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 /bin/sh -c "$1"; }
in_root 'cd /src && ./dev sample' >"$root/sample.hdml" 2>"$root/sample.log" ||
  { tail -30 "$root/sample.log" >&2; echo "fresh-machine: ./dev sample failed" >&2; exit 1; }
head -c 5 "$root/sample.hdml" | grep -q '^<HDML' ||
  { echo "fresh-machine: ./dev sample wrote no deck" >&2; exit 1; }
in_root 'cd /src && ./dev test' >"$root/test.log" 2>&1 ||
  { grep -E 'tests passed|Failed|\*\*\*' "$root/test.log" | tail -30 >&2
    echo "fresh-machine: ./dev test failed" >&2; exit 1; }
(cd "$root/src/build" &&
  echo "fresh-machine: programs: $(find . -path ./Testing -prune -o -type f -perm -u+x \
    ! -path '*/CMakeFiles/*' ! -name '*test*' ! -name '*.so*' -printf '%P ')" &&
  echo "fresh-machine: libraries: $(find . -type f \( -name '*.a' -o -name '*.so.*.*' -o -name 'srv_*.so' \) \
    ! -path '*/CMakeFiles/*' -printf '%P ')")
grep -E 'tests passed' "$root/test.log"
grep -h 'tarnwick.*: \(not built\|off\|images pass\)' "$root/sample.log" || true
