#!/usr/bin/env bash
# Unpacks the source of a Debian package into a cache directory and prints
# the path of the unpacked tree. The same source package serves every build
# that needs it (the Windows cross-build, the instrumented fuzzing build), and
# a second call with the same cache does not download or unpack again.
#
#   scripts/debian-source.sh <source-package> <cache-directory>
#
# Sources come from Debian's own archive through apt-get source. When the
# machine has no deb-src entries, they are added to match its existing deb
# entries (same mirrors, suites and components), and nothing else changes.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <source-package> <cache-directory>" >&2
  exit 2
fi
package=$1
cache=$2

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
stamp="$cache/$package.tree"

# The tree of an earlier call, if it is still complete.
if [ -f "$stamp" ] && [ -d "$(cat "$stamp")" ]; then
  cat "$stamp"
  exit 0
fi

has_deb_src() {
  grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}

if ! has_deb_src; then
  echo "Adding deb-src entries beside the machine's deb entries" >&2
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # deb822 form: every stanza of Types: deb also serves its sources.
    "${sudo[@]}" sed -i -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  fi
  if ! has_deb_src && [ -f /etc/apt/sources.list ]; then
    # One-line form: a deb-src line for every deb line.
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed -E 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/' |
      "${sudo[@]}" tee /etc/apt/sources.list.d/dunerise-deb-src.list >/dev/null
  fi
  if ! has_deb_src; then
    echo "$0: no Debian deb entries found to add sources for" >&2
    exit 1
  fi
  "${sudo[@]}" apt-get update -qq >&2
fi

# apt-get source needs dpkg-source to unpack.
if ! command -v dpkg-source >/dev/null; then
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends dpkg-dev >&2
fi

work="$cache/$package.download"
rm -rf "$work"
mkdir -p "$work"
# The newest version first; a mirror may lack it (a security update whose
# sources it does not carry), so the other versions apt knows follow.
fetch() {
  (cd "$work" && apt-get source -qq "$package" >&2) && return 0
  local version
  for version in $(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V); do
    rm -rf "$work" && mkdir -p "$work"
    echo "$0: trying $package=$version" >&2
    (cd "$work" && apt-get source -qq "$package=$version" >&2) && return 0
  done
  return 1
}
fetch || {
  # The package lists may predate the deb-src entries of another run.
  "${sudo[@]}" apt-get update -qq >&2
  fetch
}

tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -print -quit)
if [ -z "$tree" ]; then
  echo "$0: apt-get source $package unpacked nothing" >&2
  exit 1
fi
echo "$tree" >"$stamp"
echo "$tree"
