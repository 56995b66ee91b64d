#include "depth/pyramid.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "depth/solver_schedule.h"
#include "image/image.h"

namespace {

// Rows per thread below which splitting the work costs more than it saves.
constexpr int64_t rowsPerThread = 32;

bool appendZeroGrid(GridPyramid& pyramid, int32_t side) {
    try {
        pyramid.emplace_back();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return makeZeroGrid(side, pyramid.back());
}

// Whether both pyramids already have the levels of an image side 2^levels.
bool hasShapeFor(const PoissonSolver& solver, int32_t levels) {
    const GridPyramid& solutionPyramid = solver.solutionPyramid;
    const GridPyramid& rhsPyramid = solver.rhsPyramid;
    if (solutionPyramid.size() != static_cast<std::size_t>(levels) || rhsPyramid.size() != solutionPyramid.size()) {
        return false;
    }
    for (int32_t l = 0; l < levels; ++l) {
        const int32_t side = (int32_t{1} << (levels - l)) + 1;
        for (const Grid* grid : {&solutionPyramid[l], &rhsPyramid[l]}) {
            if (grid->side() != side) return false;
            for (const std::vector<float>& row : grid->rows)
                if (row.size() != static_cast<std::size_t>(side)) return false;
        }
    }
    return true;
}

void zeroLevels(PoissonSolver& solver) {
    for (GridPyramid* pyramid : {&solver.solutionPyramid, &solver.rhsPyramid}) {
        for (Grid& grid : *pyramid) {
            forEachRange(grid.side(), rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
                for (int64_t i = firstRow; i < endRow; ++i) std::fill(grid[i].begin(), grid[i].end(), 0.0f);
            });
        }
    }
}

void releaseLevels(PoissonSolver& solver) {
    solver.solutionPyramid.clear();
    solver.solutionPyramid.shrink_to_fit();
    solver.rhsPyramid.clear();
    solver.rhsPyramid.shrink_to_fit();
}

}  // namespace

bool buildPyramids(PoissonSolver& solver, int32_t n) {
    if (!isPowerOfTwo(n)) return false;

    int32_t levels = 0;
    for (int32_t rest = n; rest > 1; rest /= 2) ++levels;

    // Levels of the sides the image needs are zeroed where they are, without
    // fresh pages. Others go first, so that they never share memory with the
    // new ones.
    if (hasShapeFor(solver, levels)) {
        zeroLevels(solver);
        return true;
    }
    releaseLevels(solver);

    for (int32_t k = levels; k >= 1; --k) {
        const int32_t side = (int32_t{1} << k) + 1;
        if (!appendZeroGrid(solver.solutionPyramid, side) || !appendZeroGrid(solver.rhsPyramid, side)) {
            releaseLevels(solver);
            return false;
        }
    }
    return true;
}

bool buildRightHandSide(PoissonSolver& solver, const float* gx, const float* gy, int32_t width, int32_t height) {
    if (!isPowerOfTwo(width) || height != width) return false;
    if (!buildPyramids(solver, width)) return false;
    if (solver.rhsPyramid.empty()) return true;  // a 1 x 1 image has no grid and nothing to solve

    // The slope field extended by one row and one column: the last pixel row
    // and column repeated, so that the far border has a face of its own.
    const std::size_t lastRow = static_cast<std::size_t>(height);
    const std::size_t lastColumn = static_cast<std::size_t>(width);
    const auto at = [&](std::size_t i, std::size_t j) {
        return std::min(i, lastRow - 1) * static_cast<std::size_t>(width) + std::min(j, lastColumn - 1);
    };
    auto P = [&](std::size_t i, std::size_t j) { return static_cast<double>(gx[at(i, j)]); };
    auto Q = [&](std::size_t i, std::size_t j) { return static_cast<double>(gy[at(i, j)]); };

    // F is the net flux out of each node: the average slope across each face
    // to an existing neighbour, summed in double and stored once.
    Grid& f = solver.rhsPyramid[0];
    forEachRange(static_cast<int64_t>(lastRow) + 1, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (std::size_t i = static_cast<std::size_t>(firstRow); i < static_cast<std::size_t>(endRow); ++i) {
            for (std::size_t j = 0; j <= lastColumn; ++j) {
                double sum = 0.0;
                if (i > 0) sum += -0.5 * (Q(i - 1, j) + Q(i, j));
                if (i < lastRow) sum += 0.5 * (Q(i + 1, j) + Q(i, j));
                if (j > 0) sum += -0.5 * (P(i, j - 1) + P(i, j));
                if (j < lastColumn) sum += 0.5 * (P(i, j + 1) + P(i, j));
                f[i][j] = static_cast<float>(sum);
            }
        }
    });
    return true;
}
