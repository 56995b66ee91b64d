#pragma once

#include "image/image.h"

// The largest square side the pipeline takes on; above it the buffers of the
// solver would not be addressable with the record's 32-bit sizes.
constexpr int32_t maximumDepthSide = 16384;

// Runs the conversion sequence on a loaded image whose sides are powers of two:
// alpha channel, padding to a square, depth, crop back, border lift. Returns
// false when the image could not be converted (too large, or out of memory);
// the image is then not fit to be written.
bool runDepthPipeline(Image& image);
