// The whole program on one big TGA normal map: reading, alpha, the depth,
// writing and the flush, each run in a process of its own and starting from
// the original file again. The plain program (every step on one thread, the
// plain solver schedule) is timed in the same run, as the reference that
// scripts/bench.sh divides by.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

// The largest resident size of a run so far.
long peakBytes = 0;

// Runs the program on path; its largest resident size goes to peakBytes.
bool runProgram(const std::string& binary, const std::string& path) {
    long peak = 0;
    const bool succeeded = runQuietly({binary, path}, "", peak);
    peakBytes = std::max(peakBytes, peak);
    return succeeded;
}

void run(benchmark::State& state, const std::string& binary) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    char directory[] = "/tmp/dunerise-bench-XXXXXX";
    if (!mkdtemp(directory)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = std::string(directory) + "/map.tga";
    const std::vector<uint8_t> original = normalMapTga(side);
    peakBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = writeFile(path, original);
        state.ResumeTiming();
        if (!ready || !runProgram(binary, path)) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    std::remove(path.c_str());
    rmdir(directory);
    state.counters["peak_bytes"] = static_cast<double>(peakBytes);
    state.counters["bytes_per_pixel"] = static_cast<double>(peakBytes) / (static_cast<double>(side) * side);
}

// A sparse TGA whose header announces 16400 x 16400, above the largest side
// the pipeline takes: refused from its header, its peak is the program's own.
void refusedOversizedMap(benchmark::State& state) {
    char directory[] = "/tmp/dunerise-bench-XXXXXX";
    if (!mkdtemp(directory)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const int32_t side = 16400;
    const std::string path = std::string(directory) + "/big.tga";
    long peak = 0;
    const bool written = writeFile(path, trueColourTgaHeader(side, side)) &&
                         truncate(path.c_str(), 18 + int64_t{side} * side * 3) == 0;
    for (auto _ : state) {
        // Refused: the run ends with exit status 1.
        if (!written || runQuietly({DUNERISE_BINARY, path}, "", peak) || peak <= 0) {
            state.SkipWithError("the file was not refused");
            break;
        }
    }
    std::remove(path.c_str());
    rmdir(directory);
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

void wholeRun(benchmark::State& state) { run(state, DUNERISE_BINARY); }
void plainWholeRun(benchmark::State& state) { run(state, DUNERISE_PLAIN_BINARY); }

}  // namespace

// Timings on a machine that others share vary: the median of a few repetitions
// is the figure to take.
BENCHMARK(wholeRun)->Arg(2048)->Arg(4096)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// Seconds to a minute per run: one run each.
BENCHMARK(plainWholeRun)->Arg(2048)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(refusedOversizedMap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
