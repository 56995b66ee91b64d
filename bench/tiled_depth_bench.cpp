// The depth of one 2048 x 2048 map with -tile 1 against the default solve of
// the same map, timed in the same run on every usable processor;
// scripts/bench.sh runs it again on two and reports the ratio, which must not
// fall below 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "app/settings.h"
#include "depth/normals_to_depth.h"
#include "depth/tiled_depth.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"

namespace {

// Seeded with the side, so both benchmarks build the same map. Red stays within 66..189 (128 +
// 0..63 - 32, plus or minus 30), green within 74..181 and blue within 200..220, so no cast to a
// byte wraps.
std::vector<uint8_t> normalMap(int32_t side) {
    std::mt19937 random(side);
    std::uniform_int_distribution<int> noise(-30, 30);
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * side + x) * 4];
            p[0] = static_cast<uint8_t>(128 + (x % 64) - 32 + noise(random));
            p[1] = static_cast<uint8_t>(128 + (y % 48) - 24 + noise(random));
            p[2] = static_cast<uint8_t>(210 + noise(random) / 3);
            p[3] = 0;
        }
    }
    return pixels;
}

// Calls convert on a fresh copy of the map in each iteration; convert returns false on failure.
template <class Convert>
void run(benchmark::State& state, const Convert& convert) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> source = normalMap(side);
    ThreadPool::shared().setThreadCount(usableProcessorCount());
    for (auto _ : state) {
        // The conversion overwrites its input, so without a new copy later iterations would start
        // from converted pixels. The copy is made while the clock is stopped.
        state.PauseTiming();
        std::vector<uint8_t> pixels = source;
        state.ResumeTiming();
        if (!convert(pixels.data(), side)) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    // Reported beside the time, because results are comparable only at the same thread count.
    state.counters["threads"] = ThreadPool::shared().threadCount();
}

void defaultDepth(benchmark::State& state) {
    run(state, [](uint8_t* pixels, int32_t side) {
        return normalsToDepth(pixels, side, side, 4, Settings().invertflags, Settings().smoothsteps);
    });
}

// Takes no smoothsteps, unlike the default solve; the inversion flags are the same.
void tiledDepth(benchmark::State& state) {
    run(state, [](uint8_t* pixels, int32_t side) {
        return normalsToTiledDepth(pixels, side, side, 4, Settings().invertflags);
    });
}

}  // namespace

// Wall-clock time, since CPU time of the calling thread alone would miss work done by the pool's
// other threads.
BENCHMARK(defaultDepth)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tiledDepth)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
