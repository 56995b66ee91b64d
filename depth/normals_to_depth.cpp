#include "depth/normals_to_depth.h"

#include <algorithm>
#include <cstddef>

#include "depth/multigrid.h"
#include "depth/normal_decoding.h"
#include "depth/solver_schedule.h"
#include "depth/tilt_removal.h"
#include "depth/value_range.h"
#include "image/image.h"
#include "support/allocation.h"

namespace {

// The bounds the range search starts from, beyond any solution value: when no
// pixel takes part they stay, and every pixel gets the middle byte.
const float emptyRangeBound = 1e20f;
// Pixels per thread below which splitting a pass costs more than it saves.
constexpr int64_t pixelsPerThread = 16384;

// The depth byte for solution value v in the range [minimum, maximum] of the
// pixels that took part. Values of skipped pixels may fall outside it and are
// clamped; a range of zero width has no slope to show and gives the middle.
int quantise(float v, float minimum, float maximum) {
    const double range = static_cast<double>(maximum) - minimum;
    if (range == 0.0) return 127;
    double t = ((static_cast<double>(v) - minimum) * 255.0) / range;
    if (!(t > 0.0)) t = 0.0;  // a NaN counts as 0 too
    if (t > 255.0) t = 255.0;
    return static_cast<int>(t);
}

}  // namespace

Status normalsToDepth(PoissonSolver& solver, uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                      int32_t invertflags, int32_t smoothsteps, bool detilt) {
    if (components != 4 || !pixels || width != height || !isPowerOfTwo(width)) {
        return failure(FailureKind::unsupportedBuffer, components);
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const int32_t invert = invertflags;

    // Flat pixels get their colour rewritten only once everything else has
    // worked, so that a failure leaves the image as it was.
    std::unique_ptr<uint8_t[]> flat = allocateArray<uint8_t>(count);
    std::unique_ptr<float[]> gx = allocateArray<float>(count);
    std::unique_ptr<float[]> gy = allocateArray<float>(count);
    if (!flat || !gx || !gy) return failure(FailureKind::outOfMemory);

    // Each pixel's normal, rounded to float as it would be stored, goes
    // straight into its slopes.
    forEachRange(static_cast<int64_t>(count), pixelsPerThread, [&](int64_t first, int64_t end) {
        for (std::size_t p = static_cast<std::size_t>(first); p < static_cast<std::size_t>(end); ++p) {
            const uint8_t* pixel = pixels + p * 4;
            const int r = (invert & 1) ? 255 - pixel[0] : pixel[0];
            const int g = (invert & 2) ? 255 - pixel[1] : pixel[1];
            const DecodedNormal normal = decodeNormal(r, g, pixel[2]);
            flat[p] = normal.flat;
            gx[p] = slopeAlongRow(normal);
            gy[p] = slopeAcrossRows(normal);
        }
    });

    // The shape is right, so these fail only for want of memory.
    if (!buildRightHandSide(solver, gx.get(), gy.get(), width, height)) return failure(FailureKind::outOfMemory);
    gx.reset();
    gy.reset();
    if (!solvePoisson(solver, smoothsteps)) return failure(FailureKind::outOfMemory);
    shiftMinimumToZero(solver);
    // The solution is read where it lies: the pixel in row i, column j is
    // node (i, j) of level 0. A 1 x 1 image has no level and solves to 0.
    Grid* level = solver.solutionPyramid.empty() ? nullptr : &solver.solutionPyramid[0];
    if (detilt && level && !removeBestFitPlane(*level, flat.get(), width, height)) {
        return failure(FailureKind::outOfMemory);
    }
    const std::size_t rowPixels = static_cast<std::size_t>(width);
    const auto valueAt = [&](int64_t row, std::size_t column) { return level ? (*level)[row][column] : 0.0f; };
    const int64_t rowsPerThread = std::max<int64_t>(1, pixelsPerThread / width);

    // Pixels that are grey after the flat rule take no part in the range.
    // A pixel that was exactly 128, 128, 128 always falls under the flat rule.
    const ValueRange range = findValueRange(height, rowsPerThread, ValueRange{emptyRangeBound, -emptyRangeBound},
                                            [&](int64_t firstRow, int64_t endRow, ValueRange& piece) {
                                                for (int64_t i = firstRow; i < endRow; ++i) {
                                                    const uint8_t* flatRow =
                                                        flat.get() + static_cast<std::size_t>(i) * rowPixels;
                                                    for (std::size_t j = 0; j < rowPixels; ++j) {
                                                        if (flatRow[j]) continue;
                                                        const float v = valueAt(i, j);
                                                        if (v < piece.minimum) piece.minimum = v;
                                                        if (v > piece.maximum) piece.maximum = v;
                                                    }
                                                }
                                            });

    forEachRange(height, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (int64_t i = firstRow; i < endRow; ++i) {
            const std::size_t rowStart = static_cast<std::size_t>(i) * rowPixels;
            for (std::size_t j = 0; j < rowPixels; ++j) {
                uint8_t* pixel = pixels + (rowStart + j) * 4;
                if (flat[rowStart + j]) {
                    pixel[0] = 128;
                    pixel[1] = 128;
                    pixel[2] = 128;
                }
                const int q = quantise(valueAt(i, j), range.minimum, range.maximum);
                pixel[depthChannel] = static_cast<uint8_t>((invert & 4) ? 255 - q : q);
            }
        }
    });
    return success();
}

Status normalsToDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components, int32_t invertflags,
                      int32_t smoothsteps, bool detilt) {
    PoissonSolver solver;
    return normalsToDepth(solver, pixels, width, height, components, invertflags, smoothsteps, detilt);
}
