#!/usr/bin/env bash
# Builds libdeflate from Debian's own source package and installs it into
# <build-dir>/deps: the static library, its header and a pkg-config file.
# Its C files are compiled as its own Makefile compiles them (C99, every
# file of lib/ and each processor's feature detection), with the given
# compiler, archiver and extra flags after the house flags. A second call
# with the same arguments finds the library installed by the first and does
# nothing.
#
#   scripts/build-libdeflate.sh <build-dir> <c-compiler> <archiver> [flag...]
set -euo pipefail
source "$(dirname "$0")/static-library.sh"
begin_static_library libdeflate libdeflate c "$@"
for unit in "$source"/lib/*.c "$source"/lib/*/cpu_features.c; do
  name=$(basename "$(dirname "$unit")")-$(basename "$unit" .c)
  "$compiler" -O2 -ffp-contract=off -std=c99 -I"$source" "${flags[@]}" -c "$unit" -o "$objects/$name.o"
done
rm -f "$deps/lib/libdeflate.a"
"$archiver" rcs "$deps/lib/libdeflate.a" "$objects"/*.o
cp "$source/libdeflate.h" "$deps/include/"
cp "$source/COPYING" "$deps/licenses/libdeflate/"
version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$source/libdeflate.h")
finish_static_library libdeflate "Fast implementation of DEFLATE, zlib, and gzip" "$version" "" ""
