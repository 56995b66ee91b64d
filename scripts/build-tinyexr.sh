#!/usr/bin/env bash
# Builds tinyexr from Debian's own source package (which takes zlib in place
# of the bundled miniz) for the Windows program and installs it into
# <build-dir>/deps: the static library, its header and a pkg-config file. A
# second call with the same arguments does nothing.
#
#   scripts/build-tinyexr.sh <build-dir> <c++-compiler> <archiver> [flag...]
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

source=$(bash "$root/scripts/debian-source.sh" tinyexr "$build/sources")
stamp="$deps/tinyexr.done"
wanted=$(printf '%s\n' "$compiler" "$archiver" "$@")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
objects="$build/tinyexr-build"
rm -rf "$objects" "$stamp"
mkdir -p "$objects" "$deps/include" "$deps/lib/pkgconfig" "$deps/licenses/tinyexr"
# Without threads and OpenMP, as Debian builds it: one file is written by one
# thread, the same bytes every time.
"$compiler" -O2 -ffp-contract=off -DTINYEXR_USE_THREAD=0 -DTINYEXR_USE_OPENMP=0 "$@" \
  -c "$source/tinyexr.cc" -o "$objects/tinyexr.o"
rm -f "$deps/lib/libtinyexr.a"
"$archiver" rcs "$deps/lib/libtinyexr.a" "$objects/tinyexr.o"
cp "$source/tinyexr.h" "$deps/include/"
cp "$source/debian/copyright" "$deps/licenses/tinyexr/copyright"
version=$(sed -n 's/^project(tinyexr VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
cat >"$deps/lib/pkgconfig/tinyexr.pc" <<PC
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: tinyexr
Description: OpenEXR reading and writing in one file
Version: ${version:-unknown}
Libs: -L\${libdir} -ltinyexr
Libs.private: -lz
Cflags: -I\${includedir}
PC
printf '%s\n' "$wanted" >"$stamp"
