#!/usr/bin/env bash
# Builds the libraries that the fuzzing build links instead of the system's,
# with the same instrumentation as our own code, so that the fuzzers explore
# them too: libjpeg-turbo, libspng, libdeflate and libsquish from Debian's source packages, installed into
# <build-dir>/deps. A second call finds it there and does nothing.
#
#   scripts/build-fuzz-deps.sh <build-dir>
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)

# Without its SIMD code: the assembly is neither instrumented nor checked by
# the sanitizers, and it would take over the colour conversion, upsampling and
# inverse DCT, leaving the C code of those steps unexplored.
bash "$root/scripts/build-libjpeg-turbo.sh" "$1" \
  -DCMAKE_C_COMPILER=clang -DWITH_SIMD=OFF \
  -DCMAKE_PROJECT_INCLUDE="$root/cmake/fuzz_instrumentation.cmake"

# libspng, instrumented as the fuzzing build's own code is
# (cmake/fuzz_instrumentation.cmake). The objects are plain ones (no LTO
# bitcode), so binutils' ar, which comes with the compilers, archives them:
# clang does not bring llvm-ar.
bash "$root/scripts/build-libspng.sh" "$1" clang ar \
  -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined

# libdeflate, which inflates the image data the PNG reader's fuzzer reaches.
bash "$root/scripts/build-libdeflate.sh" "$1" clang ar \
  -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined

# libsquish, whose block decoding the DDS reader's fuzzer reaches.
bash "$root/scripts/build-libsquish.sh" "$1" clang++ ar \
  -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
