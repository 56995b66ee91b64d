#pragma once

// The 16-bit height PNG as libspng decodes it, for the height file tests.

#include <spng.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/png_codec.h"
#include "tests/test_support.h"

namespace testing_support {

struct HeightPng {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> values;  // bottom row first, as the TGA's rows are kept
    std::string range;             // the HeightRange text chunk
};

// The height file as libspng decodes it; false unless it is a 16-bit grey PNG.
inline bool readHeightPng(const std::string& path, HeightPng& out) {
    const Bytes file = readFileBytes(path);
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.data(), file.size());
    spng_ihdr header{};
    bool good = spng_get_ihdr(context, &header) == 0 && header.bit_depth == 16 &&
                header.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    std::vector<uint16_t> topFirst(static_cast<size_t>(header.width) * header.height);
    good = good && spng_decode_image(context, topFirst.data(), topFirst.size() * 2, SPNG_FMT_PNG, 0) == 0;
    spng_ctx_free(context);
    if (!good) return false;
    out.width = static_cast<int>(header.width);
    out.height = static_cast<int>(header.height);
    out.values.clear();
    for (int y = out.height - 1; y >= 0; --y) {
        out.values.insert(out.values.end(), topFirst.begin() + static_cast<size_t>(y) * out.width,
                          topFirst.begin() + static_cast<size_t>(y + 1) * out.width);
    }
    out.range = png_codec::textChunk(file, "HeightRange");
    return true;
}

}  // namespace testing_support
