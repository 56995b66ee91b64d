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
source "$(dirname "$0")/static-library.sh"
begin_static_library libsquish squish c++ "$@"
for unit in alpha clusterfit colourblock colourfit colourset maths rangefit singlecolourfit squish; do
  "$compiler" -O2 -ffp-contract=off "${flags[@]}" -c "$source/$unit.cpp" -o "$objects/$unit.o"
done
rm -f "$deps/lib/libsquish.a"
"$archiver" rcs "$deps/lib/libsquish.a" "$objects"/*.o
cp "$source/squish.h" "$deps/include/"
cp "$source/LICENSE.txt" "$deps/licenses/libsquish/"
version=$(sed -n 's/^Version: //p' "$source/libsquish.pc.in" | head -n 1)
finish_static_library libsquish "DXT and BC4/BC5 block compression library" "$version" "" ""
