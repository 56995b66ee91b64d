#include "app/depth_pipeline.h"

#include "app/settings.h"
#include "depth/normals_to_depth.h"
#include "image/border_lift.h"

bool runDepthPipeline(Image& image) {
    const int32_t width = image.width;
    const int32_t height = image.height;
    if (width > maximumDepthSide || height > maximumDepthSide) return false;

    // A reshaping step that could not allocate leaves the image as it was;
    // the shape it should have had tells us so.
    if (image.components == 3 && !addAlpha(image)) return false;
    if (width != height && !padToSquare(image)) return false;

    // For a four-component buffer a refusal can only mean that the solver ran
    // out of memory; any other buffer passes through unchanged.
    if (!normalsToDepth(image.pixels.get(), image.width, image.height, image.components, settings.invertflags,
                        settings.smoothsteps, settings.detilt != 0) &&
        image.components == 4) {
        return false;
    }

    if ((image.width != width || image.height != height) && !cropTo(image, width, height)) return false;

    if (settings.liftborder != 0) liftImageBorder(image, Settings::depthChannel, settings.liftborder);
    return true;
}
