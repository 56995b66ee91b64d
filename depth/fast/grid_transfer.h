#pragma once

#include <cstdint>

#include "depth/grid.h"

// The rows of the steps between levels, for the parallel schedule: each
// equals its plain counterpart in depth/plain_schedule.h bit for bit (the
// same operations in double, in the same order, rounded to float once), but
// takes the row pointers once and goes through the inner columns without
// tests, so that the compiler keeps them in registers and vector lanes.

// Row i of F - A U on a level of side n and spacing h (residualRow).
void residualRowFast(const Grid& u, const Grid& f, int32_t i, double h, float* out);
// Coarse row of the full weighting of three residual rows (restrictRow).
void restrictRowFast(const float* below, const float* here, const float* above, int32_t fineSide, float* out,
                     int32_t coarseSide);
// Fine row i of U plus the interpolated coarse solution (prolongateRow).
void prolongateRowFast(const Grid& coarse, int32_t i, float* row, int32_t n);
