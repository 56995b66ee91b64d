#pragma once

#include <cstdint>

#include "depth/depth_precision.h"
#include "depth/normal_decoding.h"

// The depth of a normal map taken as one period of a surface that repeats:
// the slopes wrap around the edges (the pixel after the last column is the
// first column, the row after the last row the first row), and the net slope,
// which no repeating surface has, is taken out. Any width and height, solved
// at their own size. Flat pixels, quantisation and invertflags work as in
// normalsToDepth.

// The mean slopes over all pixels, in depth units per pixel.
struct MeanSlope {
    double alongRows = 0.0;
    double acrossRows = 0.0;
};

// Writes the depth byte into depthChannel (image/image.h) of every pixel of a
// four-component buffer, and the mean slope taken out into *meanSlope when
// given. Returns false, with the pixels unchanged, when components is not 4
// or working memory runs out.
// precision as for normalsToDepth.
bool normalsToTiledDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                         const NormalDecoding& decoding, MeanSlope* meanSlope = nullptr,
                         DepthPrecision* precision = nullptr);
