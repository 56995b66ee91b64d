#pragma once

#include <cstdint>
#include <memory>

// The depth of one map at 16 bits a pixel, for a height file: rows bottom
// row first like an Image, one value a pixel, 0 to 65535 spanning what the
// depth byte's 0 to 255 spans.
struct HeightField {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint16_t[]> values;
    // When asked for: the same heights before the 16-bit quantisation, in
    // pixels (0 to range), in the order of values; null otherwise.
    std::unique_ptr<float[]> heights;
    // The height that values 0 to 65535 span, in pixels (one pixel's width as
    // the unit); 0 for a map without relief.
    float range = 0;
};
