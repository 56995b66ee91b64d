#include "depth/normals_to_depth.h"

#include <algorithm>
#include <cstddef>

#include "depth/depth_bytes.h"
#include "depth/multigrid.h"
#include "depth/packed_pixel_kinds.h"
#include "depth/surface_fit.h"
#include "depth/tilt_removal.h"
#include "image/image.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

// Pixels decoded at a time for their kinds, into a run on the stack.
constexpr std::size_t kindsPerRun = 64 * PackedPixelKinds::kindsPerByte;

Status depthOnCurrentPool(PoissonSolver& solver, uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                          const NormalDecoding& decoding, int32_t smoothsteps, bool detilt, DepthPrecision* precision) {
    if (components != 4 || !pixels || width != height || !isPowerOfTwo(width)) {
        return failure(FailureKind::unsupportedBuffer, components);
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // The decoding marks each pixel's kind, kept at two bits a pixel while the
    // solve runs (the grids then make the peak) and a byte a pixel after it.
    PackedPixelKinds packedKinds;
    if (!packedKinds.allocate(width, height)) return failure(FailureKind::outOfMemory);

    // The slopes are decoded a few rows at a time, straight into the
    // divergence, rather than kept for the whole image: two slope fields
    // would be the largest buffers of the conversion.
    const uint16_t* wideColour = precision ? precision->wideColour : nullptr;
    const std::size_t rowPixels = static_cast<std::size_t>(width);
    const auto slopeRow = [&](int32_t row, float* gx, float* gy, bool first) {
        const std::size_t start = static_cast<std::size_t>(row) * rowPixels;
        if (!first) {
            decodeSlopeRun(pixels, start, rowPixels, decoding, nullptr, gx, gy, wideColour);
            return;
        }
        uint8_t kinds[kindsPerRun];
        for (std::size_t column = 0; column < rowPixels; column += kindsPerRun) {
            const std::size_t run = std::min(kindsPerRun, rowPixels - column);
            decodeSlopeRun(pixels, start + column, run, decoding, kinds, gx + column, gy + column, wideColour);
            packedKinds.setRun(row, column, run, kinds);
        }
    };
    // The shape is right, so this fails only for want of memory.
    if (!buildRightHandSide(solver, slopeRow, width, height)) return failure(FailureKind::outOfMemory);
    if (!solvePoisson(solver, smoothsteps)) return failure(FailureKind::outOfMemory);
    shiftMinimumToZero(solver);

    // Flat pixels get their colour rewritten only once everything else has
    // worked, so that a failure leaves the image as it was.
    std::unique_ptr<uint8_t[]> flat = allocateArray<uint8_t>(count);
    if (!flat) return failure(FailureKind::outOfMemory);
    const int64_t rowsPerThread = std::max<int64_t>(1, depthPixelsPerThread / width);
    ThreadPool::current().parallelFor(height, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        packedKinds.unpackRows(firstRow, endRow, flat.get());
    });
    packedKinds.release();

    // The solution is read where it lies: the pixel in row i, column j is
    // node (i, j) of level 0. A 1 x 1 image has no level and solves to 0.
    Grid* level = solver.solutionPyramid.empty() ? nullptr : &solver.solutionPyramid[0];
    if (detilt && level && !removeBestFitPlane(*level, flat.get(), width, height)) {
        return failure(FailureKind::outOfMemory);
    }
    // The solver works on a unit square, its nodes 1 / width apart: the
    // solution is in pixels times the square of that spacing.
    const double side = static_cast<double>(width);
    if (precision && precision->fit) {
        // The solution falls where the surface rises.
        *precision->fit = measureSurfaceFit(
            pixels, wideColour, width, height, decoding, flat.get(), [&](int64_t row, std::size_t column) {
                return level ? -static_cast<double>((*level)[row][column]) * side * side : 0.0;
            });
    }
    writeDepthBytes(
        pixels, width, height, flat.get(), decoding.invertflags,
        [&](int64_t row, std::size_t column) { return level ? (*level)[row][column] : 0.0f; }, precision, side * side);
    return success();
}

}  // namespace

Status normalsToDepth(PoissonSolver& solver, uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                      const NormalDecoding& decoding, int32_t smoothsteps, bool detilt, DepthPrecision* precision) {
    if (solver.options.schedule == SolverSchedule::plain) {
        // Everything on the calling thread: a pool of one starts no thread.
        ThreadPool callerAlone(1);
        const ThreadPool::Use use(callerAlone);
        return depthOnCurrentPool(solver, pixels, width, height, components, decoding, smoothsteps, detilt, precision);
    }
    return depthOnCurrentPool(solver, pixels, width, height, components, decoding, smoothsteps, detilt, precision);
}

Status normalsToDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                      const NormalDecoding& decoding, int32_t smoothsteps, bool detilt, DepthPrecision* precision) {
    PoissonSolver solver;
    return normalsToDepth(solver, pixels, width, height, components, decoding, smoothsteps, detilt, precision);
}
