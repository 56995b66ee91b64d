#include "depth/grid.h"

#include <new>

#include "depth/solver_schedule.h"

namespace {

// Rows per thread below which splitting the work costs more than it saves.
constexpr int64_t rowsPerThread = 32;

void releaseRows(Grid& grid) {
    grid.rows.clear();
    grid.rows.shrink_to_fit();
}

}  // namespace

bool makeZeroGrid(int32_t side, Grid& grid) {
    releaseRows(grid);
    if (side < 0) return false;
    // The rows are allocated here, on the calling thread, and zeroed side by
    // side: zeroing first touches their pages, which is most of the cost.
    try {
        grid.rows.resize(static_cast<std::size_t>(side));
        for (std::vector<float>& row : grid.rows) row.reserve(static_cast<std::size_t>(side));
    } catch (const std::bad_alloc&) {
        releaseRows(grid);
        return false;
    }
    forEachRange(side, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (int64_t i = firstRow; i < endRow; ++i)
            grid.rows[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(side));
    });
    return true;
}
