#include "depth/exact_depth.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "depth/depth_bytes.h"
#include "depth/free_border_poisson.h"
#include "depth/neighbour_slope_rows.h"
#include "depth/surface_fit.h"
#include "depth/tilt_removal.h"
#include "support/allocation.h"

bool normalsToExactDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                         const NormalDecoding& decoding, bool detilt, DepthPrecision* precision) {
    if (components != 4 || !pixels || width < 1 || height < 1) return false;
    const int64_t w = width;
    const int64_t h = height;
    const std::size_t rowPixels = static_cast<std::size_t>(w);
    const int64_t rowsPerThread = std::max<int64_t>(1, depthPixelsPerThread / w);
    const uint16_t* wideColour = precision ? precision->wideColour : nullptr;

    // Flat pixels get their colour rewritten only once everything else has
    // worked, so that a failure leaves the image as it was.
    std::unique_ptr<uint8_t[]> flat = allocateArray<uint8_t>(static_cast<std::size_t>(w * h));
    PackedField field;
    if (!flat || !field.allocate(width, height)) return false;

    // The net flux out of each pixel through those of its four faces that
    // have a pixel beyond them, each face carrying the average slope of the
    // two pixels beside it, added in the default solve's order: the normal
    // equations' right-hand side. Rows -1 and height are none.
    const auto decodeInside = [&](int64_t row, float* gx, float* gy, bool own) {
        if (row < 0 || row >= h) return;
        const std::size_t start = static_cast<std::size_t>(row) * rowPixels;
        decodeSlopeRun(pixels, start, rowPixels, decoding, own ? flat.get() + start : nullptr, gx, gy, wideColour);
    };
    const auto fluxRow = [&](int64_t i, const float* row, const float* below, const float* here, const float* above) {
        for (int64_t j = 0; j < w; ++j) {
            const double q = here[j];
            const double p = row[j];
            double flux = 0.0;
            if (i > 0) flux += -0.5 * (below[j] + q);
            if (i < h - 1) flux += 0.5 * (above[j] + q);
            if (j > 0) flux += -0.5 * (row[j - 1] + p);
            if (j < w - 1) flux += 0.5 * (row[j + 1] + p);
            field.at(i, j) = flux;
        }
    };
    if (!forEachRowWithNeighbourSlopes(h, w, rowsPerThread, decodeInside, fluxRow)) return false;
    if (!solveFreeBorderPoisson(field)) return false;
    if (detilt && !removeBestFitPlane(field, flat.get())) return false;

    // The solution as the default solve stores its own, in float, and in
    // pixels: the solve's unit is the pixel.
    const auto stored = [&](int64_t row, std::size_t column) { return static_cast<float>(field.at(row, column)); };
    if (precision && precision->fit) {
        // The solution falls where the surface rises.
        *precision->fit = measureSurfaceFit(
            pixels, wideColour, width, height, decoding, flat.get(),
            [&](int64_t row, std::size_t column) { return -static_cast<double>(stored(row, column)); });
    }
    writeDepthBytes(pixels, width, height, flat.get(), decoding.invertflags, stored, precision);
    return true;
}
