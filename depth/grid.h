#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A square grid of single-precision values addressed [row][column], each row
// its own array. Copying a Grid copies every value.
struct Grid {
    std::vector<std::vector<float>> rows;

    int32_t side() const { return static_cast<int32_t>(rows.size()); }
    std::vector<float>& operator[](std::size_t row) { return rows[row]; }
    const std::vector<float>& operator[](std::size_t row) const { return rows[row]; }
};

// Makes grid a side x side grid of zeros. Returns false, with grid empty, when
// the memory cannot be had.
bool makeZeroGrid(int32_t side, Grid& grid);
