/*
 * Replaces each node in place by a weighted mix of its old value and the mean of its neighbours,
 * corrected by the right-hand side.
 */
#include "depth/plain_relaxation.h"

#include <cstddef>

#include "depth/relaxation_constants.h"

using relaxation::omega;
using relaxation::omegaMinusOne;
using relaxation::reciprocalOfCount;

void relaxGridSweep(Grid& u, const Grid& f) {
    const std::size_t n = static_cast<std::size_t>(u.side());
    // A side of 1 would make h divide by zero; from 2 up, each node has at least two neighbours.
    if (n < 2 || f.side() != u.side()) return;
    // Grid spacing: an exact power of two for the sides 2^k + 1.
    const double h = 1.0 / static_cast<double>(n - 1);

    // Gauss-Seidel order: each node sees the values already updated in this sweep.
    for (std::size_t i = 0; i < n; ++i) {
        // A missing neighbour is left out of both sum and count, so a corner averages two values.
        const float* up = i > 0 ? u[i - 1].data() : nullptr;
        const float* down = i + 1 < n ? u[i + 1].data() : nullptr;
        float* row = u[i].data();
        const float* rhs = f[i].data();
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            int count = 0;
            if (up) {
                sum += up[j];
                ++count;
            }
            if (down) {
                sum += down[j];
                ++count;
            }
            if (j > 0) {
                sum += row[j - 1];
                ++count;
            }
            if (j + 1 < n) {
                sum += row[j + 1];
                ++count;
            }
            const double old = row[j];
            // With rhs 0, old 0.5 and four neighbours summing to 4, the mean is 1 and the result
            // about 1.8 - 0.4 = 1.4.
            row[j] =
                static_cast<float>(((h * rhs[j] * h + sum) * reciprocalOfCount[count]) * omega - old * omegaMinusOne);
        }
    }
}
