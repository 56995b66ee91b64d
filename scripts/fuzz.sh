#!/usr/bin/env bash
# Runs the fuzz targets of a fuzzing build side by side, each for the given
# number of seconds, from its committed seeds in fuzz/corpus/<target>, the
# inputs that once made it fail (fuzz/regressions/<target>) and the inputs it
# found in earlier runs (kept in BUILD/fuzz-corpus/<target>).
# Findings land in BUILD/fuzz-artifacts/<target>/, logs in BUILD/fuzz-logs/.
# Prints each target's final statistics; fails when any target found anything.
#
# usage: scripts/fuzz.sh BUILD SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(tga_reader_fuzz pipeline_fuzz jpeg_reader_fuzz archive_fuzz png_reader_fuzz dds_reader_fuzz)
fi

# Inputs stay small so that every execution is quick: the pipeline target's
# solver and the archive target's conversions grow with the picture.
options_for() {
  case $1 in
    tga_reader_fuzz) echo "-max_len=4096" ;;
    pipeline_fuzz) echo "-max_len=4096" ;;
    # libjpeg's warning text on standard error is expected; keep it out of the log.
    jpeg_reader_fuzz) echo "-max_len=8192 -close_fd_mask=2" ;;
    # The archive mode prints a line per normal map.
    archive_fuzz) echo "-max_len=8192 -close_fd_mask=1" ;;
    png_reader_fuzz) echo "-max_len=8192" ;;
    dds_reader_fuzz) echo "-max_len=8192" ;;
    *) echo "" ;;
  esac
}

# The pipeline and archive targets write files every run: they go into a
# directory of this run's own, in memory when possible (the writer's fsync
# then costs nothing), removed at the end however the targets ended.
base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  base=/dev/shm
fi
scratch=$(mktemp -d "$base/dunerise-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

logs=$build/fuzz-logs
mkdir -p "$logs"
pids=()
for target in "${targets[@]}"; do
  binary=$build/fuzz/$target
  if [ ! -x "$binary" ]; then
    echo "missing fuzz target $binary" >&2
    exit 1
  fi
  corpus=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  # New inputs go into the first directory only.
  inputs=("$corpus" "fuzz/corpus/$target")
  if [ -d "fuzz/regressions/$target" ]; then
    inputs+=("fuzz/regressions/$target")
  fi
  # The hostile PNGs of the shared test data: the folder DUNERISE_TESTDATA
  # names, or the one beside the project.
  testdata=${DUNERISE_TESTDATA:-../shared/testdata}
  if [ "$target" = png_reader_fuzz ] && [ -d "$testdata/png" ]; then
    inputs+=("$testdata/png/crashers" "$testdata/png/pngsuite")
  fi
  # shellcheck disable=SC2046
  "$binary" $(options_for "$target") -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${inputs[@]}" \
    >"$logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/$target.log" | tail -1 || true)
  peak=$(grep -E '^stat::peak_rss_mb' "$logs/$target.log" | awk '{print $2}' || true)
  if [ "$status" -eq 0 ]; then
    echo "$target: ${summary:-no final statistics} (peak RSS ${peak:-?} MB)"
  else
    failed=1
    echo "$target: FAILED with status $status; log $logs/$target.log, inputs in $build/fuzz-artifacts/$target/"
    grep -E 'ERROR: |SUMMARY: |fuzz expectation failed|Test unit written' "$logs/$target.log" | head -5 || true
  fi
done
exit $failed
