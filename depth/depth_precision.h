#pragma once

#include <cstdint>

struct SurfaceFit;

// What a depth conversion may take and give at more than a byte's precision.
struct DepthPrecision {
    // In: 16-bit red, green and blue samples of each pixel, in the buffer's
    // order; when set, the normals are decoded from these (inverted as
    // 65535 - v) instead of from the colour bytes.
    const uint16_t* wideColour = nullptr;
    // Out, when set: one value per pixel, the depth quantised to 0..65535 as
    // the byte is to 0..255 (the same range, inversion and clamping).
    uint16_t* wideDepth = nullptr;
    // Out, when set: one value per pixel, the height the 16-bit depth holds
    // before it is quantised, in pixels: the depth's place in its range (0 to
    // 1, inverted and clamped as the byte is) times heightRange.
    float* heights = nullptr;
    // Out: the height the depth spans (the solution's range over the pixels
    // that take part), in pixels; 0 when no pixel takes part.
    float heightRange = 0;
    // Out, when set: how well the solved surface fits the normals
    // (depth/surface_fit.h), measured before any byte is written.
    SurfaceFit* fit = nullptr;
};
