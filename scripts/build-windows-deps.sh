#!/usr/bin/env bash
# Cross-builds the libraries the Windows program links statically, from
# Debian's own source packages: libjpeg-turbo, libspng, libdeflate, libsquish,
# and minizip from zlib's contrib/minizip (zlib itself comes from libz-mingw-w64-dev). They are
# installed into <build-dir>/deps; a second call finds them there and does
# nothing. The licence texts of everything linked into the program go to
# <build-dir>/deps/licenses, with SOURCES.txt: the Debian package and version
# each was built from or taken from, and where a source package's newest
# version could not be fetched and an older one was built instead.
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

# libspng, the PNG reader and the height files' writer, and libdeflate,
# which inflates the image data of most PNGs.
bash "$root/scripts/build-libspng.sh" "$build" "$triplet-gcc-posix" "$triplet-ar"
bash "$root/scripts/build-libdeflate.sh" "$build" "$triplet-gcc-posix" "$triplet-ar"

# libsquish, which decodes the blocks of DDS files.
bash "$root/scripts/build-libsquish.sh" "$build" "$triplet-g++-posix" "$triplet-ar"
# The program writes its EXR files itself: a deps folder that still holds
# tinyexr from an older build loses it, so that its licence leaves the zip.
rm -rf "$deps/tinyexr.done" "$deps/lib/libtinyexr.a" "$deps/lib/pkgconfig/tinyexr.pc" "$deps/include/tinyexr.h" \
  "$deps/licenses/tinyexr"

# minizip: the unzip API over zlib's plain file functions. The program reads
# archives and writes none, so the zip-writing side (zip.c) stays out.
if [ ! -f "$deps/minizip-unzip.done" ]; then
  source=$(bash "$root/scripts/debian-source.sh" zlib "$build/sources")
  minizip="$source/contrib/minizip"
  objects="$build/minizip-build"
  rm -rf "$objects" "$deps/include/minizip" "$deps/lib/libminizip.a" "$deps/minizip.done"
  mkdir -p "$objects" "$deps/include/minizip" "$deps/lib/pkgconfig"
  for unit in ioapi unzip; do
    "$triplet-gcc-posix" -O2 -ffp-contract=off -c "$minizip/$unit.c" -o "$objects/$unit.o"
  done
  "$triplet-ar" rcs "$deps/lib/libminizip.a" "$objects"/*.o
  cp "$minizip"/{ioapi.h,unzip.h} "$deps/include/minizip/"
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
  touch "$deps/minizip-unzip.done"
fi

# zlib, the MinGW-w64 runtime and GCC's runtime libraries, as Debian ships them.
for package in libz-mingw-w64 mingw-w64-x86-64-dev gcc-mingw-w64-base; do
  mkdir -p "$deps/licenses/$package"
  cp -L "/usr/share/doc/$package/copyright" "$deps/licenses/$package/copyright"
done

# Where each library came from, for the zip's licences folder (rewritten only
# when it changes, so that the zip is not made again for nothing).
field() { sed -n "s/^$1 //p" "$build/sources/$2.version"; }
built_from() {
  local what=$1 package=$2 version newest
  version=$(field version "$package")
  newest=$(field newest "$package")
  echo "$what: built from Debian's source package $package $version."
  if [ "$version" != "$newest" ]; then
    echo "  The newest version apt knew, $newest, could not be fetched from the mirror; $version was built in its place."
  fi
}
taken_from() {
  dpkg-query -W -f="$1: Debian's package \${Package} \${Version} (source package \${source:Package}), as installed.\n" "$2"
}
{
  echo "The libraries linked into dunerise.exe, and the Debian (bookworm) packages they come from."
  echo "Their licence texts are in the folders beside this file."
  echo
  built_from libjpeg-turbo libjpeg-turbo
  built_from libspng libspng
  built_from libdeflate libdeflate
  built_from libsquish libsquish
  built_from "minizip (contrib/minizip, its unzip side only: ioapi.c and unzip.c)" zlib
  taken_from zlib libz-mingw-w64-dev
  taken_from "MinGW-w64 runtime" mingw-w64-x86-64-dev
  taken_from "GCC runtime" gcc-mingw-w64-base
} >"$deps/licenses/SOURCES.txt.new"
if cmp -s "$deps/licenses/SOURCES.txt.new" "$deps/licenses/SOURCES.txt"; then
  rm "$deps/licenses/SOURCES.txt.new"
else
  mv "$deps/licenses/SOURCES.txt.new" "$deps/licenses/SOURCES.txt"
fi
