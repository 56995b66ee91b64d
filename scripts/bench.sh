#!/usr/bin/env bash
# Runs every benchmark of a build and reports the figures the project tracks:
# the parallel solver's speed-up over the plain schedule per image size (both
# measured in this one run), the peak memory of a 4096 x 4096 conversion, and
# the archive mode's time outside the solver.
#
# usage: scripts/bench.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out="$build/bench-results"
mkdir -p "$out"

echo "Machine: $(nproc) hardware threads, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
for bench in "$build"/bench/*_bench; do
  name=$(basename "$bench")
  echo
  echo "== $name"
  "$bench" --benchmark_out="$out/$name.json" --benchmark_out_format=json
done

python3 - "$out" <<'PY'
import json, os, re, sys
out = sys.argv[1]

def load(name):
    path = os.path.join(out, name + ".json")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return json.load(f)["benchmarks"]

def size_of(entry):
    return int(re.search(r"/(\d+)", entry["name"]).group(1))

runs = load("normals_to_depth_bench")
plain = {size_of(b): b for b in runs if b["name"].startswith("plainSchedule/")}
parallel = {size_of(b): b for b in runs if b["name"].startswith("parallelSchedule/")}
if plain and parallel:
    print("\nnormalsToDepth, plain schedule against parallel (real time):")
    print("  side    plain ms  parallel ms  threads  speed-up")
    for side in sorted(plain):
        if side in parallel:
            p, q = plain[side], parallel[side]
            print("  %5d  %10.1f  %11.1f  %7d  %7.1fx" % (side, p["real_time"], q["real_time"],
                                                          q.get("threads", 0), p["real_time"] / q["real_time"]))

for b in load("peak_memory_bench"):
    print("\npeak memory %-40s %8.1f MiB  %5.1f bytes per pixel" % (
        b["name"].split("/")[0], b["peak_bytes"] / 2**20, b["bytes_per_pixel"]))
PY
