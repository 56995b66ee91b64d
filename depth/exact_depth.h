#pragma once

#include <cstdint>

#include "depth/depth_precision.h"
#include "depth/normal_decoding.h"

// The depth of a normal map as the least-squares surface of its slopes on its
// own width x height grid, with free borders: the heights h that minimise the
// sum, over every pair of neighbouring pixels p and q along a row or across
// the rows, of (h_q - h_p - (g_p + g_q) / 2)^2, g being the slope along that
// direction. The slopes, flat pixels, holes, quantisation and the decoding are
// as in normalsToDepth; the solve is direct (depth/free_border_poisson.h), at any
// width and height.

// Writes the depth byte into depthChannel (image/image.h) of every pixel of a
// four-component buffer. detilt: the plane that fits the surface best is
// taken out first, as normalsToDepth does. precision as for normalsToDepth.
// Returns false, with the pixels unchanged, when components is not 4 or
// working memory runs out.
bool normalsToExactDepth(uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                         const NormalDecoding& decoding, bool detilt = false, DepthPrecision* precision = nullptr);
