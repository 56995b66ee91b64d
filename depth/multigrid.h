#pragma once

#include <cstdint>

#include "depth/pyramid.h"

// Multigrid solution of -Laplace(U) = F on the pyramids of depth/pyramid.h,
// one fixed schedule per image. Every value is evaluated in double and rounded
// to float when it is stored, so that the result is the same bit for bit on
// every build.

// Operations on given levels. An index without a level does nothing.
void relaxSweep(int32_t level);                              // one in-place over-relaxation sweep of U against F
void relaxGridSweep(Grid& u, const Grid& f);                 // the same on two grids of one side
Grid computeResidual(int32_t level);                         // F - A U as a new grid; empty when it cannot be allocated
void restrictResidual(const Grid& residual, int32_t level);  // residual of level into F of level + 1
void prolongateAdd(int32_t coarseLevel);  // adds interpolated U of coarseLevel to U of coarseLevel - 1

// Operations on currentLevel; sweeps is the number of relaxSweep calls per visit.
// Those that return bool fail only when a residual grid cannot be allocated.
void smooth(int32_t sweeps);
bool descend(int32_t sweeps);
void ascend(int32_t sweeps);
bool vCycle(int32_t sweeps);
// The full schedule from level 0 and back; currentLevel is 0 afterwards, also on failure.
bool solvePoisson(int32_t sweeps);

// Subtracts the smallest value of level 0 (the extra row and column included) from all of it.
void shiftMinimumToZero();
// Copies the pixel part of U on currentLevel into output (width * height values in
// pixel order); zeros where there is no grid node for a pixel.
void extractSolution(int32_t width, int32_t height, float* output);

// Observation of the schedule, for tests: when set, called at every visit of a
// level by smooth (from == to), every restriction (from the finer level) and
// every prolongation (from the coarser level).
enum class MultigridStep { smooth, restrict, prolongate };
using MultigridTrace = void (*)(MultigridStep step, int32_t fromLevel, int32_t toLevel);
extern MultigridTrace multigridTrace;
