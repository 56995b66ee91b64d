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
source "$(dirname "$0")/static-library.sh"
begin_static_library libspng spng c "$@"
"$compiler" -O2 -ffp-contract=off -DSPNG_STATIC -DSPNG_DISABLE_OPT=1 "${flags[@]}" -c "$source/spng/spng.c" -o "$objects/spng.o"
rm -f "$deps/lib/libspng.a"
"$archiver" rcs "$deps/lib/libspng.a" "$objects/spng.o"
cp "$source/spng/spng.h" "$deps/include/"
cp "$source/LICENSE" "$deps/licenses/libspng/"
version=$(sed -n 's/^#define SPNG_VERSION_MAJOR \([0-9]*\)/\1/p;s/^#define SPNG_VERSION_MINOR \([0-9]*\)/\1/p;s/^#define SPNG_VERSION_PATCH \([0-9]*\)/\1/p' "$source/spng/spng.h" | paste -sd.)
finish_static_library spng "PNG decoding and encoding library" "$version" "-lz" "-DSPNG_STATIC"
