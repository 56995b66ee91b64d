#include "depth/multigrid.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "depth/fast/pipelined_relaxation.h"
#include "depth/relaxation_constants.h"
#include "depth/solver_schedule.h"
#include "depth/value_range.h"
#include "support/thread_pool.h"

MultigridTrace multigridTrace = nullptr;

namespace {

using relaxation::omega;
using relaxation::omegaMinusOne;
using relaxation::reciprocalOfCount;

bool hasLevel(int32_t level) {
    if (level < 0 || static_cast<std::size_t>(level) >= solutionPyramid.size() ||
        static_cast<std::size_t>(level) >= rhsPyramid.size()) {
        return false;
    }
    const int32_t side = solutionPyramid[level].side();
    return side >= 2 && rhsPyramid[level].side() == side;
}

// Grid spacing of a level: an exact power of two for the sides 2^k + 1.
double spacingOf(std::size_t side) { return 1.0 / static_cast<double>(side - 1); }

void trace(MultigridStep step, int32_t fromLevel, int32_t toLevel) {
    if (multigridTrace) multigridTrace(step, fromLevel, toLevel);
}

// Rows per thread below which splitting a grid step costs more than it saves.
constexpr int64_t rowsPerThread = 32;

}  // namespace

void relaxGridSweep(Grid& u, const Grid& f) {
    const std::size_t n = static_cast<std::size_t>(u.side());
    if (n < 2 || f.side() != u.side()) return;
    const double h = spacingOf(n);

    // Gauss-Seidel order: each node sees the values already updated in this sweep.
    for (std::size_t i = 0; i < n; ++i) {
        const float* up = i > 0 ? u[i - 1].data() : nullptr;
        const float* down = i + 1 < n ? u[i + 1].data() : nullptr;
        float* row = u[i].data();
        const float* rhs = f[i].data();
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            int count = 0;
            if (up) {
                sum += up[j];
                ++count;
            }
            if (down) {
                sum += down[j];
                ++count;
            }
            if (j > 0) {
                sum += row[j - 1];
                ++count;
            }
            if (j + 1 < n) {
                sum += row[j + 1];
                ++count;
            }
            const double old = row[j];
            row[j] =
                static_cast<float>(((h * rhs[j] * h + sum) * reciprocalOfCount[count]) * omega - old * omegaMinusOne);
        }
    }
}

void relaxSweep(int32_t level) {
    if (!hasLevel(level)) return;
    relaxGridSweep(solutionPyramid[level], rhsPyramid[level]);
}

Grid computeResidual(int32_t level) {
    Grid residual;
    if (!hasLevel(level)) return residual;
    const Grid& u = solutionPyramid[level];
    const Grid& f = rhsPyramid[level];
    const std::size_t n = static_cast<std::size_t>(u.side());
    if (!makeZeroGrid(u.side(), residual)) return residual;
    const double h = spacingOf(n);

    forEachRange(static_cast<int64_t>(n), rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (std::size_t i = static_cast<std::size_t>(firstRow); i < static_cast<std::size_t>(endRow); ++i) {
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
                residual[i][j] = static_cast<float>(static_cast<double>(f[i][j]) -
                                                    (count * static_cast<double>(u[i][j]) - sum) / (h * h));
            }
        }
    });
    return residual;
}

void restrictResidual(const Grid& residual, int32_t level) {
    if (!hasLevel(level) || !hasLevel(level + 1)) return;
    const int32_t fineSide = residual.side();
    if (fineSide != solutionPyramid[level].side()) return;
    Grid& coarse = rhsPyramid[level + 1];
    const int32_t coarseSide = coarse.side();
    if (coarseSide != (fineSide + 1) / 2) return;

    // Full weighting; fine nodes beyond the border count as 0, with no renormalisation.
    auto r = [&](int32_t i, int32_t j) {
        if (i < 0 || i >= fineSide || j < 0 || j >= fineSide) return 0.0;
        return static_cast<double>(residual[i][j]);
    };
    forEachRange(coarseSide, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (int32_t ci = static_cast<int32_t>(firstRow); ci < endRow; ++ci) {
            for (int32_t cj = 0; cj < coarseSide; ++cj) {
                const int32_t fi = 2 * ci;
                const int32_t fj = 2 * cj;
                const double edges = r(fi + 1, fj) + r(fi, fj + 1) + r(fi, fj - 1) + r(fi - 1, fj);
                const double value = (2.0 * edges + 4.0 * r(fi, fj) + r(fi + 1, fj + 1) + r(fi + 1, fj - 1) +
                                      r(fi - 1, fj + 1) + r(fi - 1, fj - 1)) *
                                     0.0625;
                coarse[ci][cj] = static_cast<float>(value);
            }
        }
    });
}

void prolongateAdd(int32_t coarseLevel) {
    if (!hasLevel(coarseLevel) || !hasLevel(coarseLevel - 1)) return;
    const Grid& c = solutionPyramid[coarseLevel];
    Grid& u = solutionPyramid[coarseLevel - 1];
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

// The sweeps of consecutive visits of one level run as one: each run of the
// pipelined relaxation fills and drains its wavefront once, so two visits in
// a row (the end of an ascent and the descent of the V-cycle that follows it,
// or the end of a V-cycle and the next pass's first smoothing) cost one fill
// instead of two. The sweeps are the same in the same order either way.
struct Smoothing {
    int32_t sweeps;       // per visit
    int64_t pending = 0;  // sweeps owed to currentLevel, not yet run
};

void relaxCurrentLevel(int32_t sweeps) {
    if (sweeps <= 0 || !hasLevel(currentLevel)) return;
    const int32_t side = solutionPyramid[currentLevel].side();
    if (solverSchedule == SolverSchedule::parallel && side >= minimumPipelinedSide) {
        relaxSweepsPipelined(solutionPyramid[currentLevel], rhsPyramid[currentLevel], sweeps, ThreadPool::current());
        return;
    }
    for (int32_t k = 0; k < sweeps; ++k) relaxSweep(currentLevel);
}

// Runs the sweeps owed to currentLevel, before anything else reads it.
void settle(Smoothing& smoothing) {
    while (smoothing.pending > 0) {
        const int32_t run = static_cast<int32_t>(std::min<int64_t>(smoothing.pending, INT32_MAX));
        relaxCurrentLevel(run);
        smoothing.pending -= run;
    }
}

void visit(Smoothing& smoothing) {
    trace(MultigridStep::smooth, currentLevel, currentLevel);
    if (smoothing.sweeps > 0 && hasLevel(currentLevel)) smoothing.pending += smoothing.sweeps;
}

bool descendOwing(Smoothing& smoothing) {
    visit(smoothing);
    settle(smoothing);
    {
        // The residual lives only until it has been restricted.
        const Grid residual = computeResidual(currentLevel);
        if (residual.side() == 0) return false;
        restrictResidual(residual, currentLevel);
    }
    trace(MultigridStep::restrict, currentLevel, currentLevel + 1);
    ++currentLevel;
    return true;
}

// Leaves the new level's smoothing owed.
void ascendOwing(Smoothing& smoothing) {
    if (currentLevel <= 0) return;
    settle(smoothing);
    prolongateAdd(currentLevel);
    trace(MultigridStep::prolongate, currentLevel, currentLevel - 1);
    --currentLevel;
    visit(smoothing);
}

bool vCycleOwing(Smoothing& smoothing) {
    const int32_t startLevel = currentLevel;
    while (currentLevel < coarsestLevel) {
        if (!descendOwing(smoothing)) return false;
    }
    while (currentLevel > startLevel) ascendOwing(smoothing);
    return true;
}

}  // namespace

void smooth(int32_t sweeps) {
    Smoothing smoothing{sweeps};
    visit(smoothing);
    settle(smoothing);
}

bool descend(int32_t sweeps) {
    Smoothing smoothing{sweeps};
    return descendOwing(smoothing);
}

void ascend(int32_t sweeps) {
    Smoothing smoothing{sweeps};
    ascendOwing(smoothing);
    settle(smoothing);
}

bool vCycle(int32_t sweeps) {
    Smoothing smoothing{sweeps};
    const bool completed = vCycleOwing(smoothing);
    settle(smoothing);
    return completed;
}

bool solvePoisson(int32_t sweeps) {
    Smoothing smoothing{sweeps};
    currentLevel = 0;
    while (currentLevel < coarsestLevel) {
        if (!descendOwing(smoothing)) {
            currentLevel = 0;
            return false;
        }
    }
    // With a single level, which is then also the 3 x 3 one, nothing is relaxed.
    // Each pass ends one level finer than it began.
    while (currentLevel > 0) {
        visit(smoothing);
        ascendOwing(smoothing);
        if (!vCycleOwing(smoothing)) {
            currentLevel = 0;
            return false;
        }
    }
    settle(smoothing);
    return true;
}

void shiftMinimumToZero() {
    if (solutionPyramid.empty()) return;
    Grid& u = solutionPyramid[0];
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

void extractSolution(int32_t width, int32_t height, float* output) {
    const Grid* grid = nullptr;
    if (currentLevel >= 0 && static_cast<std::size_t>(currentLevel) < solutionPyramid.size()) {
        grid = &solutionPyramid[currentLevel];
    }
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
