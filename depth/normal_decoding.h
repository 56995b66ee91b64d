#pragma once

#include <cmath>

// One pixel's normal and slopes, as the depth conversion decodes them. Every
// value is evaluated in double and rounded to float when it is stored.

// The float nearest to 1 / 127.5: byte 0 decodes to -1 and byte 255 to 1.0000001.
constexpr float normalByteScale = 0.007843137718737125f;
// Below this length a decoded normal is taken as flat (straight up).
constexpr float flatNormalLength = 0.1f;

inline float decodeNormalByte(int value) {
    return static_cast<float>(value * static_cast<double>(normalByteScale) - 1.0);
}

struct DecodedNormal {
    float x, y, z;
    bool flat;  // near grey: taken as (0, 0, 1)
};

// The unit normal of the bytes r, g, b (after any inversion).
inline DecodedNormal decodeNormal(int r, int g, int b) {
    const float x = decodeNormalByte(r);
    const float y = decodeNormalByte(g);
    const float z = decodeNormalByte(b);
    const float length = static_cast<float>(
        std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z));
    if (length < flatNormalLength) return {0.0f, 0.0f, 1.0f, true};
    return {static_cast<float>(static_cast<double>(x) / length), static_cast<float>(static_cast<double>(y) / length),
            static_cast<float>(static_cast<double>(z) / length), false};
}

// The slopes along a row and across the rows of a surface with this normal.
// z is never 0: no byte decodes to 0, and flat normals face straight up.
inline float slopeAlongRow(const DecodedNormal& n) { return static_cast<float>(-static_cast<double>(n.x) / n.z); }
inline float slopeAcrossRows(const DecodedNormal& n) { return static_cast<float>(-static_cast<double>(n.y) / n.z); }
