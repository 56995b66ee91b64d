#pragma once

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
