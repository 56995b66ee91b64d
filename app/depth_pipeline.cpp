#include "app/depth_pipeline.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/batch_run.h"
#include "depth/exact_depth.h"
#include "depth/normals_to_depth.h"
#include "depth/tiled_depth.h"
#include "image/border_lift.h"
#include "support/allocation.h"

namespace {

// The solver's working buffers, the slopes and the image itself stay under
// 20 bytes per pixel of the square side at their peak (make bench measures
// it); the rest is margin for the allocator and the reader's passes.
constexpr int64_t peakBytesPerPixel = 40;

// Under -tile or -exact: the map at its own size, with the same failure rules.
Status depthAtOwnSize(Image& image, const Settings& values, const NormalDecoding& decoding, MeanSlope* meanSlope,
                      DepthPrecision* precision) {
    if (image.components == 3 && !addAlpha(image)) return failure(FailureKind::outOfMemory);
    // Only a four-component buffer gets depth; any other passes through
    // unchanged. For one, a refusal can only mean that memory ran out.
    if (image.components != 4) return success();
    const bool solved = values.tile ? normalsToTiledDepth(image.pixels.get(), image.width, image.height,
                                                          image.components, decoding, meanSlope, precision)
                                    : normalsToExactDepth(image.pixels.get(), image.width, image.height,
                                                          image.components, decoding, values.detilt != 0, precision);
    return solved ? success() : failure(FailureKind::outOfMemory);
}

// The first width values of each of the first height rows of a field whose
// rows are `stride` values long, moved to the front: the bottom-left block
// that cropTo keeps of a padded image.
template <typename Value>
void keepBottomLeft(Value* values, int32_t stride, int32_t width, int32_t height) {
    if (!values || stride == width) return;
    for (int32_t row = 1; row < height; ++row) {
        std::memmove(values + static_cast<size_t>(row) * width, values + static_cast<size_t>(row) * stride,
                     static_cast<size_t>(width) * sizeof(Value));
    }
}

// Everything before the border lift.
Status depthBeforeLift(Image& image, const Settings& values, const NormalDecoding& decoding, PoissonSolver& solver,
                       MeanSlope* meanSlope, HeightField* heights, SurfaceFit* fit) {
    const int32_t width = image.width;
    const int32_t height = image.height;
    if (width > maximumDepthSide || height > maximumDepthSide) {
        return failure(FailureKind::sideTooLarge, maximumDepthSide);
    }
    // The samples are taken where they lie once reshaping has replaced them.
    DepthPrecision precision;
    precision.fit = fit;
    // The 16-bit depth, solved at side x side (padded) and kept at the map's
    // own size; a map that got no depth (not four channels) gets none.
    std::unique_ptr<uint16_t[]> wideDepth;
    // And under -heightexr the heights before that quantisation; the field
    // counts as made only with both.
    std::unique_ptr<float[]> floatHeights;
    const auto askForHeights = [&](size_t count) {
        if (!heights) return;
        wideDepth = allocateArray<uint16_t>(count);
        precision.wideDepth = wideDepth.get();
        if (values.heightexr == 0) return;
        floatHeights = allocateArray<float>(count);
        precision.heights = floatHeights.get();
        if (!floatHeights) wideDepth.reset(), precision.wideDepth = nullptr;
    };
    const auto keepHeights = [&](int32_t stride) {
        if (!wideDepth || image.components != 4) return;
        keepBottomLeft(wideDepth.get(), stride, width, height);
        keepBottomLeft(floatHeights.get(), stride, width, height);
        heights->width = width;
        heights->height = height;
        heights->values = std::move(wideDepth);
        heights->heights = std::move(floatHeights);
        heights->range = precision.heightRange;
    };
    if (values.tile || values.exact) {
        askForHeights(static_cast<size_t>(width) * static_cast<size_t>(height));
        precision.wideColour = image.wideColour.get();
        const Status depth = depthAtOwnSize(image, values, decoding, meanSlope, &precision);
        if (!depth.ok()) return depth;
        keepHeights(width);
        return success();
    }
    // Sides up to maximumDepthSide pad to powers of two up to it.
    const int64_t side = solvedSide(values, width, height);

    // A reshaping step fails only for want of memory, and leaves the image as it was.
    if (image.components == 3 && !addAlpha(image)) return failure(FailureKind::outOfMemory);
    if ((side != width || side != height) && !padToSquareOfSide(image, static_cast<int32_t>(side))) {
        return failure(FailureKind::outOfMemory);
    }

    // Only a four-component buffer gets depth; any other passes through
    // unchanged. The 16-bit depth is solved at the padded side, like the byte.
    if (image.components == 4) {
        askForHeights(static_cast<size_t>(side) * static_cast<size_t>(side));
        precision.wideColour = image.wideColour.get();
        const Status depth = normalsToDepth(solver, image.pixels.get(), image.width, image.height, image.components,
                                            decoding, values.smoothsteps, values.detilt != 0, &precision);
        if (!depth.ok()) return depth;
    }

    if ((image.width != width || image.height != height) && !cropTo(image, width, height)) {
        return failure(FailureKind::outOfMemory);
    }
    keepHeights(static_cast<int32_t>(side));
    return success();
}

}  // namespace

bool pipelineTakesSize(const Settings& values, int32_t width, int32_t height) {
    if (values.tile || values.exact || values.anysize) return width >= 1 && height >= 1;
    return isPowerOfTwo(width) && isPowerOfTwo(height);
}

bool padsToPowersOfTwo(const Settings& values) { return values.anysize != 0 && values.tile == 0 && values.exact == 0; }

int64_t solvedSide(const Settings& values, int32_t width, int32_t height) {
    int64_t side = std::max<int64_t>(std::max(width, height), 1);
    if (!padsToPowersOfTwo(values)) return side;
    int64_t power = 1;
    while (power < side) power *= 2;
    return power;
}

Status runDepthPipeline(Image& image, const Settings& values, const NormalDecoding& decoding, PoissonSolver& solver,
                        LiftborderTurn* turn, int32_t* liftborderLeft, MeanSlope* meanSlope, HeightField* heights,
                        SurfaceFit* fit) {
    const Status status = depthBeforeLift(image, values, decoding, solver, meanSlope, heights, fit);
    if (!status.ok()) return status;
    int32_t liftborder = turn ? turn->liftborder() : values.liftborder;
    // Over the band the image's lift takes, before that lowers the value.
    if (heights && liftborder != 0) liftHeightBorder(*heights, liftborder);
    if (liftborder != 0) liftImageBorder(image, Settings::depthChannel, liftborder);
    if (turn) turn->leaveLiftborder(liftborder);
    if (liftborderLeft) *liftborderLeft = liftborder;
    return success();
}

int64_t conversionPeakBytes(int32_t width, int32_t height, int64_t fileBytes) {
    // Sides up to largestPeekedSide and files below an exabyte: no overflow.
    const int64_t side = std::clamp<int64_t>(std::max(width, height), 1, largestPeekedSide.value);
    return peakBytesPerPixel * side * side + std::clamp<int64_t>(fileBytes, 0, int64_t{1} << 60);
}

int64_t peakBytesFor(const PeekedSize& size, bool paddedToPowersOfTwo) {
    if (!size.known) return BatchRun::unknownBytes;
    if (!paddedToPowersOfTwo) return conversionPeakBytes(size.width, size.height, size.fileBytes) + size.extraBytes;
    // A side past 2^30 is refused before it is padded.
    const auto power = [](int32_t side) {
        int32_t value = 1;
        while (value < side && value < (1 << 30)) value *= 2;
        return value;
    };
    return conversionPeakBytes(power(size.width), power(size.height), size.fileBytes) + size.extraBytes;
}
