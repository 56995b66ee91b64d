#include "depth/tiled_depth.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

#include "depth/depth_bytes.h"
#include "depth/neighbour_slope_rows.h"
#include "depth/periodic_poisson.h"
#include "depth/surface_fit.h"
#include "support/allocation.h"

namespace {

// The pixels' slopes a row at a time, on the calling thread.
struct SlopeRows {
    const uint8_t* pixels;
    int64_t width;
    const NormalDecoding& decoding;
    const uint16_t* wideColour;

    // Row `row` into gx and gy (width values each); its flat marks too where flat is given.
    void decode(int64_t row, float* gx, float* gy, uint8_t* flat = nullptr) const {
        const std::size_t start = static_cast<std::size_t>(row * width);
        decodeSlopeRun(pixels, start, static_cast<std::size_t>(width), decoding, flat ? flat + start : nullptr, gx, gy,
                       wideColour);
    }
};

// The mean slope of the map, each of its two means summed row by row (into
// rowSums, 2 h values) and then over the rows, in order, so that it does not
// depend on the thread count; the decoding marks the flat pixels. False when
// memory ran out.
bool meanSlopeOf(const SlopeRows& slopes, int64_t h, int64_t rowsPerThread, uint8_t* flat, double* rowSums,
                 MeanSlope& mean) {
    const int64_t w = slopes.width;
    const std::size_t rowPixels = static_cast<std::size_t>(w);
    std::atomic<bool> outOfMemory{false};
    double* sumsAlong = rowSums;
    double* sumsAcross = rowSums + h;
    forEachRange(h, rowsPerThread, [&](int64_t first, int64_t end) {
        std::unique_ptr<float[]> row = allocateArray<float>(2 * rowPixels);
        if (!row) {
            outOfMemory = true;
            return;
        }
        float* gx = row.get();
        float* gy = row.get() + rowPixels;
        for (int64_t i = first; i < end; ++i) {
            slopes.decode(i, gx, gy, flat);
            double along = 0.0;
            for (int64_t j = 0; j < w; ++j) along += gx[j];
            double across = 0.0;
            for (int64_t j = 0; j < w; ++j) across += gy[j];
            sumsAlong[i] = along;
            sumsAcross[i] = across;
        }
    });
    if (outOfMemory) return false;
    const auto meanOf = [&](const double* sums) {
        double sum = 0.0;
        for (int64_t i = 0; i < h; ++i) sum += sums[i];
        return sum / (static_cast<double>(w) * static_cast<double>(h));
    };
    mean = MeanSlope{meanOf(sumsAlong), meanOf(sumsAcross)};
    return true;
}

// The net flux out of each node through its four faces into field, each face
// carrying the average slope less the mean of the two pixels beside it, as in
// the default solve, with the neighbours taken around the edges (the row
// before the first is the last, the row after the last the first). False
// when memory ran out.
bool periodicFlux(const SlopeRows& slopes, int64_t h, int64_t rowsPerThread, const MeanSlope& mean,
                  PackedField& field) {
    const int64_t w = slopes.width;
    const auto decodeAround = [&](int64_t row, float* gx, float* gy, bool) {
        slopes.decode(row < 0 ? h - 1 : row >= h ? 0 : row, gx, gy);
    };
    const auto fluxRow = [&](int64_t i, const float* row, const float* below, const float* here, const float* above) {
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
    };
    return forEachRowWithNeighbourSlopes(h, w, rowsPerThread, decodeAround, fluxRow);
}

}  // namespace

bool normalsToTiledDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                         const NormalDecoding& decoding, MeanSlope* meanSlope, DepthPrecision* precision) {
    if (components != 4 || !pixels || width < 1 || height < 1) return false;
    const int64_t w = width;
    const int64_t h = height;
    const std::size_t count = static_cast<std::size_t>(w * h);
    const int64_t rowsPerThread = std::max<int64_t>(1, depthPixelsPerThread / w);

    // Flat pixels get their colour rewritten only once everything else has
    // worked, so that a failure leaves the image as it was.
    std::unique_ptr<uint8_t[]> flat = allocateArray<uint8_t>(count);
    std::unique_ptr<double[]> rowSums = allocateArray<double>(static_cast<std::size_t>(h) * 2);
    PackedField field;
    if (!flat || !rowSums || !field.allocate(width, height)) return false;
    // The slopes are decoded twice, a few rows at a time, rather than kept for
    // the whole image: two slope fields would be the largest buffers here.
    const SlopeRows slopes{pixels, w, decoding, precision ? precision->wideColour : nullptr};

    // A constant slope has no divergence around a closed loop, so the solve
    // would drop it anyway; it is taken out first so that what is left is the
    // slope of the repeating surface alone.
    MeanSlope mean;
    if (!meanSlopeOf(slopes, h, rowsPerThread, flat.get(), rowSums.get(), mean)) return false;
    if (meanSlope) *meanSlope = mean;
    if (!periodicFlux(slopes, h, rowsPerThread, mean, field)) return false;
    if (!solvePeriodicPoisson(field)) return false;

    if (precision && precision->fit) {
        // The solution falls where the surface rises.
        *precision->fit = measureSurfaceFit(pixels, slopes.wideColour, width, height, decoding, flat.get(),
                                            [&](int64_t row, std::size_t column) {
                                                return -static_cast<double>(static_cast<float>(field.at(row, column)));
                                            });
    }
    // The solution as the default solve stores its own, in float.
    // Solved with the pixel as the unit: the solution is in pixels.
    writeDepthBytes(
        pixels, width, height, flat.get(), decoding.invertflags,
        [&](int64_t row, std::size_t column) { return static_cast<float>(field.at(row, column)); }, precision);
    return true;
}
