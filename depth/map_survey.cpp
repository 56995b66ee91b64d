/*
 * Scans a map's stored samples without decoding a normal. The zero search first finds the largest
 * blue, then tallies red and green only where blue equals it, so both channels are judged on the
 * same pixels but independently. The hole count uses the thresholds of decodeMapPixel, so for
 * four-byte pixels its share matches what comes out there as pixelHole.
 */
#include "depth/map_survey.h"

#include <algorithm>

#include "depth/normal_decoding.h"

namespace {

// The zero values of count pixels of `stride` samples, R, G, B first, whose
// candidates are high (128 or 32768) and high - 1.
template <class Sample>
ZeroValues findZeroValues(const Sample* samples, std::size_t count, std::size_t stride, int32_t high) {
    ZeroValues zero{high, high};
    if (count == 0) return zero;
    Sample topBlue = 0;
    for (std::size_t p = 0; p < count; ++p) topBlue = std::max(topBlue, samples[p * stride + 2]);
    std::size_t flatPixels = 0;
    std::size_t redHigh = 0, redLow = 0, greenHigh = 0, greenLow = 0;
    for (std::size_t p = 0; p < count; ++p) {
        const Sample* pixel = samples + p * stride;
        if (pixel[2] != topBlue) continue;
        ++flatPixels;
        redHigh += pixel[0] == high;
        redLow += pixel[0] == high - 1;
        greenHigh += pixel[1] == high;
        greenLow += pixel[1] == high - 1;
    }
    if (flatPixels < minimumFlatPixels) return zero;
    // A tie, 0 against 0 included, keeps high: among 70 flat pixels, 40 reds of 127 against 30 of
    // 128 give 127, but 35 against 35 leave 128.
    if (redLow > redHigh) zero.red = high - 1;
    if (greenLow > greenHigh) zero.green = high - 1;
    return zero;
}

}  // namespace

ZeroValues findZeroBytes(const uint8_t* pixels, std::size_t count, int32_t components) {
    return findZeroValues(pixels, count, static_cast<std::size_t>(components), 128);
}

ZeroValues findZeroWideSamples(const uint16_t* samples, std::size_t count) {
    return findZeroValues(samples, count, 3, 32768);
}

bool alphaIsMask(const uint8_t* pixels, std::size_t count) {
    bool clear = false;
    bool opaque = false;
    for (std::size_t p = 0; p < count; ++p) {
        const uint8_t alpha = pixels[p * 4 + 3];
        if (alpha == 0) {
            clear = true;
        } else if (alpha == 255) {
            opaque = true;
        } else {
            return false;
        }
    }
    // False for zero pixels too, as neither value was then seen.
    return clear && opaque;
}

double holeShare(const uint8_t* pixels, const uint16_t* wideColour, std::size_t count, int32_t components,
                 const NormalDecoding& decoding) {
    if (count == 0) return 0.0;
    std::size_t holes = 0;
    for (std::size_t p = 0; p < count; ++p) {
        const uint8_t* pixel = pixels + p * static_cast<std::size_t>(components);
        // Blue 127 decodes to about -0.004 and 128 to about +0.004, so the bound splits at z = 0.
        const bool blueHole = wideColour ? wideColour[p * 3 + 2] <= 32767 : pixel[2] <= 127;
        // A pixel that is a hole by both rules still adds one.
        holes += (decoding.blueHoles && blueHole) || (decoding.alphaHoles && components == 4 && pixel[3] == 0);
    }
    return static_cast<double>(holes) / static_cast<double>(count);
}
