#include "depth/tilt_removal.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "depth/solver_schedule.h"
#include "support/allocation.h"

namespace {

constexpr int64_t rowsPerThread = 16;

// Sums each row's terms in double on its own, then the rows in order, so that
// the sums are the same for any number of threads. False when the rows' sums
// cannot be held.
template <int terms, class RowSum>
bool sumByRows(int32_t height, const RowSum& rowSum, std::array<double, terms>& total) {
    const std::unique_ptr<double[]> rows = allocateZeroedArray<double>(static_cast<std::size_t>(height) * terms);
    if (!rows) return false;
    forEachRange(height, rowsPerThread, [&](int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y)
            rowSum(static_cast<int32_t>(y), &rows[static_cast<std::size_t>(y) * terms]);
    });
    total.fill(0.0);
    for (int32_t y = 0; y < height; ++y) {
        for (int t = 0; t < terms; ++t) total[t] += rows[static_cast<std::size_t>(y) * terms + t];
    }
    return true;
}

template <class Update>
void forEachRow(int32_t height, const Update& update) {
    forEachRange(height, rowsPerThread, [&](int64_t first, int64_t end) {
        for (int64_t y = first; y < end; ++y) update(static_cast<int32_t>(y));
    });
}

// values.get(row, column) reads a value, values.set(row, column, v) replaces it.
template <class Values>
bool removePlane(Values& values, const uint8_t* skipped, int32_t width, int32_t height) {
    const std::size_t rowLength = static_cast<std::size_t>(width);
    // Sums for the normal equations of v = a + b x + c y, with x and y taken
    // from the middle of the image so that the terms stay of like size.
    const double middleX = (width - 1) / 2.0;
    const double middleY = (height - 1) / 2.0;
    enum { n, sx, sy, sxx, sxy, syy, sv, sxv, syv, terms };
    std::array<double, terms> s;
    const bool summed = sumByRows<terms>(
        height,
        [&](int32_t row, double* sum) {
            const double y = row - middleY;
            const std::size_t start = static_cast<std::size_t>(row) * rowLength;
            for (std::size_t column = 0; column < rowLength; ++column) {
                if (skipped[start + column]) continue;
                const double x = static_cast<double>(column) - middleX;
                const double v = values.get(row, column);
                sum[n] += 1.0;
                sum[sx] += x;
                sum[sy] += y;
                sum[sxx] += x * x;
                sum[sxy] += x * y;
                sum[syy] += y * y;
                sum[sv] += v;
                sum[sxv] += x * v;
                sum[syv] += y * v;
            }
        },
        s);
    if (!summed) return false;

    // Cramer's rule on the symmetric 3 x 3 system.
    const double m[3][3] = {{s[n], s[sx], s[sy]}, {s[sx], s[sxx], s[sxy]}, {s[sy], s[sxy], s[syy]}};
    const double r[3] = {s[sv], s[sxv], s[syv]};
    const auto determinant = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double whole = determinant(m);
    // Three points or more in one line leave the system singular, up to rounding.
    const double scale = m[0][0] * m[1][1] * m[2][2];
    if (!(s[n] >= 3.0) || !(std::fabs(whole) > 1e-9 * scale)) return true;
    double coefficient[3];
    for (int k = 0; k < 3; ++k) {
        double replaced[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) replaced[i][j] = j == k ? r[i] : m[i][j];
        }
        coefficient[k] = determinant(replaced) / whole;
    }

    forEachRow(height, [&](int32_t row) {
        const double y = row - middleY;
        for (std::size_t column = 0; column < rowLength; ++column) {
            const double x = static_cast<double>(column) - middleX;
            const double plane = coefficient[0] + coefficient[1] * x + coefficient[2] * y;
            values.set(row, column, values.get(row, column) - plane);
        }
    });
    return true;
}

// The grid's values are floats: each is rounded to float when it is stored.
struct GridValues {
    Grid& grid;
    float get(int32_t row, std::size_t column) const { return grid[static_cast<std::size_t>(row)][column]; }
    void set(int32_t row, std::size_t column, double v) {
        grid[static_cast<std::size_t>(row)][column] = static_cast<float>(v);
    }
};

struct FieldValues {
    PackedField& field;
    double get(int32_t row, std::size_t column) const { return field.at(row, static_cast<int64_t>(column)); }
    void set(int32_t row, std::size_t column, double v) { field.at(row, static_cast<int64_t>(column)) = v; }
};

}  // namespace

bool removeBestFitPlane(Grid& solution, const uint8_t* skipped, int32_t width, int32_t height) {
    if (width < 1 || height < 1 || solution.side() < width || solution.side() < height) return true;
    GridValues values{solution};
    return removePlane(values, skipped, width, height);
}

bool removeBestFitPlane(PackedField& solution, const uint8_t* skipped) {
    FieldValues values{solution};
    return removePlane(values, skipped, solution.width(), solution.height());
}
