#!/usr/bin/env bash
# Unpacks the source of a Debian package into a cache directory and prints
# the path of the unpacked tree. The same source package serves every build
# that needs it (minizip in every build, libjpeg-turbo in the Windows
# cross-build and the instrumented fuzzing build), and a second call with the
# same cache does not download or unpack again.
#
#   scripts/debian-source.sh <source-package> <cache-directory>
#
# Sources come from Debian's own archive through apt-get source, with source
# lists of our own in <cache-directory>/apt: a deb-src entry for each deb
# entry of the machine (same mirrors, suites and components). The machine's
# apt configuration and package lists stay as they are.
#
# <cache-directory>/<source-package>.version records the version unpacked
# ("version ...") and the newest version apt knew ("newest ..."): a mirror may
# lack the newest (a security update whose sources it does not carry), and
# then an older one is unpacked.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <source-package> <cache-directory>" >&2
  exit 2
fi
package=$1
cache=$2

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
stamp="$cache/$package.tree"
record="$cache/$package.version"

# The tree of an earlier call, if it is still complete.
if [ -f "$stamp" ] && [ -d "$(cat "$stamp")" ] && [ -f "$record" ]; then
  cat "$stamp"
  exit 0
fi

# apt-get source needs dpkg-source to unpack.
if ! command -v dpkg-source >/dev/null; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends dpkg-dev >&2
fi

# The source lists: one-line entries from sources.list and *.list, deb822
# stanzas from *.sources (those enabled, with their Signed-By and the rest).
apt="$cache/apt"
rm -rf "$apt/sources.list.d"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial"
cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
  sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' >"$apt/sources.list" || true
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] || continue
  awk 'BEGIN { RS = ""; FS = "\n" }
    {
      types = ""; enabled = 1; fields = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^#/) continue
        if (tolower($i) ~ /^types:/) { types = " " substr($i, 7) " "; continue }
        if (tolower($i) ~ /^enabled:[[:space:]]*no/) enabled = 0
        fields = fields $i "\n"
      }
      gsub(/[[:space:]]+/, " ", types)
      if (enabled && types ~ / deb /) printf "Types: deb-src\n%s\n", fields
    }' "$sources" >"$apt/sources.list.d/$(basename "$sources")"
done
if ! grep -qs -E '^(deb-src|Types: deb-src)' "$apt/sources.list" "$apt"/sources.list.d/*.sources; then
  echo "$0: the machine's apt sources hold no deb entries to take sources from" >&2
  exit 1
fi
apt_options=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d"
  -o Dir::State::Lists="$apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
apt-get "${apt_options[@]}" update -qq >&2 ||
  echo "$0: apt-get update of the source lists reported errors; trying what it fetched" >&2

work="$cache/$package.download"
versions=$(apt-cache "${apt_options[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V)
if [ -z "$versions" ]; then
  echo "$0: apt knows no source package $package" >&2
  exit 1
fi
newest=$(head -n 1 <<<"$versions")
# The newest version first, then the older ones apt knows.
fetched=""
for version in $versions; do
  rm -rf "$work" && mkdir -p "$work"
  if (cd "$work" && apt-get "${apt_options[@]}" source -qq "$package=$version" >&2); then
    fetched=$version
    break
  fi
  echo "$0: $package $version could not be fetched; trying an older version" >&2
done
if [ -z "$fetched" ]; then
  echo "$0: no version of $package could be fetched" >&2
  exit 1
fi

tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -print -quit)
if [ -z "$tree" ]; then
  echo "$0: apt-get source $package unpacked nothing" >&2
  exit 1
fi
if [ "$fetched" != "$newest" ]; then
  echo "$0: unpacked $package $fetched in place of the newest, $newest" >&2
fi
printf 'version %s\nnewest %s\n' "$fetched" "$newest" >"$record"
echo "$tree" >"$stamp"
echo "$tree"
