#!/usr/bin/env bash
# Builds tinyexr from Debian's own source package (which takes zlib in place
# of the bundled miniz) for the Windows program and installs it into
# <build-dir>/deps: the static library, its header and a pkg-config file. A
# second call with the same arguments does nothing.
#
#   scripts/build-tinyexr.sh <build-dir> <c++-compiler> <archiver> [flag...]
set -euo pipefail
source "$(dirname "$0")/static-library.sh"
begin_static_library tinyexr tinyexr c++ "$@"
# Without threads and OpenMP, as Debian builds it: one file is written by one
# thread, the same bytes every time.
"$compiler" -O2 -ffp-contract=off -DTINYEXR_USE_THREAD=0 -DTINYEXR_USE_OPENMP=0 "${flags[@]}" \
  -c "$source/tinyexr.cc" -o "$objects/tinyexr.o"
rm -f "$deps/lib/libtinyexr.a"
"$archiver" rcs "$deps/lib/libtinyexr.a" "$objects/tinyexr.o"
cp "$source/tinyexr.h" "$deps/include/"
cp "$source/debian/copyright" "$deps/licenses/tinyexr/copyright"
version=$(sed -n 's/^project(tinyexr VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
finish_static_library tinyexr "OpenEXR reading and writing in one file" "$version" "-lz" ""
