#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// One pixel's normal and slopes, as the depth conversion decodes them. Every
// value is evaluated in double and rounded to float when it is stored.

// The float nearest to 1 / 127.5: byte 0 decodes to -1 and byte 255 to 1.0000001.
constexpr float normalByteScale = 0.007843137718737125f;
// The float nearest to 1 / 32767.5, the same rule for 16-bit samples: 0
// decodes to -1 and 65535 to about 1.
constexpr float normalWideScale = 3.051804378628731e-05f;
// Below this length a decoded normal is taken as flat (straight up).
constexpr float flatNormalLength = 0.1f;

inline float decodeNormalByte(int value) {
    return static_cast<float>(value * static_cast<double>(normalByteScale) - 1.0);
}

inline float decodeNormalWideSample(int value) {
    return static_cast<float>(value * static_cast<double>(normalWideScale) - 1.0);
}

struct DecodedNormal {
    float x, y, z;
    bool flat;  // near grey: taken as (0, 0, 1)
};

// What each pixel of a map is to the solver: a normal, level (near grey), or
// a hole (no surface there). Level pixels and holes are solved with slope 0
// and take no part in the depth's range; level pixels are written as grey.
enum PixelKind : uint8_t { pixelNormal = 0, pixelLevel = 1, pixelHole = 2 };

// How a map's stored values become normals. Without the decoding options a
// map is read with its inversions alone, and converts from those.
struct NormalDecoding {
    NormalDecoding(int32_t flags = 0) : invertflags(flags) {}  // NOLINT: inversions alone are a whole decoding

    int32_t invertflags;  // 1: invert red (X), 2: invert green (Y), 4: invert the written depth
    // The stored red and green values that a zero component was written as,
    // which then decode to exactly 0; -1 where every value decodes as usual.
    // Looked for among the stored values, before any inversion.
    int32_t zeroRed = -1, zeroGreen = -1;
    int32_t wideZeroRed = -1, wideZeroGreen = -1;  // the same for 16-bit samples
    bool blueHoles = false;                        // a blue that decodes to z <= 0 is a hole
    bool alphaHoles = false;                       // an alpha byte of 0 is a hole
};

// The component a stored value decodes to under the decoding's zero value.
inline float decodeStoredByte(int stored, int zero, bool invert) {
    if (stored == zero) return 0.0f;
    return decodeNormalByte(invert ? 255 - stored : stored);
}

inline float decodeStoredWideSample(int stored, int zero, bool invert) {
    if (stored == zero) return 0.0f;
    return decodeNormalWideSample(invert ? 65535 - stored : stored);
}

// The unit normal of the decoded components x, y, z.
inline DecodedNormal normalOf(float x, float y, float z) {
    const float length = static_cast<float>(
        std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z));
    if (length < flatNormalLength) return {0.0f, 0.0f, 1.0f, true};
    return {static_cast<float>(static_cast<double>(x) / length), static_cast<float>(static_cast<double>(y) / length),
            static_cast<float>(static_cast<double>(z) / length), false};
}

// The unit normal of the bytes r, g, b (after any inversion).
inline DecodedNormal decodeNormal(int r, int g, int b) {
    return normalOf(decodeNormalByte(r), decodeNormalByte(g), decodeNormalByte(b));
}

// The unit normal of the 16-bit samples r, g, b (after any inversion).
inline DecodedNormal decodeWideNormal(int r, int g, int b) {
    return normalOf(decodeNormalWideSample(r), decodeNormalWideSample(g), decodeNormalWideSample(b));
}

// Pixel p of a map of four-byte pixels (and three 16-bit samples a pixel in
// wideColour, when given, which the normal then comes from): its kind and
// normal. Holes come first, so that a black or transparent pixel keeps its
// colour rather than falling under the flat rule.
inline DecodedNormal decodeMapPixel(const NormalDecoding& decoding, const uint8_t* pixels, const uint16_t* wideColour,
                                    std::size_t p, PixelKind& kind) {
    const uint8_t* pixel = pixels + p * 4;
    const bool invertRed = (decoding.invertflags & 1) != 0;
    const bool invertGreen = (decoding.invertflags & 2) != 0;
    DecodedNormal normal;
    bool hole = decoding.alphaHoles && pixel[3] == 0;
    if (wideColour) {
        const uint16_t* sample = wideColour + p * 3;
        hole = hole || (decoding.blueHoles && sample[2] <= 32767);
        normal = normalOf(decodeStoredWideSample(sample[0], decoding.wideZeroRed, invertRed),
                          decodeStoredWideSample(sample[1], decoding.wideZeroGreen, invertGreen),
                          decodeNormalWideSample(sample[2]));
    } else {
        hole = hole || (decoding.blueHoles && pixel[2] <= 127);
        normal = normalOf(decodeStoredByte(pixel[0], decoding.zeroRed, invertRed),
                          decodeStoredByte(pixel[1], decoding.zeroGreen, invertGreen), decodeNormalByte(pixel[2]));
    }
    if (hole) {
        kind = pixelHole;
        return {0.0f, 0.0f, 1.0f, true};
    }
    kind = normal.flat ? pixelLevel : pixelNormal;
    return normal;
}

// The slopes along a row and across the rows of a surface with this normal.
// z is never 0: no byte decodes to 0, and flat normals face straight up.
inline float slopeAlongRow(const DecodedNormal& n) { return static_cast<float>(-static_cast<double>(n.x) / n.z); }
inline float slopeAcrossRows(const DecodedNormal& n) { return static_cast<float>(-static_cast<double>(n.y) / n.z); }
