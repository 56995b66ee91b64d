#include "depth/free_border_poisson.h"

#include <algorithm>

#include "depth/cosine_transform.h"
#include "depth/exact_trigonometry.h"
#include "depth/scratch_ranges.h"
#include "support/allocation.h"

namespace {

// Pairs of columns gathered and transformed together, so that reading them
// walks along rows; the blocks are fixed, whatever the thread count.
constexpr int64_t columnPairsPerBlock = 8;

// 4 sin^2(pi k / 2n) for k < n: the eigenvalues of the second difference
// along a line of n nodes with free ends, without the cancellation of
// 2 - 2 cos at small k.
std::unique_ptr<double[]> lineEigenvalues(int64_t n) {
    std::unique_ptr<double[]> values = allocateArray<double>(static_cast<std::size_t>(n));
    if (!values) return values;
    for (int64_t k = 0; k < n; ++k) {
        const double sine = turnFraction(k, 4 * n).sine;
        values[k] = 4.0 * sine * sine;
    }
    return values;
}

}  // namespace

bool solveFreeBorderPoisson(PackedField& field) {
    const int64_t width = field.width();
    const int64_t height = field.height();
    const int64_t pairRows = field.pairRows();
    if (width < 1 || height < 1) return false;

    CosineTransform alongRows, alongColumns;
    if (!alongRows.prepare(width) || !alongColumns.prepare(height)) return false;
    const std::unique_ptr<double[]> rowEigenvalue = lineEigenvalues(width);
    const std::unique_ptr<double[]> columnEigenvalue = lineEigenvalues(height);
    if (!rowEigenvalue || !columnEigenvalue) return false;

    // Along the rows: the two real rows of each complex row in one transform.
    const auto forward = [&](Complex* row, Complex* scratch) { alongRows.forward(row, scratch); };
    if (!transformPairRows(field, alongRows.scratchLength(), forward)) return false;

    // Along the columns, two real columns k and k + 1 in one complex column
    // (the second zero past the last column of an odd width): transformed,
    // divided by the eigenvalues and transformed back while they are
    // gathered. Both inverse transforms leave their length as a factor, which
    // the division takes out.
    const int64_t columnPairs = (width + 1) / 2;
    const int64_t blocks = (columnPairs + columnPairsPerBlock - 1) / columnPairsPerBlock;
    const double scale = 1.0 / (static_cast<double>(width) * static_cast<double>(height));
    const int64_t scratchLength = columnPairsPerBlock * height + alongColumns.scratchLength();
    const bool columnsDone =
        forEachRangeWithScratch(blocks, 1, scratchLength, [&](int64_t first, int64_t end, Complex* scratch) {
            Complex* inner = scratch + columnPairsPerBlock * height;
            for (int64_t block = first; block < end; ++block) {
                const int64_t p0 = block * columnPairsPerBlock;
                const int64_t count = std::min(columnPairsPerBlock, columnPairs - p0);
                for (int64_t r = 0; r < pairRows; ++r) {
                    const Complex* row = field.pairRow(r);
                    for (int64_t c = 0; c < count; ++c) {
                        const int64_t k = 2 * (p0 + c);
                        const Complex a = row[k];
                        const Complex b = k + 1 < width ? row[k + 1] : Complex{0.0, 0.0};
                        Complex* column = scratch + c * height;
                        column[2 * r] = {a.re, b.re};
                        if (2 * r + 1 < height) column[2 * r + 1] = {a.im, b.im};
                    }
                }
                for (int64_t c = 0; c < count; ++c) {
                    const int64_t k = 2 * (p0 + c);
                    Complex* column = scratch + c * height;
                    alongColumns.forward(column, inner);
                    const double first = rowEigenvalue[k];
                    const double second = k + 1 < width ? rowEigenvalue[k + 1] : 1.0;
                    for (int64_t l = 0; l < height; ++l) {
                        const double factorFirst = (k == 0 && l == 0) ? 0.0 : scale / (first + columnEigenvalue[l]);
                        const double factorSecond = scale / (second + columnEigenvalue[l]);
                        column[l] = {column[l].re * factorFirst, column[l].im * factorSecond};
                    }
                    alongColumns.inverse(column, inner);
                }
                for (int64_t r = 0; r < pairRows; ++r) {
                    Complex* row = field.pairRow(r);
                    for (int64_t c = 0; c < count; ++c) {
                        const int64_t k = 2 * (p0 + c);
                        const Complex* column = scratch + c * height;
                        const Complex a = column[2 * r];
                        // Past the last row of an odd height the field holds zeros.
                        const Complex b = 2 * r + 1 < height ? column[2 * r + 1] : Complex{0.0, 0.0};
                        row[k] = {a.re, b.re};
                        if (k + 1 < width) row[k + 1] = {a.im, b.im};
                    }
                }
            }
        });
    if (!columnsDone) return false;
    const auto inverse = [&](Complex* row, Complex* scratch) { alongRows.inverse(row, scratch); };
    return transformPairRows(field, alongRows.scratchLength(), inverse);
}
