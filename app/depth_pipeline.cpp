#include "app/depth_pipeline.h"

#include <algorithm>

#include "app/batch_run.h"
#include "depth/normals_to_depth.h"
#include "depth/tiled_depth.h"
#include "image/border_lift.h"

namespace {

// The solver's working buffers, the slopes and the image itself come to about
// 32 bytes per pixel of the square side at their peak; the rest is margin for
// the allocator and the reader's passes.
constexpr int64_t peakBytesPerPixel = 40;

// Under -tile: the map at its own size, with the same failure rules.
Status tiledDepth(Image& image, const Settings& values, MeanSlope* meanSlope, DepthPrecision* precision) {
    if (image.components == 3 && !addAlpha(image)) return failure(FailureKind::outOfMemory);
    // Only a four-component buffer gets depth; any other passes through
    // unchanged. For one, a refusal can only mean that memory ran out.
    if (image.components == 4 && !normalsToTiledDepth(image.pixels.get(), image.width, image.height, image.components,
                                                      values.invertflags, meanSlope, precision)) {
        return failure(FailureKind::outOfMemory);
    }
    return success();
}

// Everything before the border lift.
Status depthBeforeLift(Image& image, const Settings& values, PoissonSolver& solver, MeanSlope* meanSlope) {
    const int32_t width = image.width;
    const int32_t height = image.height;
    if (width > maximumDepthSide || height > maximumDepthSide) {
        return failure(FailureKind::sideTooLarge, maximumDepthSide);
    }
    // The samples are taken where they lie once reshaping has replaced them.
    DepthPrecision precision;
    if (values.tile) {
        precision.wideColour = image.wideColour.get();
        return tiledDepth(image, values, meanSlope, &precision);
    }

    // A reshaping step fails only for want of memory, and leaves the image as it was.
    if (image.components == 3 && !addAlpha(image)) return failure(FailureKind::outOfMemory);
    if (width != height && !padToSquare(image)) return failure(FailureKind::outOfMemory);

    // Only a four-component buffer gets depth; any other passes through unchanged.
    if (image.components == 4) {
        precision.wideColour = image.wideColour.get();
        const Status depth = normalsToDepth(solver, image.pixels.get(), image.width, image.height, image.components,
                                            values.invertflags, values.smoothsteps, values.detilt != 0, &precision);
        if (!depth.ok()) return depth;
    }

    if ((image.width != width || image.height != height) && !cropTo(image, width, height)) {
        return failure(FailureKind::outOfMemory);
    }
    return success();
}

}  // namespace

bool pipelineTakesSize(const Settings& values, int32_t width, int32_t height) {
    if (values.tile) return width >= 1 && height >= 1;
    return isPowerOfTwo(width) && isPowerOfTwo(height);
}

Status runDepthPipeline(Image& image) {
    PoissonSolver solver;
    const Status status = depthBeforeLift(image, settings, solver, nullptr);
    if (!status.ok()) return status;
    if (settings.liftborder != 0) liftImageBorder(image, Settings::depthChannel, settings.liftborder);
    return success();
}

Status runDepthPipeline(Image& image, const Settings& values, BatchContext& batch, MeanSlope* meanSlope) {
    const Status status = depthBeforeLift(image, values, batch.solver(), meanSlope);
    if (!status.ok()) return status;
    int32_t liftborder = batch.liftborder();
    if (liftborder != 0) liftImageBorder(image, Settings::depthChannel, liftborder);
    batch.leaveLiftborder(liftborder);
    return success();
}

int64_t conversionPeakBytes(int32_t width, int32_t height, int64_t fileBytes) {
    // Sides up to 65535 and files below an exabyte: no overflow.
    const int64_t side = std::clamp<int64_t>(std::max(width, height), 1, 65535);
    return peakBytesPerPixel * side * side + std::clamp<int64_t>(fileBytes, 0, int64_t{1} << 60);
}
