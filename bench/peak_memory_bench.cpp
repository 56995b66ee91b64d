// Peak memory of one depth reconstruction, per schedule: each runs in a
// child process of its own, whose largest resident size is then read.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "app/settings.h"
#include "depth/exact_depth.h"
#include "depth/normals_to_depth.h"
#include "depth/solver_schedule.h"
#include "depth/tiled_depth.h"
#include "support/thread_pool.h"

namespace {

// Largest resident size in bytes of a child that converts a side x side map.
// The child makes its own thread pool: this process never starts one.
enum class Solve { multigrid, tile, exact };

// Gives -1 when the fork, the wait or the conversion fails, and also when a signal kills the
// child. The peak comes from that one child's usage, so conversions measured earlier can't raise
// it.
long peakBytesOfConversion(int32_t side, SolverSchedule schedule, Solve solve) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Widening side first keeps the product out of 32-bit arithmetic; a side of 4096 gives
        // 67108864 bytes.
        const size_t bytes = static_cast<size_t>(side) * side * 4;
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
        // Blue stays at 220 while the other channels take bits 24 to 31 of a multiplicative hash:
        // byte 1 becomes 158, byte 3 becomes 218. Writing every byte also makes the buffer
        // resident, so it counts in the peak.
        for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(i % 4 == 2 ? 220 : (i * 2654435761u) >> 24);
        PoissonSolver solver;
        // Only the multigrid case hands this solver on; the tile and exact calls take no schedule.
        solver.options.schedule = schedule;
        bool converted = false;
        switch (solve) {
            case Solve::tile:
                converted = normalsToTiledDepth(pixels.get(), side, side, 4, Settings().invertflags);
                break;
            case Solve::exact:
                converted = normalsToExactDepth(pixels.get(), side, side, 4, Settings().invertflags);
                break;
            case Solve::multigrid:
                converted =
                    normalsToDepth(solver, pixels.get(), side, side, 4, Settings().invertflags, Settings().smoothsteps)
                        .ok();
                break;
        }
        // _exit skips the exit handlers and the stdio buffers copied from the parent at the fork,
        // which could otherwise run or print twice.
        _exit(converted ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // Linux reports ru_maxrss in KiB.
    return usage.ru_maxrss * 1024L;
}

void peakMemory(benchmark::State& state, SolverSchedule schedule, Solve solve = Solve::multigrid) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    long peak = -1;
    for (auto _ : state) peak = peakBytesOfConversion(side, schedule, solve);
    if (peak < 0) state.SkipWithError("the conversion failed");
    state.counters["peak_bytes"] = static_cast<double>(peak);
    // The input pixels alone account for 4 of these bytes.
    state.counters["bytes_per_pixel"] = static_cast<double>(peak) / (static_cast<double>(side) * side);
}

void plainSchedulePeakMemory(benchmark::State& state) { peakMemory(state, SolverSchedule::plain); }
void parallelSchedulePeakMemory(benchmark::State& state) { peakMemory(state, SolverSchedule::parallel); }
// -tile 1, on the parallel schedule.
void tiledPeakMemory(benchmark::State& state) { peakMemory(state, SolverSchedule::parallel, Solve::tile); }
// -exact 1, on the parallel schedule.
void exactPeakMemory(benchmark::State& state) { peakMemory(state, SolverSchedule::parallel, Solve::exact); }

}  // namespace

// Wall time is used because the parent's own CPU time would leave out the child's conversion. One
// iteration is enough, as peakMemory keeps only the last peak.
BENCHMARK(plainSchedulePeakMemory)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(parallelSchedulePeakMemory)
    ->Arg(2048)
    ->Arg(4096)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(tiledPeakMemory)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(exactPeakMemory)->Arg(2048)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
