// The whole program on one big TGA normal map: reading, alpha, the depth,
// writing and the flush, each run in a process of its own and starting from
// the original file again. The plain program (every step on one thread, the
// plain solver schedule) is timed in the same run, as the reference that
// scripts/bench.sh divides by.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image/tga_format.h"

extern char** environ;

namespace {

std::vector<uint8_t> normalMapTga(int32_t side) {
    TgaHeader header;
    header.imageType = tga::trueColour;
    header.pixelDepth = 24;
    header.width = static_cast<uint16_t>(side);
    header.height = static_cast<uint16_t>(side);
    std::vector<uint8_t> file(tga::headerSize);
    encodeTgaHeader(header, file.data());
    std::mt19937 random(9);
    std::uniform_int_distribution<int> noise(-30, 30);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            file.push_back(static_cast<uint8_t>(210 + noise(random) / 3));             // B
            file.push_back(static_cast<uint8_t>(128 + (y % 48) - 24 + noise(random)));  // G
            file.push_back(static_cast<uint8_t>(128 + (x % 64) - 32 + noise(random)));  // R
        }
    }
    return file;
}

// The input goes to disk before the run, so that its write-back does not
// fall into the run's own flush.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
                         std::fflush(out) == 0 && fsync(fileno(out)) == 0;
    return std::fclose(out) == 0 && written;
}

// The largest resident size of a run so far.
long peakBytes = 0;

bool runProgram(const std::string& binary, const std::string& path) {
    char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(child, &status, 0, &usage) != child) return false;
    peakBytes = std::max(peakBytes, usage.ru_maxrss * 1024L);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

void wholeRun(benchmark::State& state) { run(state, DUNERISE_BINARY); }
void plainWholeRun(benchmark::State& state) { run(state, DUNERISE_PLAIN_BINARY); }

}  // namespace

// Timings on a machine that others share vary: the median of a few repetitions
// is the figure to take.
BENCHMARK(wholeRun)->Arg(2048)->Arg(4096)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// Seconds to a minute per run: one run each.
BENCHMARK(plainWholeRun)->Arg(2048)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
