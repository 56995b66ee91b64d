#include "depth/multigrid.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "depth/fast/grid_transfer.h"
#include "depth/fast/pipelined_relaxation.h"
#include "depth/plain_relaxation.h"
#include "depth/plain_schedule.h"
#include "depth/solver_schedule.h"
#include "depth/value_range.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

// Grid spacing of a level: an exact power of two for the sides 2^k + 1.
double spacingOf(std::size_t side) { return 1.0 / static_cast<double>(side - 1); }

// Rows per thread below which splitting a grid step costs more than it saves.
constexpr int64_t rowsPerThread = 32;

// Rows per thread of a step between levels whose rows take nodesPerRow fine
// nodes each: at least rowsPerThread, and enough that a thread's share
// outweighs waking it (tens of microseconds), so that the steps of the
// coarse levels stay on the calling thread.
constexpr int64_t nodesPerThread = 1 << 16;
int64_t rowsPerThreadOf(int64_t nodesPerRow) {
    return std::max<int64_t>(rowsPerThread, nodesPerThread / std::max<int64_t>(1, nodesPerRow));
}

}  // namespace

bool restrictResidualOf(PoissonSolver& solver, int32_t level) {
    if (!hasLevel(solver, level)) return false;
    if (!hasLevel(solver, level + 1)) return true;
    const Grid& u = solver.solutionPyramid[level];
    const Grid& f = solver.rhsPyramid[level];
    const int32_t fineSide = u.side();
    const std::size_t n = static_cast<std::size_t>(fineSide);
    Grid& coarse = solver.rhsPyramid[level + 1];
    const int32_t coarseSide = coarse.side();
    if (coarseSide != (fineSide + 1) / 2) return true;
    const double h = spacingOf(n);

    // Each piece of coarse rows keeps the last three residual rows it made,
    // which is all a coarse row reads, and makes the row it shares with the
    // piece before it again: the same values from the same U and F.
    std::atomic<bool> outOfMemory{false};
    forEachRangeTakenInTurn(coarseSide, rowsPerThreadOf(2 * int64_t{fineSide}), [&](int64_t firstRow, int64_t endRow) {
        std::unique_ptr<float[]> rows = allocateArray<float>(3 * n);
        if (!rows) {
            outOfMemory = true;
            return;
        }
        const auto rowOf = [&](int64_t fi) { return rows.get() + static_cast<std::size_t>(fi % 3) * n; };
        int64_t next = std::max<int64_t>(2 * firstRow - 1, 0);  // the first residual row not yet made
        for (int64_t ci = firstRow; ci < endRow; ++ci) {
            const int64_t fi = 2 * ci;
            for (; next <= std::min<int64_t>(fi + 1, fineSide - 1); ++next)
                residualRowFast(u, f, static_cast<int32_t>(next), h, rowOf(next));
            restrictRowFast(fi > 0 ? rowOf(fi - 1) : nullptr, rowOf(fi), fi + 1 < fineSide ? rowOf(fi + 1) : nullptr,
                            fineSide, coarse[static_cast<std::size_t>(ci)].data(), coarseSide);
        }
    });
    return !outOfMemory;
}

void prolongateAdd(PoissonSolver& solver, int32_t coarseLevel) {
    if (!hasLevel(solver, coarseLevel) || !hasLevel(solver, coarseLevel - 1)) return;
    const Grid& c = solver.solutionPyramid[coarseLevel];
    Grid& u = solver.solutionPyramid[coarseLevel - 1];
    const std::size_t n = static_cast<std::size_t>(u.side());
    if (c.side() * 2 - 1 != u.side()) return;

    forEachRangeTakenInTurn(
        static_cast<int64_t>(n), rowsPerThreadOf(static_cast<int64_t>(n)), [&](int64_t firstRow, int64_t endRow) {
            for (int64_t i = firstRow; i < endRow; ++i)
                prolongateRowFast(c, static_cast<int32_t>(i), u[static_cast<std::size_t>(i)].data(), u.side());
        });
}

void relaxLevel(PoissonSolver& solver, int32_t level, int32_t sweeps) {
    if (sweeps <= 0 || !hasLevel(solver, level)) return;
    Grid& u = solver.solutionPyramid[level];
    const Grid& f = solver.rhsPyramid[level];
    if (solver.options.schedule == SolverSchedule::parallel && u.side() >= minimumPipelinedSide) {
        relaxSweepsPipelined(u, f, sweeps, ThreadPool::current());
        return;
    }
    for (int32_t k = 0; k < sweeps; ++k) relaxGridSweep(u, f);
}

namespace {

// Where one run of the schedule stands: the level it is on, and the sweeps
// owed to that level. The sweeps of consecutive visits of one level run as
// one: each run of the pipelined relaxation fills and drains its wavefront
// once, so two visits in a row (the end of an ascent and the descent of the
// V-cycle that follows it, or the end of a V-cycle and the next pass's first
// smoothing) cost one fill instead of two. The sweeps are the same in the
// same order either way.
struct Cycle {
    PoissonSolver& solver;
    int32_t sweeps;       // per visit
    int32_t level;        // the level the next step acts on
    int64_t pending = 0;  // sweeps owed to level, not yet run
};

// Runs the sweeps owed to the level, before anything else reads it.
void runOwedSweeps(Cycle& cycle) {
    while (cycle.pending > 0) {
        const int32_t run = static_cast<int32_t>(std::min<int64_t>(cycle.pending, INT32_MAX));
        relaxLevel(cycle.solver, cycle.level, run);
        cycle.pending -= run;
    }
}

// A visit of the level: its sweeps are owed, run when the cycle leaves it.
void oweVisit(Cycle& cycle) {
    traceStep(cycle.solver.options, MultigridStep::smooth, cycle.level, cycle.level);
    if (cycle.sweeps > 0 && hasLevel(cycle.solver, cycle.level)) cycle.pending += cycle.sweeps;
}

bool descendOwing(Cycle& cycle) {
    oweVisit(cycle);
    runOwedSweeps(cycle);
    if (!restrictResidualOf(cycle.solver, cycle.level)) return false;
    traceStep(cycle.solver.options, MultigridStep::restrict, cycle.level, cycle.level + 1);
    ++cycle.level;
    return true;
}

// Leaves the new level's smoothing owed.
void ascendOwing(Cycle& cycle) {
    if (cycle.level <= 0) return;
    runOwedSweeps(cycle);
    prolongateAdd(cycle.solver, cycle.level);
    traceStep(cycle.solver.options, MultigridStep::prolongate, cycle.level, cycle.level - 1);
    --cycle.level;
    oweVisit(cycle);
}

bool vCycleOwing(Cycle& cycle) {
    const int32_t startLevel = cycle.level;
    while (cycle.level < cycle.solver.coarsestLevel()) {
        if (!descendOwing(cycle)) return false;
    }
    while (cycle.level > startLevel) ascendOwing(cycle);
    return true;
}

}  // namespace

bool solvePoisson(PoissonSolver& solver, int32_t sweeps) {
    if (solver.options.schedule == SolverSchedule::plain) return solvePoissonStepByStep(solver, sweeps);
    Cycle cycle{solver, sweeps, 0};
    while (cycle.level < solver.coarsestLevel()) {
        if (!descendOwing(cycle)) return false;
    }
    // With a single level, which is then also the 3 x 3 one, nothing is relaxed.
    // Each pass ends one level finer than it began.
    while (cycle.level > 0) {
        oweVisit(cycle);
        ascendOwing(cycle);
        if (!vCycleOwing(cycle)) return false;
    }
    runOwedSweeps(cycle);
    return true;
}

void shiftMinimumToZero(PoissonSolver& solver) {
    if (solver.solutionPyramid.empty()) return;
    Grid& u = solver.solutionPyramid[0];
    const int32_t n = u.side();
    if (n == 0) return;
    // The value one scan in row order from the first node would keep: never a
    // NaN unless the first node holds one.
    const float minimum = findValueRange(n, rowsPerThread, ValueRange{u[0][0], -std::numeric_limits<float>::infinity()},
                                         [&](int64_t firstRow, int64_t endRow, ValueRange& piece) {
                                             for (int64_t i = firstRow; i < endRow; ++i)
                                                 for (int32_t j = 0; j < n; ++j)
                                                     if (u[i][j] < piece.minimum) piece.minimum = u[i][j];
                                         })
                              .minimum;
    forEachRange(n, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (int64_t i = firstRow; i < endRow; ++i)
            for (int32_t j = 0; j < n; ++j) u[i][j] = static_cast<float>(static_cast<double>(u[i][j]) - minimum);
    });
}
