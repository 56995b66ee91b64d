/*
 * Checks liftImageBorder, which raises one byte of each pixel near the image's edges along a ramp
 * that starts at 255 on the edge and falls with distance. Each test sets liftborder, builds an
 * image with fill, runs the lift and compares bytes with values worked out independently. The band
 * width is passed as a variable the lift may lower, so it is an output to check as well as an
 * input. Where a row band and a column band overlap, the larger ramp value is expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image/border_lift.h"
#include "tests/test_support.h"

namespace {

using testing_support::shapeImage;

// A components-byte image whose depth bytes (offset 3) are all `depth` and
// whose other bytes are 7.
void fill(Image& image, int32_t width, int32_t height, int32_t components, uint8_t depth) {
    // With fewer than four components the remainder below never reaches 3, so every byte is 7 and
    // depth has no effect.
    shapeImage(image, width, height, components);
    for (int32_t i = 0; i < imageBytes(image); ++i) image.pixels[i] = (i % components == 3) ? depth : 7;
}

// Needs at least four components, as offset 3 would otherwise fall in a later pixel or past the
// end. Row 0 is the bottom row.
uint8_t depthAt(const Image& image, int32_t x, int32_t y) {
    return image.pixels[(static_cast<size_t>(y) * image.width + x) * image.components + 3];
}

// The band width the lift reads and may lower, as the driver's setting would be.
class BorderLift : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so a width lowered in one test does not reach
    // the next.
    int32_t liftborder = 0;
};

TEST_F(BorderLift, RampValuesByDistanceFromTheEdge) {
    struct Case {
        int32_t band;
        // The values follow 255 - 256 * d * d / (L * L) with the quotient truncated: for L = 3 and
        // d = 2, 1024 / 9 gives 113, and 255 - 113 = 142.
        std::vector<int> ramp;  // by distance d = 0, 1, ...
    };
    const Case cases[] = {
        {1, {255}},
        {2, {255, 191}},
        {3, {255, 227, 142}},
        {4, {255, 239, 191, 111}},
        {8, {255, 251, 239, 219, 191, 155, 111, 59}},
    };
    for (const Case& c : cases) {
        liftborder = c.band;
        Image image;
        // Side 32 is enough for the widest band, 8: column 16 is at least 15 pixels from the left
        // and right edges, so only the bottom or top band can reach it.
        fill(image, 32, 32, 4, 0);
        liftImageBorder(image, depthChannel, liftborder);
        EXPECT_EQ(c.band, liftborder);
        // The middle of each side sees only its own band.
        for (int d = 0; d < 16; ++d) {
            const int expected = d < c.band ? c.ramp[static_cast<size_t>(d)] : 0;
            EXPECT_EQ(expected, depthAt(image, 16, d)) << "L " << c.band << " bottom d " << d;
            EXPECT_EQ(expected, depthAt(image, 16, 31 - d)) << "L " << c.band << " top d " << d;
            EXPECT_EQ(expected, depthAt(image, d, 16)) << "L " << c.band << " left d " << d;
            EXPECT_EQ(expected, depthAt(image, 31 - d, 16)) << "L " << c.band << " right d " << d;
        }
    }
}

TEST_F(BorderLift, EveryWriteIsAMaximum) {
    liftborder = 4;
    Image image;
    fill(image, 16, 16, 4, 0);
    image.pixels[(2 * 16 + 8) * 4 + 3] = 200;  // two rows above the bottom edge, ramp 191
    // Below the ramp value 191 for this row, so it must be raised to 191, while its neighbour at
    // 200 must stay.
    image.pixels[(2 * 16 + 9) * 4 + 3] = 180;
    liftImageBorder(image, depthChannel, liftborder);

    const int ramp[] = {255, 239, 191, 111};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int dx = std::min(x, 15 - x);
            const int dy = std::min(y, 15 - y);
            int expected = 0;
            if (dx < 4) expected = std::max(expected, ramp[dx]);
            if (dy < 4) expected = std::max(expected, ramp[dy]);
            if (x == 8 && y == 2) expected = 200;
            EXPECT_EQ(expected, depthAt(image, x, y)) << "column " << x << " row " << y;
        }
    }
    // In a corner the nearer edge decides: here the column gives 255 and the row 239.
    EXPECT_EQ(255, depthAt(image, 0, 1));
    EXPECT_EQ(239, depthAt(image, 1, 2));
    // The other bytes are never touched.
    for (int32_t i = 0; i < imageBytes(image); ++i) {
        if (i % 4 != 3) {
            ASSERT_EQ(7, image.pixels[i]) << i;
        }
    }
}

TEST_F(BorderLift, ClampsTheBandForTheRestOfTheRun) {
    struct Case {
        int32_t setting, width, height;
        int32_t lowered;
    };
    // The limit is half the shorter side, rounded down: 16 x 8 gives 4, and a side of 1 gives 0,
    // which lifts nothing. The last case sits exactly on the limit and stays at 2.
    const Case cases[] = {{100, 16, 8, 4}, {100, 8, 16, 4}, {3, 4, 16, 2}, {5, 16, 1, 0}, {5, 1, 16, 0}, {2, 4, 4, 2}};
    for (const Case& c : cases) {
        liftborder = c.setting;
        Image image;
        fill(image, c.width, c.height, 4, 0);
        liftImageBorder(image, depthChannel, liftborder);
        EXPECT_EQ(c.lowered, liftborder) << c.width << "x" << c.height;
        // Every depth byte is the larger of its row and column ramp values.
        const std::vector<int> ramp = c.lowered == 4   ? std::vector<int>{255, 239, 191, 111}
                                      : c.lowered == 2 ? std::vector<int>{255, 191}
                                                       : std::vector<int>{};
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const size_t dx = static_cast<size_t>(std::min(x, c.width - 1 - x));
                const size_t dy = static_cast<size_t>(std::min(y, c.height - 1 - y));
                int expected = 0;
                if (dx < ramp.size()) expected = std::max(expected, ramp[dx]);
                if (dy < ramp.size()) expected = std::max(expected, ramp[dy]);
                ASSERT_EQ(expected, depthAt(image, x, y)) << c.width << "x" << c.height << " at " << x << "," << y;
            }
        }
    }

    // The lowered value holds for the next, larger image.
    liftborder = 100;
    Image small;
    fill(small, 16, 8, 4, 0);
    liftImageBorder(small, depthChannel, liftborder);
    // By itself a 64 x 64 image would allow a band of 32, and row 4 would be lifted. The 0
    // expected there shows that the band of 4 left by the small image is used.
    Image large;
    fill(large, 64, 64, 4, 0);
    liftImageBorder(large, depthChannel, liftborder);
    EXPECT_EQ(4, liftborder);
    EXPECT_EQ(111, depthAt(large, 32, 3));
    EXPECT_EQ(0, depthAt(large, 32, 4));
}

TEST_F(BorderLift, LeavesImagesItDoesNotApplyTo) {
    struct Case {
        int32_t setting, components, channel;
    };
    // Two widths that are not positive, then channel offsets outside the pixel: 3 with three
    // components or one, 4 with four, and -1. The setting must come back unchanged too, even when
    // it is negative.
    const Case cases[] = {{0, 4, 3}, {-3, 4, 3}, {4, 3, 3}, {4, 1, 3}, {4, 4, 4}, {4, 4, -1}};
    for (const Case& c : cases) {
        liftborder = c.setting;
        Image image;
        fill(image, 16, 16, c.components, 0);
        const std::vector<uint8_t> before(image.pixels.get(), image.pixels.get() + imageBytes(image));
        liftImageBorder(image, c.channel, liftborder);
        EXPECT_EQ(before, std::vector<uint8_t>(image.pixels.get(), image.pixels.get() + imageBytes(image)));
        EXPECT_EQ(c.setting, liftborder);
    }
}

TEST_F(BorderLift, OtherChannelOffsets) {
    liftborder = 1;
    Image image;
    fill(image, 4, 4, 4, 0);
    liftImageBorder(image, 0, liftborder);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const bool edge = x == 0 || y == 0 || x == 3 || y == 3;
            // A band of 1 lifts just the outermost pixels, so the four inner ones keep the 7 from
            // fill. The depth bytes stay 0, since the ramp goes to the channel asked for.
            EXPECT_EQ(edge ? 255 : 7, image.pixels[(y * 4 + x) * 4]);
            EXPECT_EQ(0, depthAt(image, x, y));
        }
    }
}

}  // namespace
