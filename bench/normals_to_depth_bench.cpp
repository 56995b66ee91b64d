// Whole depth reconstructions of one normal map: the plain schedule (one
// thread, plain sweeps) against the parallel one on every hardware thread,
// -tile 1 against the parallel schedule on every thread and on two, and
// -exact 1 against -tile 1 likewise. scripts/bench.sh reports the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "app/settings.h"
#include "depth/exact_depth.h"
#include "depth/normals_to_depth.h"
#include "depth/solver_schedule.h"
#include "depth/tiled_depth.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"

namespace {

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

enum class Solve { multigrid, tile, exact };

void run(benchmark::State& state, SolverSchedule schedule, int32_t threads, Solve solve = Solve::multigrid) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> source = normalMap(side);
    ThreadPool::shared().setThreadCount(threads);
    // Kept from one image to the next, as a batch's worker keeps its own.
    PoissonSolver solver;
    solver.options.schedule = schedule;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> pixels = source;
        state.ResumeTiming();
        bool converted = false;
        switch (solve) {
            case Solve::tile:
                converted = normalsToTiledDepth(pixels.data(), side, side, 4, Settings().invertflags);
                break;
            case Solve::exact:
                converted = normalsToExactDepth(pixels.data(), side, side, 4, Settings().invertflags);
                break;
            case Solve::multigrid:
                converted =
                    normalsToDepth(solver, pixels.data(), side, side, 4, Settings().invertflags, Settings().smoothsteps)
                        .ok();
                break;
        }
        if (!converted) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["threads"] = schedule == SolverSchedule::plain ? 1 : ThreadPool::shared().threadCount();
    ThreadPool::shared().setThreadCount(usableProcessorCount());
    state.counters["pixels_per_second"] =
        benchmark::Counter(static_cast<double>(side) * side * state.iterations(), benchmark::Counter::kIsRate);
}

void plainSchedule(benchmark::State& state) { run(state, SolverSchedule::plain, 1); }
void parallelSchedule(benchmark::State& state) { run(state, SolverSchedule::parallel, usableProcessorCount()); }
// What a two-core machine would get: the parallel schedule on two threads.
void parallelScheduleTwoThreads(benchmark::State& state) { run(state, SolverSchedule::parallel, 2); }
// -tile 1 on the same maps, to hold against the two above.
void tiledSchedule(benchmark::State& state) {
    run(state, SolverSchedule::parallel, usableProcessorCount(), Solve::tile);
}
void tiledScheduleTwoThreads(benchmark::State& state) { run(state, SolverSchedule::parallel, 2, Solve::tile); }
// -exact 1 on the same maps, to hold against -tile 1.
void exactSchedule(benchmark::State& state) {
    run(state, SolverSchedule::parallel, usableProcessorCount(), Solve::exact);
}
void exactScheduleTwoThreads(benchmark::State& state) { run(state, SolverSchedule::parallel, 2, Solve::exact); }

// The sides both schedules are timed at.
void sides(benchmark::internal::Benchmark* benchmark) {
    for (const int64_t side : {16, 64, 256, 1024, 2048, 4096}) benchmark->Arg(side);
}

}  // namespace

// The plain schedule takes seconds to minutes at the larger sizes, where the
// benchmark library then settles for a single run.
BENCHMARK(plainSchedule)->Apply(sides)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(parallelScheduleTwoThreads)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(parallelSchedule)->Apply(sides)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tiledScheduleTwoThreads)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tiledSchedule)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(exactScheduleTwoThreads)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(exactSchedule)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
