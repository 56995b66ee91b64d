#include "depth/multigrid.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "depth/fast/pipelined_relaxation.h"
#include "depth/plain_relaxation.h"
#include "depth/solver_schedule.h"
#include "depth/value_range.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

bool hasLevel(const PoissonSolver& solver, int32_t level) {
    if (level < 0 || static_cast<std::size_t>(level) >= solver.solutionPyramid.size() ||
        static_cast<std::size_t>(level) >= solver.rhsPyramid.size()) {
        return false;
    }
    const int32_t side = solver.solutionPyramid[level].side();
    return side >= 2 && solver.rhsPyramid[level].side() == side;
}

// Grid spacing of a level: an exact power of two for the sides 2^k + 1.
double spacingOf(std::size_t side) { return 1.0 / static_cast<double>(side - 1); }

void trace(const PoissonSolver& solver, MultigridStep step, int32_t fromLevel, int32_t toLevel) {
    if (solver.options.trace) solver.options.trace(step, fromLevel, toLevel);
}

// Rows per thread below which splitting a grid step costs more than it saves.
constexpr int64_t rowsPerThread = 32;

}  // namespace

void relaxSweep(PoissonSolver& solver, int32_t level) {
    if (!hasLevel(solver, level)) return;
    relaxGridSweep(solver.solutionPyramid[level], solver.rhsPyramid[level]);
}

namespace {

// Row i of F - A U on a level of side n, spacing h.
void residualRow(const Grid& u, const Grid& f, std::size_t i, std::size_t n, double h, float* out) {
    for (std::size_t j = 0; j < n; ++j) {
        double sum = 0.0;
        int count = 0;
        if (j > 0) {
            sum += u[i][j - 1];
            ++count;
        }
        if (j + 1 < n) {
            sum += u[i][j + 1];
            ++count;
        }
        if (i > 0) {
            sum += u[i - 1][j];
            ++count;
        }
        if (i + 1 < n) {
            sum += u[i + 1][j];
            ++count;
        }
        out[j] =
            static_cast<float>(static_cast<double>(f[i][j]) - (count * static_cast<double>(u[i][j]) - sum) / (h * h));
    }
}

// Coarse row ci of the full weighting of a residual of side fineSide, from its
// rows 2 ci - 1, 2 ci and 2 ci + 1; below and above are null where those lie
// beyond the border, whose nodes count as 0, with no renormalisation.
void restrictRow(const float* below, const float* here, const float* above, int32_t fineSide, float* out,
                 int32_t coarseSide) {
    auto r = [&](const float* row, int32_t j) {
        if (!row || j < 0 || j >= fineSide) return 0.0;
        return static_cast<double>(row[j]);
    };
    for (int32_t cj = 0; cj < coarseSide; ++cj) {
        const int32_t fj = 2 * cj;
        const double edges = r(above, fj) + r(here, fj + 1) + r(here, fj - 1) + r(below, fj);
        const double value = (2.0 * edges + 4.0 * r(here, fj) + r(above, fj + 1) + r(above, fj - 1) + r(below, fj + 1) +
                              r(below, fj - 1)) *
                             0.0625;
        out[cj] = static_cast<float>(value);
    }
}

}  // namespace

Grid computeResidual(const PoissonSolver& solver, int32_t level) {
    Grid residual;
    if (!hasLevel(solver, level)) return residual;
    const Grid& u = solver.solutionPyramid[level];
    const Grid& f = solver.rhsPyramid[level];
    const std::size_t n = static_cast<std::size_t>(u.side());
    if (!makeZeroGrid(u.side(), residual)) return residual;
    const double h = spacingOf(n);

    forEachRange(static_cast<int64_t>(n), rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (std::size_t i = static_cast<std::size_t>(firstRow); i < static_cast<std::size_t>(endRow); ++i)
            residualRow(u, f, i, n, h, residual[i].data());
    });
    return residual;
}

void restrictResidual(PoissonSolver& solver, const Grid& residual, int32_t level) {
    if (!hasLevel(solver, level) || !hasLevel(solver, level + 1)) return;
    const int32_t fineSide = residual.side();
    if (fineSide != solver.solutionPyramid[level].side()) return;
    Grid& coarse = solver.rhsPyramid[level + 1];
    const int32_t coarseSide = coarse.side();
    if (coarseSide != (fineSide + 1) / 2) return;

    forEachRange(coarseSide, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (int32_t ci = static_cast<int32_t>(firstRow); ci < endRow; ++ci) {
            const int32_t fi = 2 * ci;
            restrictRow(fi > 0 ? residual[fi - 1].data() : nullptr, residual[fi].data(),
                        fi + 1 < fineSide ? residual[fi + 1].data() : nullptr, fineSide, coarse[ci].data(), coarseSide);
        }
    });
}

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
    forEachRange(coarseSide, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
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
                residualRow(u, f, static_cast<std::size_t>(next), n, h, rowOf(next));
            restrictRow(fi > 0 ? rowOf(fi - 1) : nullptr, rowOf(fi), fi + 1 < fineSide ? rowOf(fi + 1) : nullptr,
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

    // Bilinear interpolation; an odd index lies between coarse nodes ci and ci + 1.
    forEachRange(static_cast<int64_t>(n), rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (std::size_t i = static_cast<std::size_t>(firstRow); i < static_cast<std::size_t>(endRow); ++i) {
            const std::size_t ci = i / 2;
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t cj = j / 2;
                double value;
                if (i % 2 == 0 && j % 2 == 0) {
                    value = c[ci][cj];
                } else if (i % 2 == 0) {
                    value = (static_cast<double>(c[ci][cj + 1]) + c[ci][cj]) * 0.5;
                } else if (j % 2 == 0) {
                    value = (static_cast<double>(c[ci + 1][cj]) + c[ci][cj]) * 0.5;
                } else {
                    value = (static_cast<double>(c[ci][cj]) + c[ci + 1][cj] + c[ci][cj + 1] + c[ci + 1][cj + 1]) * 0.25;
                }
                u[i][j] = static_cast<float>(value + u[i][j]);
            }
        }
    });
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

// Runs the sweeps owed to the level, before anything else reads it.
void settle(Cycle& cycle) {
    while (cycle.pending > 0) {
        const int32_t run = static_cast<int32_t>(std::min<int64_t>(cycle.pending, INT32_MAX));
        relaxLevel(cycle.solver, cycle.level, run);
        cycle.pending -= run;
    }
}

void visit(Cycle& cycle) {
    trace(cycle.solver, MultigridStep::smooth, cycle.level, cycle.level);
    if (cycle.sweeps > 0 && hasLevel(cycle.solver, cycle.level)) cycle.pending += cycle.sweeps;
}

bool descendOwing(Cycle& cycle) {
    visit(cycle);
    settle(cycle);
    if (!restrictResidualOf(cycle.solver, cycle.level)) return false;
    trace(cycle.solver, MultigridStep::restrict, cycle.level, cycle.level + 1);
    ++cycle.level;
    return true;
}

// Leaves the new level's smoothing owed.
void ascendOwing(Cycle& cycle) {
    if (cycle.level <= 0) return;
    settle(cycle);
    prolongateAdd(cycle.solver, cycle.level);
    trace(cycle.solver, MultigridStep::prolongate, cycle.level, cycle.level - 1);
    --cycle.level;
    visit(cycle);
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

void smooth(PoissonSolver& solver, int32_t level, int32_t sweeps) {
    Cycle cycle{solver, sweeps, level};
    visit(cycle);
    settle(cycle);
}

bool descend(PoissonSolver& solver, int32_t level, int32_t sweeps) {
    Cycle cycle{solver, sweeps, level};
    return descendOwing(cycle);
}

void ascend(PoissonSolver& solver, int32_t level, int32_t sweeps) {
    Cycle cycle{solver, sweeps, level};
    ascendOwing(cycle);
    settle(cycle);
}

bool vCycle(PoissonSolver& solver, int32_t level, int32_t sweeps) {
    Cycle cycle{solver, sweeps, level};
    const bool completed = vCycleOwing(cycle);
    settle(cycle);
    return completed;
}

bool solvePoisson(PoissonSolver& solver, int32_t sweeps) {
    Cycle cycle{solver, sweeps, 0};
    while (cycle.level < solver.coarsestLevel()) {
        if (!descendOwing(cycle)) return false;
    }
    // With a single level, which is then also the 3 x 3 one, nothing is relaxed.
    // Each pass ends one level finer than it began.
    while (cycle.level > 0) {
        visit(cycle);
        ascendOwing(cycle);
        if (!vCycleOwing(cycle)) return false;
    }
    settle(cycle);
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

void extractSolution(const PoissonSolver& solver, int32_t width, int32_t height, float* output) {
    const Grid* grid = solver.solutionPyramid.empty() ? nullptr : &solver.solutionPyramid[0];
    const int32_t side = grid ? grid->side() : 0;
    forEachRange(height, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (int32_t i = static_cast<int32_t>(firstRow); i < endRow; ++i) {
            for (int32_t j = 0; j < width; ++j) {
                const float value = i < side && j < side ? (*grid)[i][j] : 0.0f;
                output[static_cast<std::size_t>(i) * static_cast<std::size_t>(width) + j] = value;
            }
        }
    });
}
