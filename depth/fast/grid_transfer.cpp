#include "depth/fast/grid_transfer.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "depth/plain_schedule.h"

void residualRowFast(const Grid& u, const Grid& f, int32_t i, double h, float* out) {
    const int32_t n = u.side();
    if (n < 3) {
        residualRow(u, f, i, h, out);
        return;
    }
    const float* __restrict row = u[static_cast<std::size_t>(i)].data();
    const float* __restrict up = i > 0 ? u[static_cast<std::size_t>(i - 1)].data() : nullptr;
    const float* __restrict down = i + 1 < n ? u[static_cast<std::size_t>(i + 1)].data() : nullptr;
    const float* __restrict rhs = f[static_cast<std::size_t>(i)].data();
    float* __restrict result = out;
    const double hh = h * h;
    // Dividing by a power of two is multiplying by its reciprocal, which is
    // exact: the same value, without a division per node.
    int exponent = 0;
    if (std::frexp(hh, &exponent) != 0.5) {
        residualRow(u, f, i, h, out);
        return;
    }
    const double reciprocal = 1.0 / hh;
    // The inner columns have both neighbours in the row; the sum adds left,
    // right, above and below, as residualRow does, from +0.0.
    const auto inner = [&](auto withUp, auto withDown) {
        const double count = 2.0 + (withUp ? 1.0 : 0.0) + (withDown ? 1.0 : 0.0);
        for (int32_t j = 1; j + 1 < n; ++j) {
            double sum = 0.0;
            sum += row[j - 1];
            sum += row[j + 1];
            if (withUp) sum += up[j];
            if (withDown) sum += down[j];
            result[j] = static_cast<float>(static_cast<double>(rhs[j]) -
                                           (count * static_cast<double>(row[j]) - sum) * reciprocal);
        }
    };
    if (up && down) {
        inner(std::true_type{}, std::true_type{});
    } else if (down) {
        inner(std::false_type{}, std::true_type{});
    } else if (up) {
        inner(std::true_type{}, std::false_type{});
    } else {
        inner(std::false_type{}, std::false_type{});
    }
    residualColumns(u, f, i, h, 0, 1, out);
    residualColumns(u, f, i, h, n - 1, n, out);
}

void restrictRowFast(const float* below, const float* here, const float* above, int32_t fineSide, float* out,
                     int32_t coarseSide) {
    if (!below || !above || coarseSide < 3 || fineSide != 2 * coarseSide - 1) {
        restrictRow(below, here, above, fineSide, out, coarseSide);
        return;
    }
    const float* __restrict b = below;
    const float* __restrict m = here;
    const float* __restrict a = above;
    float* __restrict result = out;
    for (int32_t cj = 1; cj + 1 < coarseSide; ++cj) {
        const int32_t fj = 2 * cj;
        const double edges = static_cast<double>(a[fj]) + m[fj + 1] + m[fj - 1] + b[fj];
        result[cj] =
            static_cast<float>((2.0 * edges + 4.0 * m[fj] + a[fj + 1] + a[fj - 1] + b[fj + 1] + b[fj - 1]) * 0.0625);
    }
    // The first and last coarse nodes, whose fine neighbours beyond the
    // border count as 0, as restrictRow takes them: the last one as the
    // second node of the row's last three fine columns.
    restrictRow(below, here, above, fineSide, out, 1);
    const int32_t last = fineSide - 3;
    float ends[2];
    restrictRow(below + last, here + last, above + last, 3, ends, 2);
    out[coarseSide - 1] = ends[1];
}

void prolongateRowFast(const Grid& coarse, int32_t i, float* row, int32_t n) {
    const int32_t m = coarse.side();
    if (n < 3 || n != 2 * m - 1) {
        prolongateColumns(coarse, i, row, 0, n);
        return;
    }
    float* __restrict fine = row;
    const float* __restrict c0 = coarse[static_cast<std::size_t>(i / 2)].data();
    // Column pairs 2 cj (on a coarse column) and 2 cj + 1 (between two);
    // the last column, on the last coarse one, as prolongateColumns takes it.
    if (i % 2 == 0) {
        for (int32_t cj = 0; cj + 1 < m; ++cj) {
            fine[2 * cj] = static_cast<float>(static_cast<double>(c0[cj]) + fine[2 * cj]);
            fine[2 * cj + 1] = static_cast<float>((static_cast<double>(c0[cj + 1]) + c0[cj]) * 0.5 + fine[2 * cj + 1]);
        }
    } else {
        const float* __restrict c1 = coarse[static_cast<std::size_t>(i / 2 + 1)].data();
        for (int32_t cj = 0; cj + 1 < m; ++cj) {
            fine[2 * cj] = static_cast<float>((static_cast<double>(c1[cj]) + c0[cj]) * 0.5 + fine[2 * cj]);
            fine[2 * cj + 1] = static_cast<float>(
                (static_cast<double>(c0[cj]) + c1[cj] + c0[cj + 1] + c1[cj + 1]) * 0.25 + fine[2 * cj + 1]);
        }
    }
    prolongateColumns(coarse, i, row, n - 1, n);
}
