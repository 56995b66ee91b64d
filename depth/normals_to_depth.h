#pragma once

#include <cstdint>

// What a conversion may take and give at more than a byte's precision.
struct DepthPrecision {
    // In: 16-bit red, green and blue samples of each pixel, in the buffer's
    // order; when set, the normals are decoded from these (inverted as
    // 65535 - v) instead of from the colour bytes.
    const uint16_t* wideColour = nullptr;
    // Out, when set: one value per pixel, the depth quantised to 0..65535 as
    // the byte is to 0..255 (the same range, inversion and clamping).
    uint16_t* wideDepth = nullptr;
    // Out: the height the depth spans (the solution's range over the pixels
    // that take part), in pixels; 0 when no pixel takes part.
    float heightRange = 0;
};

// Decodes the normals of a square, power-of-two, four-component buffer, solves
// for the surface they describe with `smoothsteps` sweeps per visit of a grid
// level, and writes its depth byte into depthChannel (image/image.h) of every
// pixel. invertflags: 1 inverts red (X), 2 green (Y), 4 the written depth.
// detilt: the plane that fits the solution best is taken out of it before the
// bytes are formed (see depth/tilt_removal.h).
// precision, when given, takes 16-bit samples in and gives the depth at 16
// bits out. Returns false, with the pixels unchanged, when components is not 4
// or a working buffer cannot be allocated.
bool normalsToDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components, int32_t invertflags,
                    int32_t smoothsteps, bool detilt = false, DepthPrecision* precision = nullptr);
