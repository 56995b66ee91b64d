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

// Sizes from an archive's records can be anything up to 2^64 - 1: a sum that
// would pass INT64_MAX, an entry claiming about 2^63 bytes among them, is
// refused instead of wrapping.
TEST(CheckedByteSum, RefusesSumsPastTheLargestCount) {
    const struct {
        int64_t a;
        int64_t b;
        int64_t sum;
    } cases[] = {
        {0, 0, 0},
        {1, 2, 3},
        {INT64_MAX - 5, 5, INT64_MAX},
        {INT64_MAX - 5, 6, -1},
        {int64_t{1} << 62, int64_t{1} << 62, -1},
        {INT64_MAX, INT64_MAX, -1},
        {-1, 5, -1},
        {5, -1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(checkedByteSum(c.a, c.b), c.sum) << c.a << " + " << c.b;
}
