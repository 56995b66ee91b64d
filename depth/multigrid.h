#pragma once

#include <cstdint>

#include "depth/pyramid.h"

// Multigrid solution of -Laplace(U) = F on the pyramids of a PoissonSolver
// (depth/pyramid.h), one fixed schedule per image, whose steps are defined
// one by one in depth/plain_schedule.h. Every value is evaluated in double
// and rounded to float when it is stored, so that the result is the same bit
// for bit on every build. Each operation names the level it acts on; an
// index without a level does nothing.

// The residual of level restricted into F of level + 1, with only a few
// residual rows at a time instead of the whole level. False when level has
// no grid or those rows cannot be allocated.
bool restrictResidualOf(PoissonSolver& solver, int32_t level);
// Adds the interpolated U of coarseLevel to U of coarseLevel - 1.
void prolongateAdd(PoissonSolver& solver, int32_t coarseLevel);
// sweeps sweeps over level, as the schedule in force relaxes it.
void relaxLevel(PoissonSolver& solver, int32_t level, int32_t sweeps);

// The full schedule from level 0 and back, each visit of a level with
// `sweeps` sweeps: under the plain schedule step by step, under the parallel
// one with the sweeps of consecutive visits of a level run as one. Fails only
// when the residual's rows cannot be allocated.
bool solvePoisson(PoissonSolver& solver, int32_t sweeps);

// Subtracts the smallest value of level 0 (the extra row and column included) from all of it.
void shiftMinimumToZero(PoissonSolver& solver);
