#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

// One row of a Grid, seen in place: its values belong to the grid.
template <typename Value>
class GridRowOf {
public:
    GridRowOf(Value* values, std::size_t size) : values_(values), size_(size) {}
    // A row of writable values seen as read-only.
    template <typename Other>
    GridRowOf(const GridRowOf<Other>& other)  // NOLINT: as a pointer converts
        : values_(other.data()), size_(other.size()) {}
    Value* data() const { return values_; }
    std::size_t size() const { return size_; }
    Value* begin() const { return values_; }
    Value* end() const { return values_ + size_; }
    Value& operator[](std::size_t column) const { return values_[column]; }

private:
    Value* values_;
    std::size_t size_;
};
using GridRow = GridRowOf<float>;
using ConstGridRow = GridRowOf<const float>;

// A square grid of single-precision values addressed [row][column]. The rows
// lie one after another in one block: one allocation a grid rather than one a
// row, whose pages every thread can touch at once. Copying a Grid copies
// every value (and, like copying any container, throws std::bad_alloc when
// the memory cannot be had).
class Grid {
public:
    Grid() = default;
    Grid(const Grid& other);
    Grid& operator=(const Grid& other);
    // A grid moved from is empty, as a moved-from container is.
    Grid(Grid&& other) noexcept : values_(std::move(other.values_)), side_(std::exchange(other.side_, 0)) {}
    Grid& operator=(Grid&& other) noexcept {
        values_ = std::move(other.values_);
        side_ = std::exchange(other.side_, 0);
        return *this;
    }

    int32_t side() const { return side_; }
    // Every value, row after row.
    GridRow values() { return GridRow(values_.get(), rowLength() * rowLength()); }
    ConstGridRow values() const { return ConstGridRow(values_.get(), rowLength() * rowLength()); }
    GridRow operator[](std::size_t row) { return GridRow(values_.get() + row * rowLength(), rowLength()); }
    ConstGridRow operator[](std::size_t row) const {
        return ConstGridRow(values_.get() + row * rowLength(), rowLength());
    }

private:
    friend bool makeZeroGrid(int32_t side, Grid& grid);
    std::size_t rowLength() const { return static_cast<std::size_t>(side_); }

    std::unique_ptr<float[]> values_;  // side * side values, or null while side is 0
    int32_t side_ = 0;
};

// Makes grid a side x side grid of zeros. Returns false, with grid empty, when
// the memory cannot be had.
bool makeZeroGrid(int32_t side, Grid& grid);
