#include "depth/packed_pixel_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// Kinds set in runs of any length that starts on a byte give back, a byte a
// pixel, every kind where it was: rows of widths that fill no whole byte and
// runs that end a row short.
TEST(PackedPixelKinds, GivesBackEveryKindSetInRuns) {
    std::mt19937 random(3);
    for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 9, 255, 257}) {
        for (std::size_t runLength : {std::size_t{4}, std::size_t{8}, std::size_t{256}}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", runs of " << runLength);
            const int32_t height = 3;
            std::vector<uint8_t> kinds(static_cast<std::size_t>(width) * height);
            for (uint8_t& kind : kinds) kind = static_cast<uint8_t>(random() % 3);
            PackedPixelKinds packed;
            ASSERT_TRUE(packed.allocate(width, height));
            // The rows in an order of their own, as threads would set them.
            for (int64_t row : {2, 0, 1}) {
                const uint8_t* rowKinds = kinds.data() + row * width;
                for (std::size_t column = 0; column < static_cast<std::size_t>(width); column += runLength) {
                    const std::size_t run = std::min(runLength, static_cast<std::size_t>(width) - column);
                    packed.setRun(row, column, run, rowKinds + column);
                }
            }
            std::vector<uint8_t> unpacked(kinds.size(), 99);
            packed.unpackRows(0, 1, unpacked.data());
            packed.unpackRows(1, height, unpacked.data());
            EXPECT_EQ(unpacked, kinds);
        }
    }
}
