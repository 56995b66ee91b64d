#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "support/thread_pool.h"

// How the solver spreads its work. Both schedules perform the same
// floating-point operations in the same order per value, and so give the
// same results bit for bit.
//  - plain: everything on the calling thread, the relaxation as plain
//    sweeps (the reference the parallel schedule is checked against);
//  - parallel: the relaxation pipelined over the calling thread's pool and in
//    vector registers, the other steps split by rows over the pool.
enum class SolverSchedule { plain, parallel };

// Observation of the multigrid schedule, for tests: called at every visit of
// a level by the smoothing (from == to), every restriction (from the finer
// level) and every prolongation (from the coarser level).
enum class MultigridStep { smooth, restrict, prolongate };
using MultigridTrace = void (*)(MultigridStep step, int32_t fromLevel, int32_t toLevel);

// What a PoissonSolver (depth/pyramid.h) is told besides its grids; the
// program keeps the defaults.
struct SolverOptions {
    SolverSchedule schedule = SolverSchedule::parallel;
    MultigridTrace trace = nullptr;  // none
};

// Tells the trace of `options`, if any, of one step.
inline void traceStep(const SolverOptions& options, MultigridStep step, int32_t fromLevel, int32_t toLevel) {
    if (options.trace) options.trace(step, fromLevel, toLevel);
}

// Runs body(begin, end) on contiguous pieces that together make [0, total):
// on the threads of the calling thread's pool (ThreadPool::current), at least
// minimumPerThread each, or on the caller alone for small totals and on a
// pool of one (which the plain schedule runs its solve on).
template <class Body>
void forEachRange(int64_t total, int64_t minimumPerThread, const Body& body) {
    if (total <= 0) return;
    ThreadPool::current().parallelFor(total, minimumPerThread, body);
}

// The same for a body whose result does not depend on how [0, total) is cut:
// in a few pieces per thread, which the threads take as they come free, so
// that one that starts late (on a loaded machine, often by milliseconds)
// leaves its share to the others rather than holding up the step.
template <class Body>
void forEachRangeTakenInTurn(int64_t total, int64_t minimumPerThread, const Body& body) {
    if (total <= 0) return;
    ThreadPool& pool = ThreadPool::current();
    const int64_t byWork = total / std::max<int64_t>(1, minimumPerThread);
    const int32_t workers = static_cast<int32_t>(std::min<int64_t>(pool.threadCount(), byWork));
    if (workers <= 1) {
        body(int64_t{0}, total);
        return;
    }
    constexpr int64_t piecesPerThread = 4;
    const int64_t pieces = std::min<int64_t>(total, piecesPerThread * workers);
    std::atomic<int64_t> next{0};
    pool.run(workers, [&](int32_t, int32_t) {
        for (int64_t k = next.fetch_add(1); k < pieces; k = next.fetch_add(1))
            body(total * k / pieces, total * (k + 1) / pieces);
    });
}
