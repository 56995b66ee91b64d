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

// Level 0 is the finest; each further level has half as many intervals per side.
using GridPyramid = std::vector<Grid>;

// Makes grid a side x side grid of zeros. Returns false, with grid empty, when
// the memory cannot be had.
bool makeZeroGrid(int32_t side, Grid& grid);

// The solver's state. Both pyramids always have the same shapes. Each thread
// that solves has its own, so that images converted side by side solve apart;
// the threads of a pool that help one solve are handed the grids they work on.
struct SolverState {
    GridPyramid solutionPyramid;  // U of every level
    GridPyramid rhsPyramid;       // F of every level
    int32_t currentLevel = 0;     // level the multigrid operations act on; 0 outside a solve
    int32_t coarsestLevel = -1;   // index of the 3 x 3 level; -1 while there is no level
};
// The calling thread's state, made on first use.
SolverState& threadSolverState();
// Releases the calling thread's state; a thread that solved calls it before
// it ends. (Thread-local objects that free memory at thread exit are not
// safe with every C++ runtime we build with.)
void releaseThreadSolverState();

// The fields of the calling thread's state.
extern thread_local GridPyramid& solutionPyramid;
extern thread_local GridPyramid& rhsPyramid;
extern thread_local int32_t& currentLevel;
extern thread_local int32_t& coarsestLevel;

// Rebuilds both pyramids, all zero, for an image side n = 2^L: L levels of
// sides n + 1, n/2 + 1, ..., 3. A side of 1 gives no level at all. Returns
// false, changing nothing, when n is not a power of two; returns false with
// both pyramids empty when the memory cannot be had.
bool buildPyramids(int32_t n);

// Rebuilds the pyramids for the image and writes level 0 of rhsPyramid with
// the divergence of the slope field (gx along a row, gy across the rows; both
// width * height values in pixel order). Returns false, changing nothing, when
// the image is not square with a power-of-two side, and false when the memory
// cannot be had.
bool buildRightHandSide(const float* gx, const float* gy, int32_t width, int32_t height);
