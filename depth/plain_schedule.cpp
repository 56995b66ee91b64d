/*
 * Runs a multigrid Poisson solve one whole-grid step at a time. The solve first descends to the
 * coarsest level, each descent smoothing, taking the residual and restricting it into the next
 * level's right-hand side. It then climbs one level at a time, following each ascent with a
 * V-cycle down to the coarsest level and back. The steps share the solver's two pyramids and a
 * level passed by reference, which descend raises and ascend lowers. The row functions do the
 * arithmetic on single rows, and the grid steps loop over them.
 */
#include "depth/plain_schedule.h"

#include <cstddef>

#include "depth/multigrid.h"
#include "depth/plain_relaxation.h"

namespace {

// Grid spacing of a level: an exact power of two for the sides 2^k + 1.
double spacingOf(int32_t side) { return 1.0 / static_cast<double>(side - 1); }

}  // namespace

void residualRow(const Grid& u, const Grid& f, int32_t row, double h, float* out) {
    residualColumns(u, f, row, h, 0, u.side(), out);
}

// Computes f - (count * u - sum) / h^2, where count is the number of neighbours inside the grid: 4
// within, 3 on an edge, 2 in a corner. A missing neighbour thus adds nothing, and a constant u
// leaves the residual equal to f even at the border. out is indexed by the grid column, so it must
// point at the start of the row, not at firstColumn.
void residualColumns(const Grid& u, const Grid& f, int32_t row, double h, int32_t firstColumn, int32_t endColumn,
                     float* out) {
    const std::size_t n = static_cast<std::size_t>(u.side());
    const std::size_t i = static_cast<std::size_t>(row);
    for (std::size_t j = static_cast<std::size_t>(firstColumn); j < static_cast<std::size_t>(endColumn); ++j) {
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
        // The sum stays in double until this one narrowing. In a corner with u = 1, neighbours 2
        // and 3 and h = 0.5, the result is f - (2 - 5) / 0.25 = f + 12.
        out[j] =
            static_cast<float>(static_cast<double>(f[i][j]) - (count * static_cast<double>(u[i][j]) - sum) / (h * h));
    }
}

void prolongateColumns(const Grid& c, int32_t row, float* fine, int32_t firstColumn, int32_t endColumn) {
    // Bilinear interpolation; an odd index lies between coarse nodes ci and ci + 1.
    const std::size_t i = static_cast<std::size_t>(row);
    // Fine row 3, column 4 takes the mean of c[1][2] and c[2][2]. The node at ci + 1 is read only
    // for an odd index, so the last fine row and column, which are even, do not reach past the
    // coarse grid.
    const std::size_t ci = i / 2;
    for (std::size_t j = static_cast<std::size_t>(firstColumn); j < static_cast<std::size_t>(endColumn); ++j) {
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
        // Added to what the row already holds, so each column must be visited just once per
        // prolongation.
        fine[j] = static_cast<float>(value + fine[j]);
    }
}

// Weights the nine fine nodes around each coarse one by 4 (centre), 2 (edges) and 1 (corners),
// over 16. The weights are not rescaled at the border: a residual of 1 everywhere gives 1 inside,
// 12/16 on an edge and 9/16 in a corner.
void restrictRow(const float* below, const float* here, const float* above, int32_t fineSide, float* out,
                 int32_t coarseSide) {
    // A null row or a column off the grid reads as zero, which lets the border nodes share the
    // formula.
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

void relaxSweep(PoissonSolver& solver, int32_t level) {
    if (!hasLevel(solver, level)) return;
    relaxGridSweep(solver.solutionPyramid[level], solver.rhsPyramid[level]);
}

// An empty grid stands for failure, and descend tests for it by its side of 0.
Grid computeResidual(const PoissonSolver& solver, int32_t level) {
    Grid residual;
    if (!hasLevel(solver, level)) return residual;
    const Grid& u = solver.solutionPyramid[level];
    if (!makeZeroGrid(u.side(), residual)) return residual;
    const double h = spacingOf(u.side());
    for (int32_t i = 0; i < u.side(); ++i) residualRow(u, solver.rhsPyramid[level], i, h, residual[i].data());
    return residual;
}

// Overwrites the coarser level's right-hand side, coarse node (ci, cj) lying on fine node (2ci,
// 2cj). Sides must pair as 9 and 5 do; otherwise nothing is written.
void restrictResidual(PoissonSolver& solver, const Grid& residual, int32_t level) {
    if (!hasLevel(solver, level) || !hasLevel(solver, level + 1)) return;
    const int32_t fineSide = residual.side();
    if (fineSide != solver.solutionPyramid[level].side()) return;
    Grid& coarse = solver.rhsPyramid[level + 1];
    const int32_t coarseSide = coarse.side();
    if (coarseSide != (fineSide + 1) / 2) return;
    for (int32_t ci = 0; ci < coarseSide; ++ci) {
        const int32_t fi = 2 * ci;
        restrictRow(fi > 0 ? residual[fi - 1].data() : nullptr, residual[fi].data(),
                    fi + 1 < fineSide ? residual[fi + 1].data() : nullptr, fineSide, coarse[ci].data(), coarseSide);
    }
}

void smooth(PoissonSolver& solver, int32_t level, int32_t sweeps) {
    traceStep(solver.options, MultigridStep::smooth, level, level);
    for (int32_t k = 0; k < sweeps; ++k) relaxSweep(solver, level);
}

// The residual is taken after smoothing, since it must describe the solution that the coarser
// level is to correct. When it cannot be allocated, level stays where it was.
bool descend(PoissonSolver& solver, int32_t& level, int32_t sweeps) {
    smooth(solver, level, sweeps);
    if (hasLevel(solver, level + 1)) {
        const Grid residual = computeResidual(solver, level);
        if (residual.side() == 0) return false;
        restrictResidual(solver, residual, level);
    }
    traceStep(solver.options, MultigridStep::restrict, level, level + 1);
    ++level;
    return true;
}

// The correction is added before level moves, and the smoothing then runs on the finer grid that
// received it. At level 0 nothing happens.
void ascend(PoissonSolver& solver, int32_t& level, int32_t sweeps) {
    if (level <= 0) return;
    prolongateAddStepByStep(solver, level);
    traceStep(solver.options, MultigridStep::prolongate, level, level - 1);
    --level;
    smooth(solver, level, sweeps);
}

void prolongateAddStepByStep(PoissonSolver& solver, int32_t coarseLevel) {
    if (!hasLevel(solver, coarseLevel) || !hasLevel(solver, coarseLevel - 1)) return;
    const Grid& c = solver.solutionPyramid[coarseLevel];
    Grid& u = solver.solutionPyramid[coarseLevel - 1];
    // Each coarse interval splits in two, so 5 coarse nodes a side match 9 fine ones.
    if (c.side() * 2 - 1 != u.side()) return;
    for (int32_t i = 0; i < u.side(); ++i) prolongateColumns(c, i, u[i].data(), 0, u.side());
}

// On success level is back at its starting value; after a failure it stays at the level whose
// descent failed. Started on the coarsest level, neither loop runs.
bool vCycle(PoissonSolver& solver, int32_t& level, int32_t sweeps) {
    const int32_t startLevel = level;
    while (level < solver.coarsestLevel()) {
        if (!descend(solver, level, sweeps)) return false;
    }
    while (level > startLevel) ascend(solver, level, sweeps);
    return true;
}

// With levels 0 to 2, the path goes down 0, 1, 2, up to 1, through the cycle 1, 2, 1, up to 0 and
// through the cycle 0, 1, 2, 1, 0.
bool solvePoissonStepByStep(PoissonSolver& solver, int32_t sweeps) {
    int32_t level = 0;
    while (level < solver.coarsestLevel()) {
        if (!descend(solver, level, sweeps)) return false;
    }
    // With a single level, which is then also the 3 x 3 one, nothing is relaxed.
    // Each pass ends one level finer than it began.
    while (level > 0) {
        smooth(solver, level, sweeps);
        ascend(solver, level, sweeps);
        if (!vCycle(solver, level, sweeps)) return false;
    }
    return true;
}

// Copies level 0 row by row into a packed width x height array. Grid nodes beyond the image are
// left out, and pixels beyond the grid, or all of them when there is no level, become 0.
void extractSolution(const PoissonSolver& solver, int32_t width, int32_t height, float* output) {
    const Grid* grid = solver.solutionPyramid.empty() ? nullptr : &solver.solutionPyramid[0];
    const int32_t side = grid ? grid->side() : 0;
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            const float value = i < side && j < side ? (*grid)[i][j] : 0.0f;
            output[static_cast<std::size_t>(i) * static_cast<std::size_t>(width) + j] = value;
        }
    }
}
