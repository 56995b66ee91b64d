/*
 * Checks transferDepth, which takes the fourth byte of source pixels as depth and writes it into
 * the target, leaving the target's three colour bytes alone. The images hold arithmetic patterns,
 * so an expected byte is either computed or read from a copy made before the call. Equal sizes,
 * resampling, refusals and an empty target each have their own test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/depth_transfer.h"
#include "tests/test_support.h"

namespace {

using testing_support::shapeImage;

using Bytes = std::vector<uint8_t>;

// Byte i of the image is (i * seed + seed / 2) mod 256.
void fill(Image& image, int32_t width, int32_t height, int32_t components, int seed) {
    shapeImage(image, width, height, components);
    // With seeds 11 and 5, byte i of two images differs by 6 * i + 3, which is odd and so never 0
    // mod 256: a depth byte left uncopied shows at every pixel.
    for (int32_t i = 0; i < imageBytes(image); ++i) image.pixels[i] = static_cast<uint8_t>(i * seed + seed / 2);
}

Bytes bytesOf(const Image& image) { return Bytes(image.pixels.get(), image.pixels.get() + imageBytes(image)); }

// A source whose depth byte names its pixel: x + 16 * y, mod 256.
void fillNamedDepth(Image& image, int32_t width, int32_t height) {
    fill(image, width, height, 4, 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // One column changes the byte by 7 and one row by 13, so a sample taken one pixel off
            // fails. Pixel (100, 37) gets 700 + 481 = 1181, stored as 157.
            image.pixels[(static_cast<size_t>(y) * width + x) * 4 + 3] = static_cast<uint8_t>(x * 7 + y * 13);
        }
    }
}

// The image must have four components; a three-channel target may be read this way only after
// transferDepth has widened it.
uint8_t depthAt(const Image& image, int32_t x, int32_t y) {
    return image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + 3];
}

TEST(DepthTransfer, EqualSizesCopyOnlyTheDepth) {
    for (int32_t components : {3, 4}) {
        Image source;
        fill(source, 5, 3, 4, 11);
        Image target;
        fill(target, 5, 3, components, 5);
        const Bytes sourceBefore = bytesOf(source);
        // The copy keeps the old layout, so colours are compared across two strides: i *
        // components before the call, i * 4 after it.
        const Bytes targetBefore = bytesOf(target);
        ASSERT_TRUE(transferDepth(source, target));
        EXPECT_EQ(sourceBefore, bytesOf(source));
        EXPECT_EQ(4, target.components);
        EXPECT_EQ(60, imageBytes(target));
        for (int i = 0; i < 15; ++i) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(targetBefore[i * components + c], target.pixels[i * 4 + c]);
            EXPECT_EQ(sourceBefore[i * 4 + 3], target.pixels[i * 4 + 3]) << i;
        }
    }
}

TEST(DepthTransfer, ResamplesByNearestNeighbour) {
    struct Case {
        int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
    };
    // Doubling, halving, a 3:2 stretch of one axis, shrinking one axis while growing the other,
    // and a single pixel on either side.
    const Case cases[] = {{256, 256, 512, 512}, {512, 512, 256, 256}, {256, 16, 384, 16},
                          {16, 16, 3, 40},      {7, 5, 1, 1},         {1, 1, 9, 2}};
    for (const Case& c : cases) {
        Image source;
        fillNamedDepth(source, c.sourceWidth, c.sourceHeight);
        Image target;
        fill(target, c.targetWidth, c.targetHeight, 4, 5);
        ASSERT_TRUE(transferDepth(source, target));
        for (int32_t y = 0; y < c.targetHeight; ++y) {
            // Multiplying before dividing rounds the exact position down, and keeps it below the
            // source size. From 16 rows to 40, row 39 reads 624 / 40 = 15, the last one.
            const int32_t sy = static_cast<int32_t>(int64_t{y} * c.sourceHeight / c.targetHeight);
            for (int32_t x = 0; x < c.targetWidth; ++x) {
                const int32_t sx = static_cast<int32_t>(int64_t{c.sourceWidth} * x / c.targetWidth);
                ASSERT_EQ(depthAt(source, sx, sy), depthAt(target, x, y))
                    << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.targetWidth << "x" << c.targetHeight
                    << " at " << x << "," << y;
            }
        }
    }
}

TEST(DepthTransfer, TheDocumentedSamplePositions) {
    Image source;
    fillNamedDepth(source, 256, 256);
    Image up;
    fill(up, 512, 512, 4, 5);
    ASSERT_TRUE(transferDepth(source, up));
    EXPECT_EQ(depthAt(source, 0, 0), depthAt(up, 1, 1));
    EXPECT_EQ(depthAt(source, 100, 37), depthAt(up, 201, 74));
    EXPECT_EQ(depthAt(source, 255, 255), depthAt(up, 511, 511));

    Image bigSource;
    fillNamedDepth(bigSource, 512, 512);
    Image down;
    fill(down, 256, 256, 4, 5);
    ASSERT_TRUE(transferDepth(bigSource, down));
    EXPECT_EQ(depthAt(bigSource, 202, 74), depthAt(down, 101, 37));

    // Going from 256 to 384 columns, x = 0, 1, 2, 3 read columns 0, 0, 1, 2, since 256 / 384 gives
    // 0 and 512 / 384 gives 1.
    Image wide;
    fill(wide, 384, 256, 3, 5);
    ASSERT_TRUE(transferDepth(source, wide));
    EXPECT_EQ(depthAt(source, 0, 9), depthAt(wide, 0, 9));
    EXPECT_EQ(depthAt(source, 0, 9), depthAt(wide, 1, 9));
    EXPECT_EQ(depthAt(source, 1, 9), depthAt(wide, 2, 9));
    EXPECT_EQ(depthAt(source, 2, 9), depthAt(wide, 3, 9));
}

TEST(DepthTransfer, RefusesAndChangesNothing) {
    struct Case {
        std::string what;
        int32_t sourceWidth, sourceHeight, sourceComponents;
        int32_t targetWidth, targetHeight, targetComponents;
    };
    const Case cases[] = {
        {"three-channel source", 4, 4, 3, 4, 4, 4}, {"grey source", 4, 4, 1, 4, 4, 4},
        {"grey target", 4, 4, 4, 4, 4, 1},          {"source without pixels", 0, 0, 4, 4, 4, 3},
        {"source without rows", 4, 0, 4, 2, 2, 4},
    };
    for (const Case& c : cases) {
        Image source;
        fill(source, c.sourceWidth, c.sourceHeight, c.sourceComponents, 11);
        Image target;
        fill(target, c.targetWidth, c.targetHeight, c.targetComponents, 5);
        const Bytes before = bytesOf(target);
        EXPECT_FALSE(transferDepth(source, target)) << c.what;
        // The case with a three-channel target would fail here if the target were widened before
        // the source was found to be empty.
        EXPECT_EQ(c.targetComponents, target.components) << c.what;
        EXPECT_EQ(before, bytesOf(target)) << c.what;
    }
}

// Having nothing to copy is a success, unlike an empty source for a target with pixels, and the
// target still becomes four-channel.
TEST(DepthTransfer, ATargetWithoutRowsNeedsNothing) {
    Image source;
    fill(source, 4, 4, 4, 11);
    Image target;
    fill(target, 8, 0, 3, 5);
    EXPECT_TRUE(transferDepth(source, target));
    EXPECT_EQ(4, target.components);
    EXPECT_EQ(0, imageBytes(target));
}

}  // namespace
