#include "depth/periodic_poisson.h"

#include <algorithm>

#include "depth/exact_trigonometry.h"
#include "depth/scratch_ranges.h"
#include "support/allocation.h"

namespace {

// Columns gathered and transformed together, so that reading them walks along
// rows; the blocks are fixed, whatever the thread count.
constexpr int64_t columnsPerBlock = 8;

}  // namespace

bool solvePeriodicPoisson(PackedField& field) {
    const int64_t width = field.width();
    const int64_t height = field.height();
    const int64_t pairRows = field.pairRows();
    if (width < 1 || height < 1) return false;

    FourierTransform alongRows, alongColumns;
    if (!alongRows.prepare(width) || !alongColumns.prepare(height)) return false;
    std::unique_ptr<double[]> rowCosine = allocateArray<double>(static_cast<std::size_t>(width));
    std::unique_ptr<double[]> columnCosine = allocateArray<double>(static_cast<std::size_t>(height));
    if (!rowCosine || !columnCosine) return false;
    for (int64_t k = 0; k < width; ++k) rowCosine[k] = turnFraction(k, width).cosine;
    for (int64_t l = 0; l < height; ++l) columnCosine[l] = turnFraction(l, height).cosine;

    // Along the rows: two real rows in each complex transform.
    const auto forward = [&](Complex* row, Complex* scratch) { alongRows.forward(row, scratch); };
    if (!transformPairRows(field, alongRows.scratchLength(), forward)) return false;

    // Along the columns. Complex row r now holds A(2r, k) + i A(2r + 1, k),
    // where A(i, k) is the spectrum of real row i, and A(i, width - k) is the
    // conjugate of A(i, k); so columns k and width - k give A(i, k) for every
    // row i. Only k up to width / 2 are transformed; the others follow.
    const int64_t halfColumns = width / 2 + 1;
    const int64_t blocks = (halfColumns + columnsPerBlock - 1) / columnsPerBlock;
    const double scale = 1.0 / (static_cast<double>(width) * static_cast<double>(height));
    const int64_t scratchLength = columnsPerBlock * height + alongColumns.scratchLength();
    const bool columnsDone =
        forEachRangeWithScratch(blocks, 1, scratchLength, [&](int64_t first, int64_t end, Complex* scratch) {
            Complex* inner = scratch + columnsPerBlock * height;
            for (int64_t block = first; block < end; ++block) {
                const int64_t k0 = block * columnsPerBlock;
                const int64_t count = std::min(columnsPerBlock, halfColumns - k0);
                for (int64_t r = 0; r < pairRows; ++r) {
                    const Complex* row = field.pairRow(r);
                    for (int64_t c = 0; c < count; ++c) {
                        const int64_t k = k0 + c;
                        const Complex z1 = row[k];
                        const Complex z2 = row[(width - k) % width];
                        Complex* column = scratch + c * height;
                        // A(2r) = (z1 + conj z2) / 2, A(2r + 1) = (z1 - conj z2) / 2i.
                        column[2 * r] = {(z1.re + z2.re) * 0.5, (z1.im - z2.im) * 0.5};
                        if (2 * r + 1 < height) column[2 * r + 1] = {(z1.im + z2.im) * 0.5, (z2.re - z1.re) * 0.5};
                    }
                }
                for (int64_t c = 0; c < count; ++c) {
                    const int64_t k = k0 + c;
                    Complex* column = scratch + c * height;
                    alongColumns.forward(column, inner);
                    for (int64_t l = 0; l < height; ++l) {
                        const double eigenvalue = 4.0 - 2.0 * rowCosine[k] - 2.0 * columnCosine[l];
                        const double factor = (k == 0 && l == 0) ? 0.0 : scale / eigenvalue;
                        column[l] = {column[l].re * factor, column[l].im * factor};
                    }
                    alongColumns.backward(column, inner);
                }
                for (int64_t r = 0; r < pairRows; ++r) {
                    Complex* row = field.pairRow(r);
                    for (int64_t c = 0; c < count; ++c) {
                        const int64_t k = k0 + c;
                        const int64_t mirror = (width - k) % width;
                        const Complex* column = scratch + c * height;
                        const Complex a = column[2 * r];
                        const Complex b = 2 * r + 1 < height ? column[2 * r + 1] : Complex{0.0, 0.0};
                        if (mirror == k) {
                            // A column of its own mirror is real: what is left of
                            // an imaginary part is rounding.
                            row[k] = {a.re, b.re};
                        } else {
                            row[k] = {a.re - b.im, a.im + b.re};
                            row[mirror] = {a.re + b.im, b.re - a.im};
                        }
                    }
                }
            }
        });
    if (!columnsDone) return false;
    const auto backward = [&](Complex* row, Complex* scratch) { alongRows.backward(row, scratch); };
    return transformPairRows(field, alongRows.scratchLength(), backward);
}
