#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "depth/depth_precision.h"
#include "depth/normal_decoding.h"
#include "depth/solver_schedule.h"
#include "depth/value_range.h"
#include "image/image.h"

// The two ends of a depth conversion that every solver shares: the pixels'
// bytes into slopes, and solution values back into depth bytes.

// Pixels per thread below which splitting a pass costs more than it saves.
constexpr int64_t depthPixelsPerThread = 16384;

// Decodes the normals of the count four-byte pixels from pixel first on, as
// `decoding` says, into their slopes along and across the rows, gx[0 .. count)
// and gy[0 .. count), and, unless flat is null, gives in flat[0 .. count) each
// pixel's PixelKind (level: the flat rule took it as level). Runs
// on the calling thread; the pixels are not changed. With wideColour (three
// 16-bit samples a pixel) the normals come from those samples instead of the
// bytes. pixels and wideColour are the whole image's.
void decodeSlopeRun(const uint8_t* pixels, std::size_t first, std::size_t count, const NormalDecoding& decoding,
                    uint8_t* flat, float* gx, float* gy, const uint16_t* wideColour = nullptr);

// The depth byte for solution value v in the range [minimum, maximum] of the
// pixels that took part. Values of skipped pixels may fall outside it and are
// clamped; a range of zero width has no slope to show and gives the middle.
// top: the largest value, 255 for the byte and 65535 for 16 bits.
inline int quantiseDepth(float v, float minimum, float maximum, int top = 255) {
    const double range = static_cast<double>(maximum) - minimum;
    if (range == 0.0) return top / 2;
    double t = ((static_cast<double>(v) - minimum) * top) / range;
    if (!(t > 0.0)) t = 0.0;  // a NaN counts as 0 too
    if (t > top) t = top;
    return static_cast<int>(t);
}

// Where v lies in [minimum, maximum], 0 to 1 and clamped as quantiseDepth
// clamps it, before any quantisation; a range of zero width gives the middle.
inline double depthPlace(float v, float minimum, float maximum) {
    const double range = static_cast<double>(maximum) - minimum;
    if (range == 0.0) return 0.5;
    double t = (static_cast<double>(v) - minimum) / range;
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    return t;
}

// The largest 16-bit depth value.
constexpr int wideDepthTop = 65535;

// Writes the depth byte of every pixel from valueAt(row, column), the solved
// value there, scaled over the range of the pixels that flat marks as normals
// (a PixelKind a pixel; bit 4 of invertflags inverts the byte), and gives the
// level pixels colour 128, 128, 128; holes keep theirs.
// precision, when given, gets the 16-bit depth (when it asks for it) and the
// range in solution units times unitsToPixels.
template <class ValueAt>
void writeDepthBytes(uint8_t* pixels, int32_t width, int32_t height, const uint8_t* flat, int32_t invertflags,
                     const ValueAt& valueAt, DepthPrecision* precision = nullptr, double unitsToPixels = 1.0) {
    uint16_t* wideDepth = precision ? precision->wideDepth : nullptr;
    // The bounds the range search starts from, beyond any solution value: when
    // no pixel takes part they stay, and every pixel gets the middle byte.
    const float emptyRangeBound = 1e20f;
    const std::size_t rowPixels = static_cast<std::size_t>(width);
    const int64_t rowsPerThread = std::max<int64_t>(1, depthPixelsPerThread / width);

    // Pixels that are grey after the flat rule take no part in the range.
    // A pixel that was exactly 128, 128, 128 always falls under the flat rule.
    const ValueRange range = findValueRange(height, rowsPerThread, ValueRange{emptyRangeBound, -emptyRangeBound},
                                            [&](int64_t firstRow, int64_t endRow, ValueRange& piece) {
                                                for (int64_t i = firstRow; i < endRow; ++i) {
                                                    const uint8_t* flatRow =
                                                        flat + static_cast<std::size_t>(i) * rowPixels;
                                                    for (std::size_t j = 0; j < rowPixels; ++j) {
                                                        if (flatRow[j]) continue;
                                                        const float v = valueAt(i, j);
                                                        if (v < piece.minimum) piece.minimum = v;
                                                        if (v > piece.maximum) piece.maximum = v;
                                                    }
                                                }
                                            });

    const double heightRange =
        range.maximum >= range.minimum ? (static_cast<double>(range.maximum) - range.minimum) * unitsToPixels : 0.0;
    float* heights = precision ? precision->heights : nullptr;
    forEachRange(height, rowsPerThread, [&](int64_t firstRow, int64_t endRow) {
        for (int64_t i = firstRow; i < endRow; ++i) {
            const std::size_t rowStart = static_cast<std::size_t>(i) * rowPixels;
            for (std::size_t j = 0; j < rowPixels; ++j) {
                uint8_t* pixel = pixels + (rowStart + j) * 4;
                if (flat[rowStart + j] == pixelLevel) {
                    pixel[0] = 128;
                    pixel[1] = 128;
                    pixel[2] = 128;
                }
                const float v = valueAt(i, j);
                const int q = quantiseDepth(v, range.minimum, range.maximum);
                pixel[depthChannel] = static_cast<uint8_t>((invertflags & 4) ? 255 - q : q);
                if (wideDepth) {
                    const int wide = quantiseDepth(v, range.minimum, range.maximum, wideDepthTop);
                    wideDepth[rowStart + j] = static_cast<uint16_t>((invertflags & 4) ? wideDepthTop - wide : wide);
                }
                if (heights) {
                    const double place = depthPlace(v, range.minimum, range.maximum);
                    heights[rowStart + j] = static_cast<float>(((invertflags & 4) ? 1.0 - place : place) * heightRange);
                }
            }
        }
    });
    if (precision) precision->heightRange = static_cast<float>(heightRange);
}
