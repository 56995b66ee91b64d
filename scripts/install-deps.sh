#!/usr/bin/env bash
# Installs the Debian packages that building, testing and fuzzing need,
# and nothing when they are all present already.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libjpeg-dev libminizip-dev zlib1g-dev libspng-dev
  libgtest-dev libbenchmark-dev
  # tests: an independent image codec and Debian's Python for fixture scripts
  imagemagick python3 zip
  # fuzzing: libFuzzer and the sanitizer runtimes (the unversioned package
  # follows the default clang of the release)
  clang libclang-rt-dev
  # apt-get source, for the libraries the fuzzing build and the Windows
  # program build from Debian's sources
  dpkg-dev
  # the Windows program: MinGW-w64, zlib for it, nasm for libjpeg-turbo's
  # SIMD code, wine to test it
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm wine64
)
# The package check (scripts/package_test.sh): man renders the manual page,
# CPack finds the runtime libraries with dpkg-shlibdeps, lintian checks the package.
if [ "${1:-}" = package ]; then
  packages+=(man-db groff-base dpkg-dev file lintian)
fi

missing=()
for package in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
