/*
 * Checks the image record and the functions that reshape it in place: adding alpha, padding to a
 * square, cropping and flipping. The tests mostly fill a small image with a known byte pattern,
 * copy its bytes, make the call and compare the new buffer with the copy. The reshaping calls that
 * return a bool give true when the image was changed and false both when there is nothing to do
 * and when they refuse. Rows lie bottom first in the buffer, so rows added at the top come at its
 * end. Each test builds its own images, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/image.h"
#include "tests/test_support.h"

namespace {

using testing_support::shapeImage;

using Bytes = std::vector<uint8_t>;

// An image whose byte i is (i * 7 + 1) mod 256, so that every moved byte is seen.
void fill(Image& image, int32_t width, int32_t height, int32_t components) {
    shapeImage(image, width, height, components);
    // Since 7 is odd, the values repeat only after 256 bytes. The largest image filled here has
    // 64, so its bytes all differ, and none equals the 0 of a new alpha byte or the 128 of
    // padding.
    for (int32_t i = 0; i < imageBytes(image); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7 + 1);
}

// Copies the pixels, so the result outlives a call that replaces the buffer. The record must hold
// as many bytes as its fields announce; after releasePixels it does not.
Bytes bytesOf(const Image& image) { return Bytes(image.pixels.get(), image.pixels.get() + imageBytes(image)); }

// Components 0 is how the driver tells that nothing was loaded.
TEST(ImageRecord, NewRecordHoldsNothingAndReleaseKeepsTheFields) {
    Image image;
    EXPECT_EQ(0, image.components);
    EXPECT_EQ(nullptr, image.pixels);

    fill(image, 2, 3, 4);
    image.releasePixels();
    EXPECT_EQ(nullptr, image.pixels);
    EXPECT_EQ(2, image.width);
    EXPECT_EQ(3, image.height);
    EXPECT_EQ(4, image.components);
    // The size comes from the fields alone, 2 * 3 * 4, so a non-zero size does not prove that
    // there are pixels.
    EXPECT_EQ(24, imageBytes(image));
}

TEST(ImageRecord, IsPowerOfTwo) {
    struct Case {
        int32_t value;
        bool expected;
    };
    // 0 and INT32_MIN are the traps: the usual test of value & (value - 1) lets 0 through, and
    // INT32_MIN has a single bit set although it is negative.
    const Case cases[] = {{0, false},         {1, true},       {2, true},          {3, false},
                          {6, false},         {1024, true},    {65536, true},      {-1, false},
                          {INT32_MIN, false}, {1 << 30, true}, {INT32_MAX, false}, {96, false}};
    for (const Case& c : cases) EXPECT_EQ(c.expected, isPowerOfTwo(c.value)) << c.value;
}

TEST(ImageReshaping, AddAlphaAppendsAZeroAlphaByte) {
    Image image;
    fill(image, 2, 2, 3);
    const Bytes rgb = bytesOf(image);
    ASSERT_TRUE(addAlpha(image));
    EXPECT_EQ(4, image.components);
    EXPECT_EQ(16, imageBytes(image));
    EXPECT_EQ(2, image.width);
    EXPECT_EQ(2, image.height);
    // Pixel 1 moves from bytes 3 to 5 to bytes 4 to 6, and byte 7 is its new alpha.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rgb[3 * i + 0], image.pixels[4 * i + 0]);
        EXPECT_EQ(rgb[3 * i + 1], image.pixels[4 * i + 1]);
        EXPECT_EQ(rgb[3 * i + 2], image.pixels[4 * i + 2]);
        EXPECT_EQ(0, image.pixels[4 * i + 3]);
    }
}

TEST(ImageReshaping, NothingToDoLeavesTheImageUntouched) {
    for (int32_t components : {1, 4}) {
        Image image;
        fill(image, 2, 2, components);
        const uint8_t* before = image.pixels.get();
        const Bytes bytes = bytesOf(image);
        EXPECT_FALSE(addAlpha(image)) << components;
        EXPECT_FALSE(padToSquare(image)) << components;
        EXPECT_FALSE(cropTo(image, 2, 2)) << components;
        // The same pointer shows that no buffer was allocated and swapped in, which equal bytes
        // alone would not.
        EXPECT_EQ(before, image.pixels.get());
        EXPECT_EQ(bytes, bytesOf(image));
        EXPECT_EQ(components, image.components);
        EXPECT_EQ(2 * 2 * components, imageBytes(image));
    }
}

TEST(ImageReshaping, PadToSquareAddsRowsAtTheTop) {
    Image image;
    fill(image, 4, 2, 4);
    const Bytes old = bytesOf(image);
    ASSERT_TRUE(padToSquare(image));
    EXPECT_EQ(4, image.width);
    EXPECT_EQ(4, image.height);
    EXPECT_EQ(64, imageBytes(image));
    const Bytes now = bytesOf(image);
    // The width stays, so the old 32 bytes remain one block at the start and the two new rows of
    // 16 bytes follow.
    EXPECT_EQ(old, Bytes(now.begin(), now.begin() + 32));
    EXPECT_EQ(Bytes(32, 128), Bytes(now.begin() + 32, now.end()));
}

TEST(ImageReshaping, PadToSquareAddsColumnsAtTheRight) {
    Image image;
    fill(image, 2, 4, 3);
    const Bytes old = bytesOf(image);
    ASSERT_TRUE(padToSquare(image));
    EXPECT_EQ(4, image.width);
    EXPECT_EQ(4, image.height);
    EXPECT_EQ(48, imageBytes(image));
    // The row length grows from 6 to 12 bytes, so rows above the first must move: row 1 goes from
    // offset 6 to 12.
    for (int row = 0; row < 4; ++row) {
        const uint8_t* line = image.pixels.get() + row * 12;
        EXPECT_EQ(Bytes(old.begin() + row * 6, old.begin() + row * 6 + 6), Bytes(line, line + 6)) << row;
        EXPECT_EQ(Bytes(6, 128), Bytes(line + 6, line + 12)) << row;
    }
}

// Columns at the right and rows at the top together; never smaller than the image.
TEST(ImageReshaping, PadToASquareOfAGivenSide) {
    Image image;
    fill(image, 3, 2, 3);
    const Bytes old = bytesOf(image);
    ASSERT_TRUE(padToSquareOfSide(image, 4));
    EXPECT_EQ(4, image.width);
    EXPECT_EQ(4, image.height);
    ASSERT_EQ(48, imageBytes(image));
    const Bytes now = bytesOf(image);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Bytes(old.begin() + row * 9, old.begin() + row * 9 + 9),
                  Bytes(now.begin() + row * 12, now.begin() + row * 12 + 9))
            << row;
        EXPECT_EQ(Bytes(3, 128), Bytes(now.begin() + row * 12 + 9, now.begin() + row * 12 + 12)) << row;
    }
    EXPECT_EQ(Bytes(24, 128), Bytes(now.begin() + 24, now.end()));

    // The image is now 4 x 4, so an equal side leaves nothing to do and a smaller one must not cut
    // it.
    EXPECT_FALSE(padToSquareOfSide(image, 4));
    EXPECT_FALSE(padToSquareOfSide(image, 3));
    EXPECT_EQ(now, bytesOf(image));
}

TEST(ImageReshaping, CropUndoesThePadding) {
    struct Case {
        int32_t width, height, components;
    };
    // No case is square, because padToSquare would then return false and stop the test.
    for (const Case& c : {Case{4, 2, 4}, Case{2, 8, 4}, Case{1, 4, 1}, Case{16, 1, 3}}) {
        Image image;
        fill(image, c.width, c.height, c.components);
        const Bytes old = bytesOf(image);
        ASSERT_TRUE(padToSquare(image));
        ASSERT_TRUE(cropTo(image, c.width, c.height));
        EXPECT_EQ(c.width, image.width);
        EXPECT_EQ(c.height, image.height);
        EXPECT_EQ(c.width * c.height * c.components, imageBytes(image));
        EXPECT_EQ(old, bytesOf(image)) << c.width << "x" << c.height;
    }
}

TEST(ImageReshaping, CropKeepsTheBottomLeftBlockAndClamps) {
    struct Case {
        int32_t w, h;           // requested
        int32_t width, height;  // resulting
    };
    // A request beyond the 4 x 3 image is cut to its size, and a width of 0 gives an empty image
    // yet still counts as a change. Each case alters at least one side, as cropTo otherwise
    // returns false.
    const Case cases[] = {{2, 1, 2, 1}, {9, 2, 4, 2}, {3, 9, 3, 3}, {0, 2, 0, 2}};
    for (const Case& c : cases) {
        Image image;
        fill(image, 4, 3, 1);
        const Bytes old = bytesOf(image);
        ASSERT_TRUE(cropTo(image, c.w, c.h)) << c.w << "x" << c.h;
        EXPECT_EQ(c.width, image.width);
        EXPECT_EQ(c.height, image.height);
        ASSERT_EQ(c.width * c.height, imageBytes(image));
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) EXPECT_EQ(old[y * 4 + x], image.pixels[y * c.width + x]);
        }
    }
}

TEST(ImageReshaping, RefusesWhatItCannotHoldAndLeavesTheImage) {
    // 50000 x 20000 pixels fit into a 32-bit size with one byte each, but not
    // as a square, nor with four bytes each.
    Image wide;
    wide.width = 50000;
    wide.height = 20000;
    wide.components = 1;
    wide.pixels.reset(new uint8_t[1]);  // never read: the refusal comes first
    const uint8_t* before = wide.pixels.get();
    // The square would need 50000 * 50000 = 2.5 billion bytes, past INT32_MAX.
    EXPECT_FALSE(padToSquare(wide));
    // With one component addAlpha has nothing to do and returns false anyway; three make the size
    // the reason, at 4 billion bytes.
    wide.components = 3;
    EXPECT_FALSE(addAlpha(wide));
    EXPECT_EQ(before, wide.pixels.get());
    EXPECT_EQ(50000, wide.width);
    EXPECT_EQ(20000, wide.height);
    EXPECT_EQ(3, wide.components);

    Image image;
    fill(image, 4, 2, 4);
    const Bytes old = bytesOf(image);
    // A negative side is refused, not clamped to 0.
    EXPECT_FALSE(cropTo(image, -1, 2));
    EXPECT_EQ(old, bytesOf(image));
    EXPECT_EQ(4, image.width);

    // Fields that announce pixels the record does not hold.
    image.releasePixels();
    // At 4 x 2 with three components all three calls would have work to do, so the null buffer
    // alone makes them return false.
    image.components = 3;
    EXPECT_FALSE(addAlpha(image));
    EXPECT_FALSE(padToSquare(image));
    EXPECT_FALSE(cropTo(image, 1, 1));
}

TEST(ImageReshaping, FlipVerticalSwapsRowsAroundTheMiddle) {
    Image image;
    fill(image, 2, 3, 3);
    const Bytes old = bytesOf(image);
    image.flipVertical();
    const Bytes now = bytesOf(image);
    EXPECT_EQ(Bytes(old.begin() + 12, old.begin() + 18), Bytes(now.begin(), now.begin() + 6));
    // With an odd number of rows the middle one stays in place.
    EXPECT_EQ(Bytes(old.begin() + 6, old.begin() + 12), Bytes(now.begin() + 6, now.begin() + 12));
    EXPECT_EQ(Bytes(old.begin(), old.begin() + 6), Bytes(now.begin() + 12, now.begin() + 18));

    Image fourRows;
    fill(fourRows, 1, 4, 1);
    fourRows.flipVertical();
    // The four one-byte rows start as 1, 8, 15, 22; an even count has no middle row, so both pairs
    // swap.
    EXPECT_EQ((Bytes{22, 15, 8, 1}), bytesOf(fourRows));
}

TEST(ImageReshaping, FlipVerticalLeavesOneRowOtherFormatsAndEmptyRecords) {
    Image oneRow;
    fill(oneRow, 5, 1, 4);
    const Bytes row = bytesOf(oneRow);
    oneRow.flipVertical();
    EXPECT_EQ(row, bytesOf(oneRow));

    Image empty;
    empty.width = 2;
    empty.height = 2;
    empty.components = 1;
    // Two rows would normally be swapped, so the flip has to notice the null buffer before it
    // touches a row.
    empty.flipVertical();
    EXPECT_EQ(nullptr, empty.pixels);
}

}  // namespace
