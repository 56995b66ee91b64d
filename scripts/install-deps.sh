#!/usr/bin/env bash
# Installs the Debian packages that the named parts of the work need, and
# nothing when they are all present already. Building and running the program
# need only the build part, which every call includes; the others are for
# those who test, fuzz, cross-build or package it:
#
#   build         the compiler, CMake, pkg-config, libjpeg, zlib, libspng,
#                 libdeflate (the image data of PNGs) and libsquish (DDS
#                 blocks), and dpkg-dev to unpack Debian's zlib source,
#                 whose minizip is built into the program
#   test          googletest and Google Benchmark, and the tests' helpers
#                 (OpenEXR's own library and tools, and tinyexr, read the EXR
#                 files back)
#   fuzz          the fuzzing build: clang and libFuzzer
#   windows       the Windows program: MinGW-w64 and nasm
#   windows-test  wine, and googletest's sources for the cross-built tests
#   package       the Debian package (make package)
#   package-test  what checks the installed tree and the package
#   blender       Blender, in which the add-on's tests run headless; where it
#                 cannot be installed (a release or architecture without
#                 it), a note says so and those tests are skipped
#   all           every part (make test)
#
#   scripts/install-deps.sh [--list] [part...]
#
# With --list it prints the packages those parts need, one a line, and
# installs nothing.
set -euo pipefail

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi

packages_of() {
  case $1 in
    build) echo cmake g++ make pkg-config libjpeg-dev zlib1g-dev libspng-dev libdeflate-dev libsquish-dev dpkg-dev ;;
    # an independent image codec for the tests, readers of EXR files other
    # than the writer (the format's reference library and its exrheader, and
    # tinyexr), Debian's Python and zip for the fixture scripts
    test) echo libgtest-dev libbenchmark-dev imagemagick libopenexr-dev openexr libtinyexr-dev python3 zip ;;
    # libFuzzer and the sanitizer runtimes (the unversioned package follows
    # the default clang of the release); the fuzzing build links libjpeg-turbo
    # built from Debian's source
    fuzz) echo clang libclang-rt-dev ;;
    # zlib for MinGW-w64, nasm for libjpeg-turbo's SIMD code
    windows) echo g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm ;;
    windows-test) echo "$(packages_of windows) $(packages_of test) wine64" ;;
    # CPack finds the runtime libraries with dpkg-shlibdeps (of dpkg-dev),
    # which needs file
    package) echo file ;;
    # man renders the manual page, lintian checks the package
    package-test) echo "$(packages_of package) man-db groff-base lintian" ;;
    blender) echo blender ;;
    all)
      local part
      for part in test fuzz windows-test package-test blender; do
        packages_of $part
      done
      ;;
    *)
      echo "$0: no part named $1 (build, test, fuzz, windows, windows-test, package, package-test, blender, all)" >&2
      return 1
      ;;
  esac
}

packages=()
for part in build "$@"; do
  words=$(packages_of "$part")
  for package in $words; do
    if [[ " ${packages[*]} " != *" $package "* ]]; then
      packages+=("$package")
    fi
  done
done

if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# One call at a time: targets that make runs side by side may each ask.
exec 9<"$0"
flock 9

# Packages whose absence only skips tests.
optional=" blender "
missing=()
missing_optional=()
for package in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
    if [[ "$optional" == *" $package "* ]]; then
      missing_optional+=("$package")
    else
      missing+=("$package")
    fi
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]} ${missing_optional[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
for package in "${missing_optional[@]}"; do
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$package" ||
    echo "$0: $package could not be installed: the tests that need it are skipped"
done
