#pragma once

#include "depth/packed_field.h"

// Solves, in place, 4 U(i, j) - U(i - 1, j) - U(i + 1, j) - U(i, j - 1) -
// U(i, j + 1) = F(i, j) with the neighbours taken around the edges (the row
// after the last is the first, and so for columns): a direct solve by 2-D
// Fourier transform, whose eigenvalues are 4 - 2 cos(2 pi k / width) -
// 2 cos(2 pi l / height). The mean of F, which no periodic U can match, is
// dropped, and U comes out with mean zero. Rows and columns are transformed
// on the calling thread's pool, each on its own, so the result does not
// depend on the number of threads. False when working memory runs out.
bool solvePeriodicPoisson(PackedField& field);
