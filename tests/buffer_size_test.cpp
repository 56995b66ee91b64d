#include <gtest/gtest.h>

#include <cstdint>

#include "image/buffer_size.h"

namespace {

TEST(CheckedBufferSize, EdgeCases) {
    struct Case {
        int64_t width, height, components;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {0, 65535, 4, 0},
        {65535, 0, 4, 0},
        {7, 5, 0, 0},
        {0, INT64_MAX, INT64_MAX, 0},  // an empty picture, however large the other factors
        {1, 1, 1, 1},
        {2, 3, 4, 24},
        {65535, 32768, 1, 2147450880},  // the largest TGA of one byte per pixel that fits
        {65535, 32769, 1, -1},
        {65535, 65535, 4, -1},
        {INT32_MAX, 1, 1, INT32_MAX},
        {1, INT32_MAX, 1, INT32_MAX},
        {1, 1, INT32_MAX, INT32_MAX},
        {INT32_MAX, 1, 2, -1},
        {int64_t{INT32_MAX} + 1, 1, 1, -1},
        {46341, 46341, 1, -1},  // 46341 squared is just above INT32_MAX
        {46340, 46340, 1, 2147395600},
        {65536, 65536, 65536, -1},  // 2^48: wraps to 0 in 32-bit arithmetic
        {INT64_MAX, INT64_MAX, INT64_MAX, -1},
        {4294967295, 4294967295, 3, -1},  // libjpeg's largest dimensions
        {-1, 1, 1, -1},
        {1, -1, 1, -1},
        {1, 1, -1, -1},
        {-2, -3, 4, -1},  // a positive product of negative sides
        {0, -1, 4, -1},
        {INT64_MIN, 1, 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, checkedBufferSize(c.width, c.height, c.components))
            << c.width << " x " << c.height << " x " << c.components;
    }
}

}  // namespace
