#!/usr/bin/env bash
# Builds libspng from Debian's own source package and installs it into
# <build-dir>/deps: the static library, its header and a pkg-config file.
# The library is one C file; it is compiled as Debian builds it (without the
# SIMD filters, -Denable_opt=false), with the given compiler, archiver and
# extra flags after the house flags. A second call with the same arguments
# finds the library installed by the first and does nothing.
#
#   scripts/build-libspng.sh <build-dir> <c-compiler> <archiver> [flag...]
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 <build-dir> <c-compiler> <archiver> [flag...]" >&2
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
source=$(bash "$root/scripts/debian-source.sh" libspng "$build/sources")
stamp="$deps/spng.done"
wanted=$(printf '%s\n' "$compiler" "$archiver" "$@")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
objects="$build/spng-build"
rm -rf "$objects" "$stamp"
mkdir -p "$objects" "$deps/include" "$deps/lib/pkgconfig" "$deps/licenses/libspng"
"$compiler" -O2 -ffp-contract=off -DSPNG_STATIC -DSPNG_DISABLE_OPT=1 "$@" -c "$source/spng/spng.c" -o "$objects/spng.o"
rm -f "$deps/lib/libspng.a"
"$archiver" rcs "$deps/lib/libspng.a" "$objects/spng.o"
cp "$source/spng/spng.h" "$deps/include/"
cp "$source/LICENSE" "$deps/licenses/libspng/"
version=$(sed -n 's/^#define SPNG_VERSION_MAJOR \([0-9]*\)/\1/p;s/^#define SPNG_VERSION_MINOR \([0-9]*\)/\1/p;s/^#define SPNG_VERSION_PATCH \([0-9]*\)/\1/p' "$source/spng/spng.h" | paste -sd.)
cat >"$deps/lib/pkgconfig/spng.pc" <<PC
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library
Version: ${version:-unknown}
Libs: -L\${libdir} -lspng
Libs.private: -lz
Cflags: -I\${includedir} -DSPNG_STATIC
PC
printf '%s\n' "$wanted" >"$stamp"
