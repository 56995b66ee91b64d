#!/usr/bin/env bash
# Runs every benchmark of a build and reports the figures the project tracks,
# each against its reference measured in the same run on the same machine:
#  - every benchmark `name/...` that has a twin `plainName/...` (the plain,
#    single-threaded program or schedule), as a speed-up, on all processors
#    and, for those below, again on two (taskset -c 0,1);
#  - the solver alone (normalsToDepth) per image size, plain against parallel;
#  - -tile 1 against the default solve of the same 2048 x 2048 map, on every
#    hardware thread and on two threads;
#  - -exact 1 against -tile 1 of the same 2048 x 2048 map likewise, and its
#    time at 4096 x 4096;
#  - a 2048 x 2048 map given as an 8-bit PNG and as a BC5 DDS, and converted
#    with -heightfile 1 and with -heightexr 1, each against the same map as a TGA;
#  - the height-quality options -flatbytes, -holes, -green and -detilt, each
#    against the default run of the same 2048 x 2048 TGA;
#  - the peak memory of one map, the solver alone and the whole program
#    (-tile and -exact against the default solve of the same size);
#  - where one 2048 x 2048 map's whole run goes, step by step.
#  - the Blender add-on on a 2048 x 2048 map against the command line.
# Goals the project has set are shown beside the figures they apply to.
#
# usage: scripts/bench.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out="$build/bench-results"
mkdir -p "$out"

# Benchmarks run a second time on two processors: those with a goal there.
two_processor_filter='^(wholeRun/2048|(loose|archive)Batch/)'

echo "Machine: $(nproc) hardware threads, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for bench in "$build"/bench/*_bench; do
  name=$(basename "$bench")
  echo
  echo "== $name"
  "$bench" --benchmark_out="$out/$name.json" --benchmark_out_format=json
done
two=""
if command -v taskset > /dev/null && [ "$(nproc)" -gt 2 ]; then
  two="two-processors"
  for bench in "$build"/bench/*_bench; do
    name=$(basename "$bench")
    [ -n "$("$bench" --benchmark_list_tests --benchmark_filter="$two_processor_filter" 2> /dev/null)" ] || continue
    echo
    echo "== $name on two processors (taskset -c 0,1)"
    taskset -c 0,1 "$bench" --benchmark_filter="$two_processor_filter" \
      --benchmark_out="$out/$name.$two.json" --benchmark_out_format=json
  done
  # The batches once more on one processor: the program's own gain on one
  # thread, against which its gain on all of them is judged.
  echo
  echo "== batch_bench on one processor (taskset -c 0)"
  taskset -c 0 "$build/bench/batch_bench" --benchmark_filter='^(loose|archive)Batch/' --benchmark_repetitions=3 \
    --benchmark_out="$out/batch_bench.one-processor.json" --benchmark_out_format=json
fi

python3 - "$out" "$two" <<'PY'
import glob, json, os, re, sys
out, two = sys.argv[1], sys.argv[2]

# Goals: (pattern on the benchmark's name and argument, speed-up on all
# processors, speed-up on two).
goals = [
    (r"^wholeRun/2048$", 80, 22),
    (r"^wholeRun/4096$", 80, None),
    # The 40 maps of 512 x 512, archive and loose, on two processors; on
    # every processor their goal is their gain on one (below).
    (r"Batch[A-Za-z]*/", None, 8),
]

def goal_of(name, column):
    for pattern, all_processors, two_processors in goals:
        if re.search(pattern, name):
            return (all_processors, two_processors)[column]
    return None

def load(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return json.load(f)["benchmarks"]

# One figure per benchmark: the median of its repetitions where it has them.
def figures(entries):
    result = {}
    for b in entries:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        key = re.sub(r"/(repeats|iterations|real_time|min_time)[^/]*", "", b.get("run_name", b["name"]))
        if b.get("run_type") == "aggregate" or key not in result:
            result[key] = b
    return result

def plain_twin(name):
    base, _, rest = name.partition("/")
    return "plain" + base[:1].upper() + base[1:] + ("/" + rest if rest else "")

def milliseconds(b):
    factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * factor

def verdict(ratio, goal):
    if goal is None:
        return ""
    return "  goal %dx: %s" % (goal, "met" if ratio >= goal else "NOT met")

print("\nSpeed-up against the plain program or schedule of the same run (real time, median of the repetitions):")
print("  %-34s %11s %11s %8s" % ("benchmark", "plain ms", "ms", "speed-up"))
for path in sorted(glob.glob(os.path.join(out, "*_bench.json"))):
    runs = figures(load(path))
    pairs = [(name, runs[plain_twin(name)]) for name in runs if plain_twin(name) in runs]
    twos = figures(load(path.replace(".json", ".%s.json" % two))) if two else {}
    for name, plain in pairs:
        b = runs[name]
        ratio = milliseconds(plain) / milliseconds(b)
        print("  %-34s %11.1f %11.1f %7.1fx%s" % (name, milliseconds(plain), milliseconds(b), ratio, verdict(ratio, goal_of(name, 0))))
        if name in twos:
            ratio = milliseconds(plain) / milliseconds(twos[name])
            print("  %-34s %11.1f %11.1f %7.1fx%s" % ("  on two processors", milliseconds(plain), milliseconds(twos[name]), ratio,
                                                     verdict(ratio, goal_of(name, 1))))

# The 40 maps of 512 x 512 on every processor against 90 % of as many times
# the program's gain on one processor over the plain program (both measured
# in this run): the goal for the batch, loose and in an archive.
batches = figures(load(os.path.join(out, "batch_bench.json")))
one_processor = figures(load(os.path.join(out, "batch_bench.one-processor.json")))
processors = len(os.sched_getaffinity(0))
lines = []
for name in ("looseBatch/40", "archiveBatch/40"):
    plain, every, one = batches.get(plain_twin(name)), batches.get(name), one_processor.get(name)
    if plain and every and one:
        gain = milliseconds(plain) / milliseconds(one)
        goal = 0.9 * processors * gain
        ratio = milliseconds(plain) / milliseconds(every)
        lines.append("  %-16s one processor %7.1f ms (%.1fx the plain program), %d processors %6.1f ms: %6.1fx"
                     "  goal %.0fx (90 %% of %d x %.1fx): %s" % (name.split("/")[0], milliseconds(one), gain, processors,
                                                                milliseconds(every), ratio, goal, processors, gain,
                                                                "met" if ratio >= goal else "NOT met"))
if lines:
    print("\nThe batches against 90 % of as many times their gain on one processor:")
    print("\n".join(lines))
    if batches.get("looseBatch/40") and batches.get("archiveBatch/40"):
        print("  archive / loose: %.2f" % (milliseconds(batches["archiveBatch/40"]) / milliseconds(batches["looseBatch/40"])))

# The pipelined relaxation on every thread against as many times its rate
# on one, at the same side.
relax = figures(load(os.path.join(out, "relaxation_bench.json")))
threads = len(os.sched_getaffinity(0))
one, every = relax.get("pipelinedSweeps/2049/1"), relax.get("pipelinedSweeps/2049/%d" % threads)
if one and every:
    share = milliseconds(one) / milliseconds(every) / threads
    print("\nPipelined relaxation at side 2049, 50 sweeps: %d threads %.1f ms, one thread %.1f ms: %.0f %% of %d times"
          " the one-thread rate  goal 75 %%: %s" % (threads, milliseconds(every), milliseconds(one), 100 * share, threads,
                                                  "met" if share >= 0.75 else "NOT met"))

runs = figures(load(os.path.join(out, "png_run_bench.json")))
if "tgaRun" in runs:
    tga = milliseconds(runs["tgaRun"])
    print("\nA 2048 x 2048 map, whole runs against the same map as a TGA (real time, median of the repetitions):")
    print("  %-52s %9s %7s %11s" % ("run", "ms", "ratio", "on top"))
    print("  %-52s %9.1f %7.2f" % ("TGA (the reference)", tga, 1.0))
    # Goals as a ratio, or (a string) as milliseconds on top of the TGA run.
    for name, what, goal in [("pngRun", "8-bit PNG (zlib's default level 6)", "25"),
                             ("ddsRun", "BC5 DDS (ATI2, blocks by libsquish)", 1.2),
                             ("heightFileRun", "TGA with -heightfile 1 (height PNG at zlib level 1)", "25"),
                             ("heightExrRun", "TGA with -heightexr 1 (float EXR, ZIP)", None)]:
        if name in runs:
            ms = milliseconds(runs[name])
            ratio = ms / tga
            if goal is None:
                verdict_text = ""
            elif isinstance(goal, str):
                verdict_text = "  goal at most +%s ms: %s" % (goal, "met" if ms - tga <= float(goal) else "NOT met")
            else:
                verdict_text = "  goal at most %.2f: %s" % (goal, "met" if ratio <= goal else "NOT met")
            print("  %-52s %9.1f %7.2f %+8.1f ms%s" % (what, ms, ratio, ms - tga, verdict_text))
    options = [(name, option) for name, option in [("flatbytesRun", "-flatbytes 1"), ("holesRun", "-holes 1"),
                                                   ("greenRun", "-green 1"), ("detiltRun", "-detilt 1")]
               if name in runs]
    if options:
        print("\nThe height-quality options on the same 2048 x 2048 TGA against its default run (real time, median):")
        print("  %-52s %9s %7s %11s" % ("run", "ms", "ratio", "on top"))
        for name, option in options:
            ms = milliseconds(runs[name])
            print("  %-52s %9.1f %7.2f %+8.1f ms" % (option, ms, ms / tga, ms - tga))

runs = load(os.path.join(out, "normals_to_depth_bench.json"))
def size_of(entry):
    return int(re.search(r"/(\d+)", entry["name"]).group(1))
plain = {size_of(b): b for b in runs if b["name"].startswith("plainSchedule/")}
parallel = {size_of(b): b for b in runs if b["name"].startswith("parallelSchedule/")}
if plain and parallel:
    print("\nThe solver alone (normalsToDepth), plain schedule against parallel (real time):")
    print("  side    plain ms  parallel ms  threads  speed-up")
    for side in sorted(plain):
        if side in parallel:
            p, q = plain[side], parallel[side]
            print("  %5d  %10.1f  %11.1f  %7d  %7.1fx" % (side, milliseconds(p), milliseconds(q),
                                                          q.get("threads", 0), milliseconds(p) / milliseconds(q)))

# -tile 1 against the default solve, each measured in the same run.
solves = figures(runs)
pairs = [("every thread", "parallelSchedule/2048", "tiledSchedule/2048"),
         ("two threads", "parallelScheduleTwoThreads/2048", "tiledScheduleTwoThreads/2048")]
if all(default in solves and tiled in solves for _, default, tiled in pairs):
    print("\n-tile 1 against the default solve of the same 2048 x 2048 map (real time):")
    print("  %-14s %11s %11s %8s" % ("", "default ms", "-tile ms", "ratio"))
    for where, default, tiled in pairs:
        d, t = milliseconds(solves[default]), milliseconds(solves[tiled])
        print("  %-14s %11.1f %11.1f %7.1fx  goal 1x: %s" % (where, d, t, d / t, "met" if t <= d else "NOT met"))

# -exact 1 against -tile 1, each measured in the same run.
pairs = [("every thread", "tiledSchedule/2048", "exactSchedule/2048"),
         ("two threads", "tiledScheduleTwoThreads/2048", "exactScheduleTwoThreads/2048")]
exact_goal = 1.5
if all(tiled in solves and exact in solves for _, tiled, exact in pairs):
    print("\n-exact 1 against -tile 1 of the same 2048 x 2048 map (real time):")
    print("  %-14s %11s %11s %8s" % ("", "-tile ms", "-exact ms", "ratio"))
    for where, tiled, exact in pairs:
        t, e = milliseconds(solves[tiled]), milliseconds(solves[exact])
        print("  %-14s %11.1f %11.1f %7.2fx  goal at most %.1fx: %s" % (where, t, e, e / t, exact_goal,
                                                                       "met" if e <= exact_goal * t else "NOT met"))
    if "exactSchedule/4096" in solves:
        print("  %-14s %11s %11.1f" % ("4096, every thread", "", milliseconds(solves["exactSchedule/4096"])))

print("\nPeak memory (largest resident size):")
# The 4096 x 4096 map, in bytes per pixel; -tile and -exact at most the
# default solve's of the same size.
memory_goal = 16.7
peaks = load(os.path.join(out, "peak_memory_bench.json"))
default_peak = {size_of(b): b["bytes_per_pixel"] for b in peaks if b["name"].startswith("parallel")}
def memory_verdict(name, bytes_per_pixel):
    side = size_of({"name": name})
    if name.startswith("parallel"):
        if side != 4096:
            return ""
        return "  goal %g: %s" % (memory_goal, "met" if bytes_per_pixel <= memory_goal else "NOT met")
    if (name.startswith("tiled") or name.startswith("exact")) and side in default_peak:
        return "  goal: at most the default's: %s" % ("met" if bytes_per_pixel <= default_peak[side] else "NOT met")
    return ""
for b in peaks:
    print("  solver alone, %-30s %8.1f MiB  %5.1f bytes per pixel%s" % (
        "/".join(b["name"].split("/")[:2]), b["peak_bytes"] / 2**20, b["bytes_per_pixel"],
        memory_verdict(b["name"], b["bytes_per_pixel"])))
for name, b in sorted(figures(load(os.path.join(out, "dunerise_run_bench.json"))).items()):
    if name.startswith("refusedOversizedMap") and "peak_bytes" in b:
        print("  whole program, a sparse 16400 x 16400 TGA refused from its header: %8.1f MiB" % (b["peak_bytes"] / 2**20))
    elif name.startswith("refusedOversizedArchiveMap") and "peak_bytes" in b:
        print("  whole program, the same TGA as a .pk4 entry refused from its header: %6.1f MiB" % (b["peak_bytes"] / 2**20))
    elif "peak_bytes" in b:
        print("  whole program, %-29s %8.1f MiB  %5.1f bytes per pixel%s" % (
            name, b["peak_bytes"] / 2**20, b["bytes_per_pixel"],
            "  goal %g: %s" % (memory_goal, "met" if b["bytes_per_pixel"] <= memory_goal else "NOT met")
            if name.startswith("wholeRun/4096") else ""))
for name, b in sorted(figures(load(os.path.join(out, "batch_bench.json"))).items()):
    if "peak_bytes" in b and not name.startswith("plain"):
        print("  batch of 40 maps, %-26s %8.1f MiB  budget 1024 MiB: %s" % (
            name, b["peak_bytes"] / 2**20, "kept" if b["peak_bytes"] <= 2**30 else "NOT kept"))
PY

echo
"$build"/bench/run_breakdown

# The Blender add-on's operator against the command line, on a 2048 x 2048
# map made of the README's brick wall: where Blender is installed.
echo
echo "== Blender add-on, 2048 x 2048 (goal: within 1.5x of the command line)"
if command -v blender > /dev/null && command -v convert > /dev/null; then
  convert docs/bricks_normal.png -write mpr:tile +delete -size 2048x2048 tile:mpr:tile "$out/blender_bench_map.png"
  blender -b --factory-startup --python bench/blender_addon_bench.py -- "$build/dunerise" "$out/blender_bench_map.png" 5 |
    sed -n 's/^BENCH //p'
else
  echo "  skipped: Blender is not installed (scripts/install-deps.sh blender installs it)"
fi
