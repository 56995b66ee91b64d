#!/usr/bin/env bash
# Builds libjpeg-turbo from Debian's own source package and installs it into
# <build-dir>/deps: the static library only, with the libjpeg 6.2 API of
# Debian's libjpeg62-turbo and without the TurboJPEG API. The CMake arguments
# given after the build directory choose the compiler, the SIMD code and the
# instrumentation; the house flags come first. A second call with the same
# arguments and the same source finds the library installed by the first and
# does nothing.
#
#   scripts/build-libjpeg-turbo.sh <build-dir> [cmake-argument...]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <build-dir> [cmake-argument...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
shift
deps="$build/deps"
jobs=${JOBS:-$(nproc)}

# The stamp holds the source's version and the arguments of the installed
# build, one a line.
source=$(bash "$root/scripts/debian-source.sh" libjpeg-turbo "$build/sources")
stamp="$deps/jpeg.done"
wanted=$(cat "$build/sources/libjpeg-turbo.version" && printf '%s\n' "$@")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi

rm -rf "$build/jpeg-build" "$stamp"
cmake -S "$source" -B "$build/jpeg-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$deps" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DCMAKE_C_FLAGS="-O2 -ffp-contract=off" "$@" >/dev/null
cmake --build "$build/jpeg-build" -j "$jobs" >/dev/null
cmake --install "$build/jpeg-build" >/dev/null
printf '%s\n' "$wanted" >"$stamp"
