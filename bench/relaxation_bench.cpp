// Relaxation sweeps on one level: plain sweeps against the pipelined ones.
#include <benchmark/benchmark.h>

#include <random>

#include "depth/fast/pipelined_relaxation.h"
#include "depth/plain_schedule.h"
#include "depth/pyramid.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"

namespace {

constexpr int32_t sweeps = 50;

// side counts nodes, one more than the cells buildPyramids takes: 257 nodes span 256 cells. The
// fixed seed gives both benchmarks the same right-hand side for a given side.
void prepare(PoissonSolver& solver, int32_t side) {
    buildPyramids(solver, side - 1);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (float& x : solver.rhsPyramid[0].values()) x = value(random);
}

void plainSweeps(benchmark::State& state) {
    PoissonSolver solver;
    prepare(solver, static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        for (int32_t k = 0; k < sweeps; ++k) relaxSweep(solver, 0);
    }
    // An item is one node update, so a side of 257 counts 50 * 257 * 257 = 3302450 per iteration.
    state.SetItemsProcessed(state.iterations() * sweeps * state.range(0) * state.range(0));
}

void pipelinedSweeps(benchmark::State& state) {
    PoissonSolver solver;
    prepare(solver, static_cast<int32_t>(state.range(0)));
    ThreadPool& pool = ThreadPool::shared();
    pool.setThreadCount(static_cast<int32_t>(state.range(1)));
    // All the sweeps go into one call, which lets them overlap; plainSweeps finishes each before
    // the next.
    for (auto _ : state) relaxSweepsPipelined(solver.solutionPyramid[0], solver.rhsPyramid[0], sweeps, pool);
    state.SetItemsProcessed(state.iterations() * sweeps * state.range(0) * state.range(0));
    // The pool is shared by the whole process, so the thread count set above would otherwise carry
    // over into later benchmarks.
    pool.setThreadCount(usableProcessorCount());
}

}  // namespace

BENCHMARK(plainSweeps)->Arg(257)->Arg(1025)->Arg(2049)->Unit(benchmark::kMillisecond);
BENCHMARK(pipelinedSweeps)
    ->ArgsProduct({{65, 129, 257, 513, 1025, 2049}, {1, 2, 4, 8, usableProcessorCount()}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
