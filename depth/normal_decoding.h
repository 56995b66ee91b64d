#pragma once

#include <cmath>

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

// The slopes along a row and across the rows of a surface with this normal.
// z is never 0: no byte decodes to 0, and flat normals face straight up.
inline float slopeAlongRow(const DecodedNormal& n) { return static_cast<float>(-static_cast<double>(n.x) / n.z); }
inline float slopeAcrossRows(const DecodedNormal& n) { return static_cast<float>(-static_cast<double>(n.y) / n.z); }
