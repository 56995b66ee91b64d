// The whole program on one big TGA normal map: reading, alpha, the depth,
// writing and the flush, each run in a process of its own and starting from
// the original file again. The plain program (every step on one thread, the
// plain solver schedule) is timed in the same run, as the reference that
// scripts/bench.sh divides by.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// Runs the program on the input that make writes into a folder of its own
// (returning its path, or empty when it could not), which the program must
// refuse: the run ends with exit status 1. Its peak is the program's own.
void measureRefusal(benchmark::State& state, const std::function<std::string(const std::string&)>& make) {
    char directory[] = "/tmp/dunerise-bench-XXXXXX";
    if (!mkdtemp(directory)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = make(directory);
    long peak = 0;
    for (auto _ : state) {
        if (path.empty() || runQuietly({DUNERISE_BINARY, path}, "", peak) || peak <= 0) {
            state.SkipWithError("the file was not refused");
            break;
        }
    }
    removeTree(directory);
    state.counters["peak_bytes"] = static_cast<double>(peak);
}

constexpr int32_t oversizedSide = 16400;

// A sparse TGA whose header announces 16400 x 16400, above the largest side
// the pipeline takes: refused from its header.
void refusedOversizedMap(benchmark::State& state) {
    measureRefusal(state, [](const std::string& directory) {
        const std::string path = directory + "/big.tga";
        const bool written = writeFile(path, trueColourTgaHeader(oversizedSide, oversizedSide)) &&
                             truncate(path.c_str(), 18 + int64_t{oversizedSide} * oversizedSide * 3) == 0;
        return written ? path : std::string();
    });
}

// The same map as an archive's entry of zeros, deflated to under 1 MiB:
// refused from its header too, its file copied as the archive holds it.
void refusedOversizedArchiveMap(benchmark::State& state) {
    measureRefusal(state, [](const std::string& directory) {
        const std::string path = directory + "/big.pk4";
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        if (!zip) return std::string();
        const std::vector<uint8_t> header = trueColourTgaHeader(oversizedSide, oversizedSide);
        const std::vector<uint8_t> zeros(size_t{1} << 20, 0);
        zip_fileinfo info = {};
        bool ok = zipOpenNewFileInZip(zip, "big_local.tga", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION) == ZIP_OK &&
                  zipWriteInFileInZip(zip, header.data(), static_cast<unsigned>(header.size())) == ZIP_OK;
        for (int64_t left = int64_t{oversizedSide} * oversizedSide * 3; ok && left > 0;) {
            const unsigned count = static_cast<unsigned>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
            ok = zipWriteInFileInZip(zip, zeros.data(), count) == ZIP_OK;
            left -= count;
        }
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
        return zipClose(zip, nullptr) == ZIP_OK && ok ? path : std::string();
    });
}

void wholeRun(benchmark::State& state) { run(state, DUNERISE_BINARY); }
void plainWholeRun(benchmark::State& state) { run(state, DUNERISE_PLAIN_BINARY); }

}  // namespace

// First, while this process is small: its largest resident size counts in
// the program's (runQuietly), and the whole runs below hold their maps.
BENCHMARK(refusedOversizedMap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refusedOversizedArchiveMap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Timings on a machine that others share vary: the median of a few repetitions
// is the figure to take.
BENCHMARK(wholeRun)->Arg(2048)->Arg(4096)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// Seconds to a minute per run: one run each.
BENCHMARK(plainWholeRun)->Arg(2048)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
