#pragma once

#include <cstdint>

#include "depth/normal_decoding.h"

// Which way a normal map's green channel points, judged from the map alone.
//
// The slopes of a surface have no curl: the change of the slope along a row,
// taken across the rows, equals the change of the slope across the rows, taken
// along a row. Reading the green channel the wrong way round negates one of
// the two, so the wrong reading has a curl twice the mixed slope change of the
// surface, and the right one only what 8-bit rounding and compression leave.
// The two readings' curl energies E_up and E_down are compared.

enum class GreenDirection { up, down, unknown };

// Why no direction could be told.
enum class GreenDoubt { none, noRelief, noClearReading, outOfMemory };

struct GreenConventionHint {
    GreenDirection direction = GreenDirection::unknown;
    GreenDoubt doubt = GreenDoubt::none;
    // (E_worse - E_better) / (E_up + E_down), from 0 (both readings alike, as
    // in noise) to 1 (the better reading has no curl at all).
    double confidence = 0.0;
};

// Judges the green convention of a map of width x height pixels of components
// (3 or 4) bytes, R, G, B first, rows bottom first, decoded as the depth
// conversion decodes them under `decoding` (flat rule, zero values and holes
// included; of its inversions only red's). "Up" means that green 255 points
// toward the top row.
// Nothing is written; the map's pixels stay as they are.
GreenConventionHint judgeGreenConvention(const uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                                         const NormalDecoding& decoding);
