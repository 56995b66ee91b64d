#include "depth/pyramid.h"

#include <algorithm>
#include <new>

#include "depth/solver_schedule.h"
#include "image/image.h"
#include "support/allocation.h"

GridPyramid solutionPyramid;
GridPyramid rhsPyramid;
int32_t currentLevel = 0;
int32_t coarsestLevel = -1;

bool makeZeroGrid(int32_t side, Grid& grid) {
    grid.rows.clear();
    if (side < 0) return false;
    try {
        grid.rows.assign(static_cast<std::size_t>(side), std::vector<float>(static_cast<std::size_t>(side), 0.0f));
    } catch (const std::bad_alloc&) {
        grid.rows.clear();
        grid.rows.shrink_to_fit();
        return false;
    }
    return true;
}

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

void releaseLevels() {
    solutionPyramid.clear();
    solutionPyramid.shrink_to_fit();
    rhsPyramid.clear();
    rhsPyramid.shrink_to_fit();
}

}  // namespace

bool buildPyramids(int32_t n) {
    if (!isPowerOfTwo(n)) return false;

    // The previous image's levels go first, so that they never share memory
    // with the new ones.
    releaseLevels();

    int32_t levels = 0;
    for (int32_t rest = n; rest > 1; rest /= 2) ++levels;

    for (int32_t k = levels; k >= 1; --k) {
        const int32_t side = (int32_t{1} << k) + 1;
        if (!appendZeroGrid(solutionPyramid, side) || !appendZeroGrid(rhsPyramid, side)) {
            releaseLevels();
            coarsestLevel = -1;
            return false;
        }
    }
    coarsestLevel = levels - 1;
    return true;
}

bool buildRightHandSide(const float* gx, const float* gy, int32_t width, int32_t height) {
    if (!isPowerOfTwo(width) || height != width) return false;
    if (!buildPyramids(width)) return false;
    if (rhsPyramid.empty()) return true;  // a 1 x 1 image has no grid and nothing to solve

    // The slope field extended by one row and one column: the last pixel row
    // and column repeated, so that the far border has a face of its own.
    const std::size_t fieldWidth = static_cast<std::size_t>(width) + 1;
    const std::size_t fieldHeight = static_cast<std::size_t>(height) + 1;
    std::unique_ptr<float[]> p = allocateArray<float>(fieldWidth * fieldHeight);
    std::unique_ptr<float[]> q = allocateArray<float>(fieldWidth * fieldHeight);
    if (!p || !q) return false;
    forEachRange(static_cast<int64_t>(fieldHeight), rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (std::size_t i = static_cast<std::size_t>(firstRow); i < static_cast<std::size_t>(endRow); ++i) {
            const std::size_t row = std::min(i, static_cast<std::size_t>(height) - 1);
            for (std::size_t j = 0; j < fieldWidth; ++j) {
                const std::size_t column = std::min(j, static_cast<std::size_t>(width) - 1);
                p[i * fieldWidth + j] = gx[row * static_cast<std::size_t>(width) + column];
                q[i * fieldWidth + j] = gy[row * static_cast<std::size_t>(width) + column];
            }
        }
    });
    auto P = [&](std::size_t i, std::size_t j) { return static_cast<double>(p[i * fieldWidth + j]); };
    auto Q = [&](std::size_t i, std::size_t j) { return static_cast<double>(q[i * fieldWidth + j]); };

    // F is the net flux out of each node: the average slope across each face
    // to an existing neighbour, summed in double and stored once.
    Grid& f = rhsPyramid[0];
    const std::size_t lastRow = static_cast<std::size_t>(height);
    const std::size_t lastColumn = static_cast<std::size_t>(width);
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
