#include "depth/tiled_depth.h"

#include <algorithm>
#include <cstddef>

#include "depth/depth_bytes.h"
#include "depth/periodic_poisson.h"
#include "support/allocation.h"

namespace {

// The mean of a float field, summed row by row and then over the rows, in
// order, so that the result does not depend on the thread count.
double meanOf(const float* values, int64_t width, int64_t height, double* rowSums) {
    const int64_t rowsPerThread = std::max<int64_t>(1, depthPixelsPerThread / width);
    forEachRange(height, rowsPerThread, [&](int64_t first, int64_t end) {
        for (int64_t i = first; i < end; ++i) {
            const float* row = values + i * width;
            double sum = 0.0;
            for (int64_t j = 0; j < width; ++j) sum += row[j];
            rowSums[i] = sum;
        }
    });
    double sum = 0.0;
    for (int64_t i = 0; i < height; ++i) sum += rowSums[i];
    return sum / (static_cast<double>(width) * static_cast<double>(height));
}

}  // namespace

bool normalsToTiledDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components, int32_t invertflags,
                         MeanSlope* meanSlope, DepthPrecision* precision) {
    if (components != 4 || !pixels || width < 1 || height < 1) return false;
    const int64_t w = width;
    const int64_t h = height;
    const std::size_t count = static_cast<std::size_t>(w * h);

    // Flat pixels get their colour rewritten only once everything else has
    // worked, so that a failure leaves the image as it was.
    std::unique_ptr<uint8_t[]> flat = allocateArray<uint8_t>(count);
    std::unique_ptr<float[]> gx = allocateArray<float>(count);
    std::unique_ptr<float[]> gy = allocateArray<float>(count);
    std::unique_ptr<double[]> rowSums = allocateArray<double>(static_cast<std::size_t>(h));
    PackedField field;
    if (!flat || !gx || !gy || !rowSums || !field.allocate(width, height)) return false;
    decodeSlopes(pixels, count, invertflags, flat.get(), gx.get(), gy.get(),
                 precision ? precision->wideColour : nullptr);

    // A constant slope has no divergence around a closed loop, so the solve
    // would drop it anyway; it is taken out first so that what is left is the
    // slope of the repeating surface alone.
    const MeanSlope mean{meanOf(gx.get(), w, h, rowSums.get()), meanOf(gy.get(), w, h, rowSums.get())};
    if (meanSlope) *meanSlope = mean;

    // The net flux out of each node through its four faces, each face carrying
    // the average slope of the two pixels beside it, as in the default solve,
    // with the neighbours taken around the edges.
    forEachRange(h, std::max<int64_t>(1, depthPixelsPerThread / w), [&](int64_t first, int64_t end) {
        for (int64_t i = first; i < end; ++i) {
            const float* row = gx.get() + i * w;
            const float* here = gy.get() + i * w;
            const float* below = gy.get() + (i == 0 ? h - 1 : i - 1) * w;
            const float* above = gy.get() + (i == h - 1 ? 0 : i + 1) * w;
            for (int64_t j = 0; j < w; ++j) {
                const int64_t left = j == 0 ? w - 1 : j - 1;
                const int64_t right = j == w - 1 ? 0 : j + 1;
                const double q = here[j] - mean.acrossRows;
                const double p = row[j] - mean.alongRows;
                double flux = -0.5 * ((below[j] - mean.acrossRows) + q);
                flux += 0.5 * ((above[j] - mean.acrossRows) + q);
                flux += -0.5 * ((row[left] - mean.alongRows) + p);
                flux += 0.5 * ((row[right] - mean.alongRows) + p);
                field.at(i, j) = flux;
            }
        }
    });
    gx.reset();
    gy.reset();
    if (!solvePeriodicPoisson(field)) return false;

    // The solution as the default solve stores its own, in float.
    // Solved with the pixel as the unit: the solution is in pixels.
    writeDepthBytes(
        pixels, width, height, flat.get(), invertflags,
        [&](int64_t row, std::size_t column) { return static_cast<float>(field.at(row, column)); }, precision);
    return true;
}
