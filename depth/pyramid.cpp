#include "depth/pyramid.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

#include "depth/solver_schedule.h"
#include "image/image.h"
#include "support/allocation.h"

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
        if (solutionPyramid[l].side() != side || rhsPyramid[l].side() != side) return false;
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

}  // namespace

void releasePyramids(PoissonSolver& solver) {
    solver.solutionPyramid.clear();
    solver.solutionPyramid.shrink_to_fit();
    solver.rhsPyramid.clear();
    solver.rhsPyramid.shrink_to_fit();
}

bool hasLevel(const PoissonSolver& solver, int32_t level) {
    if (level < 0 || static_cast<std::size_t>(level) >= solver.solutionPyramid.size() ||
        static_cast<std::size_t>(level) >= solver.rhsPyramid.size()) {
        return false;
    }
    const int32_t side = solver.solutionPyramid[level].side();
    return side >= 2 && solver.rhsPyramid[level].side() == side;
}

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
    releasePyramids(solver);

    for (int32_t k = levels; k >= 1; --k) {
        const int32_t side = (int32_t{1} << k) + 1;
        if (!appendZeroGrid(solver.solutionPyramid, side) || !appendZeroGrid(solver.rhsPyramid, side)) {
            releasePyramids(solver);
            return false;
        }
    }
    return true;
}

namespace {

// Row i of F (0 <= i <= n for an image side n), the net flux out of each node:
// the average slope across each face to an existing neighbour, summed in
// double and stored once. The slope field is extended by one row and one
// column, the last pixel row and column repeated, so that the far border has
// a face of its own: along is the row min(i, n - 1) of the slopes along the
// rows; here, below and above are the rows min(i, n - 1), i - 1 and
// min(i + 1, n - 1) of the slopes across them, below null for i = 0 and above
// null for i = n.
void divergenceRow(float* out, std::size_t n, const float* along, const float* below, const float* here,
                   const float* above) {
    const std::size_t last = n - 1;
    for (std::size_t j = 0; j <= n; ++j) {
        const std::size_t column = std::min(j, last);
        double sum = 0.0;
        if (below) sum += -0.5 * (static_cast<double>(below[column]) + static_cast<double>(here[column]));
        if (above) sum += 0.5 * (static_cast<double>(above[column]) + static_cast<double>(here[column]));
        if (j > 0) sum += -0.5 * (static_cast<double>(along[j - 1]) + static_cast<double>(along[column]));
        if (j < n)
            sum += 0.5 * (static_cast<double>(along[std::min(j + 1, last)]) + static_cast<double>(along[column]));
        out[j] = static_cast<float>(sum);
    }
}

}  // namespace

bool buildRightHandSide(PoissonSolver& solver, const float* gx, const float* gy, int32_t width, int32_t height) {
    const std::size_t rowPixels = static_cast<std::size_t>(width > 0 ? width : 0);
    return buildRightHandSide(
        solver,
        [&](int32_t row, float* rowGx, float* rowGy, bool) {
            const std::size_t start = static_cast<std::size_t>(row) * rowPixels;
            std::copy(gx + start, gx + start + rowPixels, rowGx);
            std::copy(gy + start, gy + start + rowPixels, rowGy);
        },
        width, height);
}

bool buildRightHandSide(PoissonSolver& solver, const SlopeRowSource& slopeRow, int32_t width, int32_t height) {
    if (!isPowerOfTwo(width) || height != width) return false;
    if (!buildPyramids(solver, width)) return false;
    if (solver.rhsPyramid.empty()) {
        // A 1 x 1 image has no grid and nothing to solve; its row is still made once.
        float gx = 0.0f;
        float gy = 0.0f;
        slopeRow(0, &gx, &gy, true);
        return true;
    }

    const std::size_t n = static_cast<std::size_t>(width);
    const int64_t lastRow = width - 1;
    Grid& f = solver.rhsPyramid[0];
    std::atomic<bool> outOfMemory{false};
    // Each piece of F's rows keeps the last three pixel rows it made, which is
    // all a row of F reads. A piece owns (asks first for) the pixel rows of
    // its own F rows, and makes the row before and the row after it again.
    forEachRange(lastRow + 2, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        std::unique_ptr<float[]> rows = allocateArray<float>(6 * n);
        if (!rows) {
            outOfMemory = true;
            return;
        }
        const auto gxOf = [&](int64_t row) { return rows.get() + static_cast<std::size_t>(row % 3) * n; };
        const auto gyOf = [&](int64_t row) { return rows.get() + (3 + static_cast<std::size_t>(row % 3)) * n; };
        int64_t next = std::max<int64_t>(firstRow - 1, 0);  // the first pixel row not yet made
        for (int64_t i = firstRow; i < endRow; ++i) {
            for (; next <= std::min(i + 1, lastRow); ++next) {
                slopeRow(static_cast<int32_t>(next), gxOf(next), gyOf(next), next >= firstRow && next < endRow);
            }
            const int64_t row = std::min(i, lastRow);
            divergenceRow(f[static_cast<std::size_t>(i)].data(), n, gxOf(row), i > 0 ? gyOf(i - 1) : nullptr, gyOf(row),
                          i <= lastRow ? gyOf(std::min(i + 1, lastRow)) : nullptr);
        }
    });
    return !outOfMemory;
}
