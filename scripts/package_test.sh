#!/usr/bin/env bash
# Checks what users install: the tree `make install PREFIX=...` puts down, the
# manual page as man renders it, and the Debian package `make package` builds
# (its files, its dependencies, its copyright file, the program run from the
# unpacked package, and lintian without errors).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# The installed tree: the program, its manual page and the Blender add-on,
# nothing else.
make -s -C "$root" install PREFIX="$work/prefix" BUILD="$build" > "$work/install.log"
tree=$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')
[ "$tree" = "./bin/dunerise ./share/dunerise/dunerise_height.zip ./share/man/man1/dunerise.1 " ] ||
  fail "installed tree is: $tree"
# To a file, not a pipe: a reader that stops at the first line would leave the
# program writing into a closed pipe, and pipefail would count its SIGPIPE.
"$work/prefix/bin/dunerise" > "$work/usage.txt" || fail "the installed program does not run"
[ "$(head -n 1 "$work/usage.txt")" = "Dunerise tool" ] || fail "the installed program printed: $(head -n 1 "$work/usage.txt")"
grep -q "^\.TH DUNERISE 1 .*\"dunerise $version\"" "$work/prefix/share/man/man1/dunerise.1" ||
  fail "the manual page does not carry version $version"

# man renders the page without a warning.
MANWIDTH=80 man --warnings -l "$work/prefix/share/man/man1/dunerise.1" > "$work/manual.txt" 2> "$work/manual.err"
[ ! -s "$work/manual.err" ] || fail "man warns: $(cat "$work/manual.err")"
grep -q "EXIT STATUS" "$work/manual.txt" || fail "the manual page did not render"

# The package.
make -s -C "$root" package BUILD="$build" > "$work/package.log"
deb="$build/dunerise_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libjpeg62-turbo zlib1g libc6; do
  [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')
expected="./usr/bin/dunerise ./usr/share/doc/dunerise/changelog.gz ./usr/share/doc/dunerise/copyright ./usr/share/dunerise/dunerise_height.zip ./usr/share/man/man1/dunerise.1.gz "
[ "$files" = "$expected" ] || fail "package files are: $files"
dpkg-deb -x "$deb" "$work/unpacked"
# The copyright file: in the machine-readable format, with the licence of LICENSE.
copyright="$work/unpacked/usr/share/doc/dunerise/copyright"
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in the machine-readable format"
sed -n '/^ Permission is hereby granted/,$p' "$copyright" | sed -e 's/^ //' -e 's/^\.$//' > "$work/licence.txt"
sed -n '/^Permission is hereby granted/,$p' "$root/LICENSE" | cmp -s - "$work/licence.txt" ||
  fail "the copyright file's licence is not that of LICENSE"
cp "$root/examples/bumps_normal.tga" "$work/map.tga"
(cd "$work" && "$work/unpacked/usr/bin/dunerise" map.tga) > "$work/run.txt"
printf 'Dunerise tool\n\nmap.tga - map.tga\n' | cmp -s - "$work/run.txt" || fail "the packaged program printed: $(cat "$work/run.txt")"
cmp -s "$build/dunerise_height.zip" "$work/unpacked/usr/share/dunerise/dunerise_height.zip" ||
  fail "the package's Blender add-on is not that of make blender-addon"
command -v lintian > /dev/null || fail "lintian is missing: scripts/install-deps.sh package installs it"
status=0
lintian --fail-on error "$deb" > "$work/lintian.txt" 2>&1 || status=$?
grep -v "running with root privileges" "$work/lintian.txt" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"
echo "package test: installed tree, manual page and $(basename "$deb") are sound"
