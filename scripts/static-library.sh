# The steps every build of a library from Debian's source shares, sourced by
# scripts/build-libspng.sh, build-libdeflate.sh and build-libsquish.sh:
#
#   begin_static_library <package> <name> <compiler-kind> "$@"
#
# reads the caller's arguments (<build-dir> <compiler> <archiver> [flag...]),
# fetches the package's source and sets root, build, deps, source, compiler,
# archiver, flags (an array), objects and the stamp that records them. A
# second call with the same arguments finds the stamp and ends the script.
#
#   finish_static_library <name> <description> <version> <libs.private> <cflags>
#
# writes <deps>/lib/pkgconfig/<name>.pc and the stamp.

begin_static_library() {
  local package=$1 name=$2 kind=$3
  shift 3
  if [ $# -lt 3 ]; then
    echo "usage: $0 <build-dir> <$kind-compiler> <archiver> [flag...]" >&2
    exit 2
  fi
  root=$(cd "$(dirname "$0")/.." && pwd)
  mkdir -p "$1"
  build=$(cd "$1" && pwd)
  compiler=$2
  archiver=$3
  shift 3
  flags=("$@")
  deps="$build/deps"
  # Asked for first: a second call too leaves the record of the version in
  # <build-dir>/sources, which the Windows zip's list of sources reads.
  source=$(bash "$root/scripts/debian-source.sh" "$package" "$build/sources")
  stamp="$deps/$name.done"
  wanted=$(printf '%s\n' "$compiler" "$archiver" "$@")
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
  fi
  objects="$build/$name-build"
  rm -rf "$objects" "$stamp"
  mkdir -p "$objects" "$deps/include" "$deps/lib/pkgconfig" "$deps/licenses/$package"
}

finish_static_library() {
  local name=$1 description=$2 version=$3 private=$4 cflags=$5 library=${1#lib}
  {
    printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\n' "$deps"
    printf 'Name: %s\nDescription: %s\nVersion: %s\n' "$name" "$description" "${version:-unknown}"
    printf 'Libs: -L${libdir} -l%s\n' "$library"
    if [ -n "$private" ]; then printf 'Libs.private: %s\n' "$private"; fi
    printf 'Cflags: -I${includedir}%s\n' "${cflags:+ $cflags}"
  } >"$deps/lib/pkgconfig/$name.pc"
  printf '%s\n' "$wanted" >"$stamp"
}
