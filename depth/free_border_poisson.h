#pragma once

#include "depth/packed_field.h"

// Solves, in place, c U(i, j) - S(i, j) = F(i, j) on the field's grid alone,
// S being the sum of U at the node's neighbours inside the grid and c their
// number (4 inside, 3 on an edge, 2 at a corner, fewer on a grid one node
// wide): the normal equations of the least-squares surface with free
// borders. The two-dimensional cosine transform (DCT-II) of the field's own
// width and height diagonalises them, with eigenvalues 4 sin^2(pi k / 2 width)
// + 4 sin^2(pi l / 2 height), so the solve is direct, in double. The mean of
// F, which no U can match, is dropped, and U comes out with mean zero. Rows
// and columns are transformed on the calling thread's pool, each on its own
// and in fixed blocks, so the result does not depend on the number of
// threads. False when working memory runs out.
bool solveFreeBorderPoisson(PackedField& field);
