#pragma once

#include <cstdint>

#include "depth/pyramid.h"

// Multigrid solution of -Laplace(U) = F on the pyramids of a PoissonSolver
// (depth/pyramid.h), one fixed schedule per image. Every value is evaluated
// in double and rounded to float when it is stored, so that the result is the
// same bit for bit on every build. Each operation names the level it acts on.

// Operations on given levels. An index without a level does nothing.
void relaxSweep(PoissonSolver& solver, int32_t level);  // one in-place over-relaxation sweep of U against F
// F - A U as a new grid; empty when it cannot be allocated.
Grid computeResidual(const PoissonSolver& solver, int32_t level);
// The residual of level into F of level + 1.
void restrictResidual(PoissonSolver& solver, const Grid& residual, int32_t level);
// The two in one, as the cycle takes them: the same F of level + 1, with only
// a few residual rows at a time instead of the whole level. False when level
// has no grid or those rows cannot be allocated.
bool restrictResidualOf(PoissonSolver& solver, int32_t level);
// Adds the interpolated U of coarseLevel to U of coarseLevel - 1.
void prolongateAdd(PoissonSolver& solver, int32_t coarseLevel);

// Steps of the cycle; sweeps is the number of relaxSweep calls per visit of a
// level. Those that return bool fail only when the residual's rows cannot be
// allocated.
void smooth(PoissonSolver& solver, int32_t level, int32_t sweeps);
bool descend(PoissonSolver& solver, int32_t level, int32_t sweeps);  // smooth level, restrict into level + 1
void ascend(PoissonSolver& solver, int32_t level, int32_t sweeps);   // prolongate into level - 1, smooth it
bool vCycle(PoissonSolver& solver, int32_t level, int32_t sweeps);   // down to the coarsest and back to level
// The full schedule from level 0 and back.
bool solvePoisson(PoissonSolver& solver, int32_t sweeps);

// Subtracts the smallest value of level 0 (the extra row and column included) from all of it.
void shiftMinimumToZero(PoissonSolver& solver);
// Copies the pixel part of U on level 0 into output (width * height values in
// pixel order); zeros where there is no grid node for a pixel.
void extractSolution(const PoissonSolver& solver, int32_t width, int32_t height, float* output);
