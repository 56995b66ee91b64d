#pragma once

#include "depth/grid.h"

// One in-place over-relaxation sweep of u against f (two grids of one side),
// in Gauss-Seidel order: the reference that the fast relaxation of
// depth/fast/ must equal bit for bit.
void relaxGridSweep(Grid& u, const Grid& f);
