#pragma once

#include <cstdint>

#include "support/thread_pool.h"

// How the solver spreads its work. Both schedules perform the same
// floating-point operations in the same order per value, and so give the
// same results bit for bit.
//  - plain: everything on the calling thread, the relaxation as plain
//    sweeps (the reference the parallel schedule is checked against);
//  - parallel: the relaxation pipelined over the shared thread pool and in
//    vector registers, the other steps split by rows over the pool.
enum class SolverSchedule { plain, parallel };
extern SolverSchedule solverSchedule;  // parallel unless changed

// Runs body(begin, end) on contiguous pieces that together make [0, total):
// on the caller alone under the plain schedule or for small totals,
// otherwise on the threads of the calling thread's pool (ThreadPool::current),
// at least minimumPerThread each.
template <class Body>
void forEachRange(int64_t total, int64_t minimumPerThread, const Body& body) {
    if (total <= 0) return;
    if (solverSchedule == SolverSchedule::plain) {
        body(int64_t{0}, total);
        return;
    }
    ThreadPool::current().parallelFor(total, minimumPerThread, body);
}
