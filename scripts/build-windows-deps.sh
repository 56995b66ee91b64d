#!/usr/bin/env bash
# Cross-builds the libraries the Windows program links statically, from
# Debian's own source packages: libjpeg-turbo, libspng, and minizip from
# zlib's contrib/minizip (zlib itself comes from libz-mingw-w64-dev). They are
# installed into <build-dir>/deps; a second call finds them there and does
# nothing. The licence texts of everything linked into the program go to
# <build-dir>/deps/licenses.
#
#   scripts/build-windows-deps.sh <build-dir>
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
deps="$build/deps"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triplet=x86_64-w64-mingw32

# libjpeg-turbo, with its SIMD code as Debian builds it for amd64 (the same
# decoded pixels as the Linux program's libjpeg62-turbo).
bash "$root/scripts/build-libjpeg-turbo.sh" "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
mkdir -p "$deps/licenses/libjpeg-turbo"
source=$(bash "$root/scripts/debian-source.sh" libjpeg-turbo "$build/sources")
cp "$source/LICENSE.md" "$source/README.ijg" "$deps/licenses/libjpeg-turbo/"

# libspng, the PNG reader and the height files' writer.
bash "$root/scripts/build-libspng.sh" "$build" "$triplet-gcc-posix" "$triplet-ar"

# minizip: the unzip and zip APIs over zlib's plain file functions.
if [ ! -f "$deps/minizip.done" ]; then
  source=$(bash "$root/scripts/debian-source.sh" zlib "$build/sources")
  minizip="$source/contrib/minizip"
  objects="$build/minizip-build"
  rm -rf "$objects"
  mkdir -p "$objects" "$deps/include/minizip" "$deps/lib/pkgconfig"
  for unit in ioapi unzip zip; do
    "$triplet-gcc-posix" -O2 -ffp-contract=off -c "$minizip/$unit.c" -o "$objects/$unit.o"
  done
  "$triplet-ar" rcs "$deps/lib/libminizip.a" "$objects"/*.o
  cp "$minizip"/{ioapi.h,unzip.h,zip.h,crypt.h} "$deps/include/minizip/"
  version=$(sed -n 's/^AC_INIT(\[minizip\], \[\([^]]*\)\].*/\1/p' "$minizip/configure.ac")
  cat >"$deps/lib/pkgconfig/minizip.pc" <<PC
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include/minizip

Name: minizip
Description: Minizip zip file manipulation library
Version: ${version:-unknown}
Requires:
Libs.private: -lz
Libs: -L\${libdir} -lminizip
Cflags: -I\${includedir}
PC
  mkdir -p "$deps/licenses/minizip"
  cp "$source/debian/copyright" "$deps/licenses/minizip/copyright"
  touch "$deps/minizip.done"
fi

# zlib, the MinGW-w64 runtime and GCC's runtime libraries, as Debian ships them.
for package in libz-mingw-w64 mingw-w64-x86-64-dev gcc-mingw-w64-base; do
  mkdir -p "$deps/licenses/$package"
  cp -L "/usr/share/doc/$package/copyright" "$deps/licenses/$package/copyright"
done
