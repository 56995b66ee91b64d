#pragma once

#include <cstddef>
#include <cstdint>

// What a map's stored values tell about how to read it, looked for before
// anything is decoded.

// The stored red and green values that an encoder wrote a zero component as:
// 128 (round((0 + 1) x 127.5)) or 127 for bytes, 32768 or 32767 for 16-bit
// samples. They are looked for among the pixels whose blue is the map's
// largest, which lie flat wherever a map has flat areas; 127 (32767) is taken
// only where it occurs more often there than 128 (32768), among at least
// minimumFlatPixels such pixels.
struct ZeroValues {
    int32_t red;
    int32_t green;
};

constexpr std::size_t minimumFlatPixels = 64;

// Pixels of `components` bytes (3 or 4), R, G, B first.
ZeroValues findZeroBytes(const uint8_t* pixels, std::size_t count, int32_t components);
// Three 16-bit samples a pixel, R, G, B.
ZeroValues findZeroWideSamples(const uint16_t* samples, std::size_t count);

// Whether the alpha bytes of the count four-byte pixels hold 0 and 255 and
// nothing else: a mask of where the map has a surface. Graded alpha is often
// height, and an alpha of one value masks nothing.
bool alphaIsMask(const uint8_t* pixels, std::size_t count);

struct NormalDecoding;

// The share of the count pixels of `components` bytes (with three 16-bit
// samples a pixel in wideColour, when given) that `decoding` takes as holes.
double holeShare(const uint8_t* pixels, const uint16_t* wideColour, std::size_t count, int32_t components,
                 const NormalDecoding& decoding);
