#include "app/depth_pipeline.h"

#include <algorithm>

#include "app/batch_run.h"
#include "depth/normals_to_depth.h"
#include "image/border_lift.h"

namespace {

// The solver's working buffers, the slopes and the image itself come to about
// 32 bytes per pixel of the square side at their peak; the rest is margin for
// the allocator and the reader's passes.
constexpr int64_t peakBytesPerPixel = 40;

// Everything before the border lift.
bool depthBeforeLift(Image& image, const Settings& values, PoissonSolver& solver) {
    const int32_t width = image.width;
    const int32_t height = image.height;
    if (width > maximumDepthSide || height > maximumDepthSide) return false;

    // A reshaping step that could not allocate leaves the image as it was;
    // the shape it should have had tells us so.
    if (image.components == 3 && !addAlpha(image)) return false;
    if (width != height && !padToSquare(image)) return false;

    // For a four-component buffer a refusal can only mean that the solver ran
    // out of memory; any other buffer passes through unchanged.
    if (!normalsToDepth(solver, image.pixels.get(), image.width, image.height, image.components, values.invertflags,
                        values.smoothsteps, values.detilt != 0) &&
        image.components == 4) {
        return false;
    }

    if ((image.width != width || image.height != height) && !cropTo(image, width, height)) return false;
    return true;
}

}  // namespace

bool runDepthPipeline(Image& image) {
    PoissonSolver solver;
    if (!depthBeforeLift(image, settings, solver)) return false;
    if (settings.liftborder != 0) liftImageBorder(image, Settings::depthChannel, settings.liftborder);
    return true;
}

bool runDepthPipeline(Image& image, const Settings& values, BatchContext& batch) {
    if (!depthBeforeLift(image, values, batch.solver())) return false;
    int32_t liftborder = batch.liftborder();
    if (liftborder != 0) liftImageBorder(image, Settings::depthChannel, liftborder);
    batch.leaveLiftborder(liftborder);
    return true;
}

int64_t conversionPeakBytes(int32_t width, int32_t height, int64_t fileBytes) {
    // Sides up to 65535 and files below an exabyte: no overflow.
    const int64_t side = std::clamp<int64_t>(std::max(width, height), 1, 65535);
    return peakBytesPerPixel * side * side + std::clamp<int64_t>(fileBytes, 0, int64_t{1} << 60);
}
