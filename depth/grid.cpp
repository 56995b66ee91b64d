#include "depth/grid.h"

#include <algorithm>
#include <new>

#include "depth/solver_schedule.h"
#include "support/allocation.h"

namespace {

// Rows per thread below which splitting the work costs more than it saves.
constexpr int64_t rowsPerThread = 32;

}  // namespace

Grid::Grid(const Grid& other) : side_(other.side_) {
    const std::size_t count = rowLength() * rowLength();
    if (count == 0) return;
    values_.reset(new float[count]);
    std::copy(other.values_.get(), other.values_.get() + count, values_.get());
}

Grid& Grid::operator=(const Grid& other) {
    if (this != &other) *this = Grid(other);
    return *this;
}

bool makeZeroGrid(int32_t side, Grid& grid) {
    grid = Grid();
    if (side < 0) return false;
    const std::size_t length = static_cast<std::size_t>(side);
    if (length == 0) return true;
    std::unique_ptr<float[]> values = allocateArray<float>(length * length);
    if (!values) return false;
    // Zeroing first touches the block's pages, which is most of the cost: on
    // every thread at once, each its own rows.
    float* first = values.get();
    forEachRange(side, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        std::fill(first + static_cast<std::size_t>(firstRow) * length, first + static_cast<std::size_t>(endRow) * length,
                  0.0f);
    });
    grid.values_ = std::move(values);
    grid.side_ = side;
    return true;
}
