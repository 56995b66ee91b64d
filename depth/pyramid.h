#pragma once

#include <cstdint>
#include <vector>

#include "depth/grid.h"
#include "depth/solver_schedule.h"

// Level 0 is the finest; each further level has half as many intervals per side.
using GridPyramid = std::vector<Grid>;

// The solver's grids: the solution U and the right-hand side F of every
// level, both pyramids always of the same shapes. Whoever solves owns one and
// hands it to every step of the solve; nothing else keeps solver state.
// Kept for the next image, it reuses the memory of levels of the same sides.
// Images solved side by side each need their own.
struct PoissonSolver {
    GridPyramid solutionPyramid;  // U of every level
    GridPyramid rhsPyramid;       // F of every level
    SolverOptions options;

    // Index of the 3 x 3 level; -1 while there is no level.
    int32_t coarsestLevel() const { return static_cast<int32_t>(solutionPyramid.size()) - 1; }
};

// Whether the solver has the level, with a U and an F of one side of at least 2.
bool hasLevel(const PoissonSolver& solver, int32_t level);

// Lets go of both pyramids' memory, leaving no level.
void releasePyramids(PoissonSolver& solver);

// Rebuilds both pyramids, all zero, for an image side n = 2^L: L levels of
// sides n + 1, n/2 + 1, ..., 3. A side of 1 gives no level at all. Returns
// false, changing nothing, when n is not a power of two; returns false with
// both pyramids empty when the memory cannot be had.
bool buildPyramids(PoissonSolver& solver, int32_t n);

// Rebuilds the pyramids for the image and writes level 0 of rhsPyramid with
// the divergence of the slope field (gx along a row, gy across the rows; both
// width * height values in pixel order). Returns false, changing nothing, when
// the image is not square with a power-of-two side, and false when the memory
// cannot be had.
bool buildRightHandSide(PoissonSolver& solver, const float* gx, const float* gy, int32_t width, int32_t height);

// The slopes of one pixel row, made when the divergence needs them:
// slopeRow(row, gx, gy, first) writes the width slopes of that row along the
// row into gx and across the rows into gy. Every row is asked for at least
// once, and exactly once with first set, so that whatever else the caller
// takes from a row (the flat marks) is done once. Calls for different rows
// may come from several threads at once.
// It borrows the callable it is made from, which must outlive it; unlike a
// std::function it never allocates, so making one cannot fail.
class SlopeRowSource {
public:
    template <class Callable>
    SlopeRowSource(const Callable& callable)  // NOLINT: made from a lambda in place
        : callable_(&callable), call_([](const void* made, int32_t row, float* gx, float* gy, bool first) {
              (*static_cast<const Callable*>(made))(row, gx, gy, first);
          }) {}
    void operator()(int32_t row, float* gx, float* gy, bool first) const { call_(callable_, row, gx, gy, first); }

private:
    const void* callable_;
    void (*call_)(const void* made, int32_t row, float* gx, float* gy, bool first);
};

// As above, with the slopes made a few rows at a time instead of read from
// whole-image arrays: the same values, without the memory of two slope fields.
bool buildRightHandSide(PoissonSolver& solver, const SlopeRowSource& slopeRow, int32_t width, int32_t height);
