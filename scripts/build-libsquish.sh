#!/usr/bin/env bash
# Builds libsquish from Debian's own source package and installs it into
# <build-dir>/deps: the static library, its header and a pkg-config file.
# Compiled with the given C++ compiler, archiver and extra flags after the
# house flags, without OpenMP (the program decodes one block at a time on its
# own threads) and without SIMD, which only the compressor's fits use. A
# second call with the same arguments finds the library installed by the
# first and does nothing.
#
#   scripts/build-libsquish.sh <build-dir> <c++-compiler> <archiver> [flag...]
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 <build-dir> <c++-compiler> <archiver> [flag...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
compiler=$2
archiver=$3
shift 3
deps="$build/deps"

# Asked for first: a second call too leaves the record of the version in
# <build-dir>/sources, which the Windows zip's list of sources reads.
source=$(bash "$root/scripts/debian-source.sh" libsquish "$build/sources")
stamp="$deps/squish.done"
wanted=$(printf '%s\n' "$compiler" "$archiver" "$@")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
objects="$build/squish-build"
rm -rf "$objects" "$stamp"
mkdir -p "$objects" "$deps/include" "$deps/lib/pkgconfig" "$deps/licenses/libsquish"
for unit in alpha clusterfit colourblock colourfit colourset maths rangefit singlecolourfit squish; do
  "$compiler" -O2 -ffp-contract=off "$@" -c "$source/$unit.cpp" -o "$objects/$unit.o"
done
rm -f "$deps/lib/libsquish.a"
"$archiver" rcs "$deps/lib/libsquish.a" "$objects"/*.o
cp "$source/squish.h" "$deps/include/"
cp "$source/LICENSE.txt" "$deps/licenses/libsquish/"
version=$(sed -n 's/^Version: //p' "$source/libsquish.pc.in" | head -n 1)
cat >"$deps/lib/pkgconfig/libsquish.pc" <<PC
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libsquish
Description: DXT and BC4/BC5 block compression library
Version: ${version:-unknown}
Libs: -L\${libdir} -lsquish
Cflags: -I\${includedir}
PC
printf '%s\n' "$wanted" >"$stamp"
