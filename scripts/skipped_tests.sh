#!/usr/bin/env bash
# Prints one line naming every test that the last ctest run of each given
# build skipped, with the reason the test gave (the text GTEST_SKIP printed)
# and the builds it was skipped in, or that no test was skipped. It reads each
# build's Testing/Temporary/LastTest.log; a build without one is passed over.
#
# usage: scripts/skipped_tests.sh BUILD...
set -euo pipefail

logs=()
for build in "$@"; do
  log=$build/Testing/Temporary/LastTest.log
  [ -f "$log" ] && logs+=("$log")
done
if [ ${#logs[@]} -eq 0 ]; then
  echo "Skipped tests: no test log in $*"
  exit 0
fi

# googletest prints "<file>:<line>: Skipped", the reason on the lines after
# it, then "[  SKIPPED ] <test> (<n> ms)"; its closing list repeats the names
# without a time. A test of another kind that skips (ctest's SKIP_RETURN_CODE)
# says why in a line "SKIPPED: <reason>" (tests/blender_addon_test.sh).
awk '
  function record(name, why) {
    key = name " (" (why == "" ? "no reason given" : why) ")"
    if (!(key in builds)) { order[++count] = key; builds[key] = build }
    else if (index(", " builds[key] ", ", ", " build ", ") == 0) builds[key] = builds[key] ", " build
  }
  FNR == 1 { build = FILENAME; sub(/\/Testing\/Temporary\/LastTest\.log$/, "", build); sub(/.*\//, "", build) }
  { sub(/\r$/, "") }
  /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test) }
  /^SKIPPED: / { why = $0; sub(/^SKIPPED: /, "", why); record(test, why); next }
  /^\[ RUN      \] / { reading = 0; reason = "" }
  # A test that skips twice (in a helper it calls twice) keeps the first reason.
  /: Skipped$/ { reading = reason == ""; next }
  reading && !/^\[  SKIPPED \] / { reason = reason (reason == "" ? "" : " ") $0; next }
  /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
    name = $0
    sub(/^\[  SKIPPED \] /, "", name)
    sub(/ \([0-9]+ ms\)$/, "", name)
    record(name, reason)
    reading = 0; reason = ""
  }
  END {
    if (count == 0) { print "Skipped tests: none"; exit }
    line = "Skipped tests (" count "): "
    for (i = 1; i <= count; ++i) line = line (i > 1 ? "; " : "") order[i] " in " builds[order[i]]
    print line
  }
' "${logs[@]}"
