#pragma once

#include <cstdint>

#include "depth/grid.h"
#include "depth/pyramid.h"

// The solver's steps as they are defined, each on its own and on the calling
// thread: the plain schedule, which the parallel one (depth/multigrid.h)
// equals bit for bit, and the whole-level operations that the parallel
// schedule fuses. Every value is evaluated in double and rounded to float
// when it is stored. An index without a level does nothing.

// One in-place over-relaxation sweep of U against F on level.
void relaxSweep(PoissonSolver& solver, int32_t level);
// F - A U of level as a new grid; empty when it cannot be allocated.
Grid computeResidual(const PoissonSolver& solver, int32_t level);
// The residual of level into F of level + 1, by full weighting.
void restrictResidual(PoissonSolver& solver, const Grid& residual, int32_t level);
// The interpolated U of coarseLevel added to U of coarseLevel - 1.
void prolongateAddStepByStep(PoissonSolver& solver, int32_t coarseLevel);

// Steps on the current level, each visit of a level with `sweeps` sweeps:
// smooth relaxes it (not at all when sweeps <= 0); descend smooths it,
// restricts its residual into the next coarser level and moves there; ascend
// adds its interpolated solution into the next finer level, moves there and
// smooths that; vCycle descends to the coarsest level and ascends back to
// where it began. Those that return bool fail only when the residual cannot
// be allocated.
void smooth(PoissonSolver& solver, int32_t level, int32_t sweeps);
bool descend(PoissonSolver& solver, int32_t& level, int32_t sweeps);
void ascend(PoissonSolver& solver, int32_t& level, int32_t sweeps);
bool vCycle(PoissonSolver& solver, int32_t& level, int32_t sweeps);
// The whole schedule from level 0 and back, one step after another.
bool solvePoissonStepByStep(PoissonSolver& solver, int32_t sweeps);

// Copies the pixel part of U on level 0 into output (width * height values in
// pixel order); zeros where there is no grid node for a pixel. The program
// reads the solution straight into its depth bytes instead.
void extractSolution(const PoissonSolver& solver, int32_t width, int32_t height, float* output);

// The rows both schedules make: row i of F - A U on a level of side n and
// spacing h; coarse row ci of the full weighting of a residual of side
// fineSide, from its rows 2 ci - 1 (below), 2 ci and 2 ci + 1 (above), below
// and above null where they lie beyond the border, whose nodes count as 0.
void residualRow(const Grid& u, const Grid& f, int32_t i, double h, float* out);
// The same for the columns [firstColumn, endColumn) of row i only.
void residualColumns(const Grid& u, const Grid& f, int32_t i, double h, int32_t firstColumn, int32_t endColumn,
                     float* out);
void restrictRow(const float* below, const float* here, const float* above, int32_t fineSide, float* out,
                 int32_t coarseSide);
// The columns [firstColumn, endColumn) of fine row i plus the bilinear
// interpolation of the coarse solution c, whose side is (fine side + 1) / 2.
void prolongateColumns(const Grid& c, int32_t i, float* fine, int32_t firstColumn, int32_t endColumn);
