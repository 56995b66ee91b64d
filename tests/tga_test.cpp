/*
 * Checks TGA decoding and encoding, and the buffer that loads files, against byte sequences worked
 * out by hand or by a plain loop. Reader cases build a header and data in memory, decode them
 * through read and compare pixelsOf with the expected bytes, which are R, G, B with the bottom row
 * first. Refusals go through expectRefused, which fills the image beforehand so that leftovers of
 * a failed read would show. Writer cases save into a temporary directory and then look at the
 * file's bytes, its permissions and the names left in the directory. The large-picture cases
 * change the thread count of the shared pool, so they hold a state guard while they run.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "image/file_buffer.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "image/image_writers.h"
#include "support/thread_pool.h"
#include "tests/array_allocation_probe.h"
#include "tests/test_support.h"

namespace {

using testing_support::Bytes;
using testing_support::listFilesRecursively;
using testing_support::loadTga;
using testing_support::makeTgaFile;
using testing_support::readFileBytes;
using testing_support::shapeImage;
using testing_support::TempDir;
using testing_support::writeFileBytes;
using testing_support::writeTga;

// The 2 x 2, 24-bit, uncompressed picture the cases start from.
TgaHeader twoByTwoHeader() {
    // Only the sides are set here; type, depth, descriptor, image ID and colour map keep the
    // defaults of TgaHeader, and each case overrides the fields it is about.
    TgaHeader h;
    h.width = 2;
    h.height = 2;
    return h;
}

// The first argument is taken by value and grown, so the caller's sequence stays as it was.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Decodes from a buffer of exactly the file's size, so that the sanitizer
// build sees any read past its end.
int read(Image& image, const Bytes& file) {
    // An empty file still gets one byte of storage, while the size handed to the reader stays 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size() ? file.size() : 1]);
    std::copy(file.begin(), file.end(), exact.get());
    // The success flag comes back as an int, which is why the callers compare it with 1 and 0.
    return readTga(image, exact.get(), static_cast<int32_t>(file.size())).ok();
}

// Copies the pixels out so that they can be compared as a vector. An empty picture has 0 bytes and
// gives an empty vector.
Bytes pixelsOf(const Image& image) { return Bytes(image.pixels.get(), image.pixels.get() + imageBytes(image)); }

// A record holding something, to see what a failed read leaves of it.
void preload(Image& image) { ASSERT_EQ(1, read(image, makeTgaFile(twoByTwoHeader(), Bytes(12, 9)))); }

// The image first receives a valid 2 x 2 picture, so the null pointer and zero sides expected
// afterwards can only come from the failed read clearing them. An assertion that fails inside
// preload returns from preload alone; the checks here still run.
void expectRefused(Image& image, const Bytes& file, const std::string& what) {
    preload(image);
    EXPECT_EQ(0, read(image, file)) << what;
    EXPECT_EQ(nullptr, image.pixels) << what;
    EXPECT_EQ(0, image.width) << what;
    EXPECT_EQ(0, image.height) << what;
}

// File pixels of the 2x2 24-bit picture, B, G, R each, in file order.
const Bytes twoByTwo = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(TgaReader, OriginBitsOrderRowsAndPixels) {
    struct Case {
        // Bit 0x20 says that the file starts with the top row, bit 0x10 that rows run from right
        // to left. With 0x20 the file's second row, 7 to 12, is the bottom one and is stored
        // first, as 9, 8, 7, 12, 11, 10. With 0x10 the rows stay in place and the two pixels of
        // each change sides.
        uint8_t descriptor;
        Bytes stored;  // R, G, B, bottom row first
    };
    const Case cases[] = {
        {0x00, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}}, {0x20, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
        {0x10, {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7}}, {0x30, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {0xCF, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},  // the other bits mean nothing
    };
    for (const Case& c : cases) {
        TgaHeader h = twoByTwoHeader();
        h.descriptor = c.descriptor;
        Image image;
        ASSERT_EQ(1, read(image, makeTgaFile(h, twoByTwo))) << int(c.descriptor);
        EXPECT_EQ(2, image.width);
        EXPECT_EQ(2, image.height);
        EXPECT_EQ(3, image.components);
        EXPECT_EQ(12, imageBytes(image));
        EXPECT_EQ(c.stored, pixelsOf(image)) << int(c.descriptor);
    }
}

// Pictures large enough to be spread over threads, read with one thread and
// with several, against the file's pixels taken one by one.
TEST(TgaReader, LargePicturesAreStoredAlikeOnAnyNumberOfThreads) {
    // The thread count set below belongs to the pool shared by the whole process, so the guard has
    // to outlive the loops.
    const testing_support::ProcessStateGuard guard;
    const int32_t width = 300;
    const int32_t height = 701;  // odd: the middle row of a flip stays
    for (const uint8_t depth : {8, 24, 32}) {
        const size_t pixelBytes = depth / 8;
        Bytes filePixels(static_cast<size_t>(width) * height * pixelBytes);
        // Takes bits 13 to 20 of the product. The pattern starts over after 2^21 bytes, more than
        // the 841200 bytes of the 32-bit picture, so shifted rows or pixels do not line up with a
        // repeat of it.
        for (size_t i = 0; i < filePixels.size(); ++i) filePixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        // One raw packet per 100 pixels: the same pixels run-length encoded.
        Bytes packets;
        // A raw packet's first byte is its pixel count less one, so 99 announces 100 pixels. The
        // 210300 pixels divide evenly into 2103 packets, three to a row, and the insert never
        // reaches past the end of filePixels.
        for (size_t p = 0; p < filePixels.size(); p += 100 * pixelBytes) {
            packets.push_back(99);
            packets.insert(packets.end(), filePixels.begin() + p, filePixels.begin() + p + 100 * pixelBytes);
        }
        for (const uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
            Bytes expected(filePixels.size());
            for (int32_t row = 0; row < height; ++row) {
                // Stored row 0 is the bottom row. In a file that starts at the top it is file row
                // 700, and row 350 maps to itself.
                const int32_t fileRow = descriptor & 0x20 ? height - 1 - row : row;
                for (int32_t x = 0; x < width; ++x) {
                    const int32_t fileX = descriptor & 0x10 ? width - 1 - x : x;
                    const uint8_t* from = &filePixels[(static_cast<size_t>(fileRow) * width + fileX) * pixelBytes];
                    uint8_t* to = &expected[(static_cast<size_t>(row) * width + x) * pixelBytes];
                    // Swaps the first and third byte of a colour pixel, B, G, R to R, G, B, and
                    // leaves green, alpha and 8-bit pixels alone: c of 0, 1, 2, 3 reads from 2, 1,
                    // 0, 3.
                    for (size_t c = 0; c < pixelBytes; ++c)
                        to[c] = from[pixelBytes > 1 && c != 1 && c != 3 ? 2 - c : c];
                }
            }
            // Types 2 and 10 carry the same pixels, plain and run-length encoded, so one expected
            // result serves both.
            for (const uint8_t type : {uint8_t{2}, uint8_t{10}}) {
                TgaHeader h;
                h.imageType = type;
                h.pixelDepth = depth;
                h.width = width;
                h.height = height;
                h.descriptor = descriptor;
                const Bytes file = makeTgaFile(h, type == 2 ? filePixels : packets);
                for (const int32_t threads : {1, 4}) {
                    ThreadPool::shared().setThreadCount(threads);
                    Image image;
                    ASSERT_EQ(1, read(image, file));
                    EXPECT_EQ(expected, pixelsOf(image)) << int(depth) << " bits, descriptor " << int(descriptor)
                                                         << ", type " << int(type) << ", " << threads << " threads";
                }
            }
        }
    }
}

TEST(TgaReader, DepthDecidesTheComponentsWhateverTheType) {
    struct Case {
        uint8_t type, depth, descriptor;
        uint16_t width;
        Bytes file, stored;
        int32_t components;
    };
    // Types 2 and 3 are each given 8-bit and colour depths, and the component count follows the
    // depth: 1, 3 or 4. In the last case the row runs from right to left, so the file's third
    // pixel 9, 10, 11, 12 is stored first as 11, 10, 9, 12, with alpha still in fourth place.
    const Case cases[] = {
        {2, 8, 0x00, 3, {1, 2, 3}, {1, 2, 3}, 1},
        {3, 8, 0x10, 3, {1, 2, 3}, {3, 2, 1}, 1},  // an odd width keeps its middle pixel
        {3, 24, 0x00, 1, {1, 2, 3}, {3, 2, 1}, 3},
        {2, 32, 0x00, 1, {1, 2, 3, 4}, {3, 2, 1, 4}, 4},
        {2, 32, 0x10, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {11, 10, 9, 12, 7, 6, 5, 8, 3, 2, 1, 4}, 4},
    };
    for (const Case& c : cases) {
        TgaHeader h = twoByTwoHeader();
        h.imageType = c.type;
        h.pixelDepth = c.depth;
        h.width = c.width;
        h.height = 1;
        h.descriptor = c.descriptor;
        Image image;
        ASSERT_EQ(1, read(image, makeTgaFile(h, c.file))) << int(c.type) << "/" << int(c.depth);
        EXPECT_EQ(c.components, image.components);
        EXPECT_EQ(c.stored, pixelsOf(image)) << int(c.type) << "/" << int(c.depth);
    }
}

TEST(TgaReader, RefusesOtherTypesAndDepths) {
    struct Case {
        uint8_t type, depth;
    };
    // The first five pairs have a refused type with a depth that is accepted elsewhere, the other
    // five an accepted type with a refused depth. The 64 bytes of data exceed the 16 that a 2 x 2
    // picture needs at 32 bits, so a wrong type is not refused merely for want of data.
    const Case cases[] = {{0, 24}, {1, 8}, {9, 8}, {11, 8}, {32, 24}, {2, 15}, {2, 16}, {3, 16}, {10, 0}, {2, 255}};
    for (const Case& c : cases) {
        TgaHeader h = twoByTwoHeader();
        h.imageType = c.type;
        h.pixelDepth = c.depth;
        Image image;
        expectRefused(image, makeTgaFile(h, Bytes(64, 1)), std::to_string(c.type) + "/" + std::to_string(c.depth));
    }
}

TEST(TgaReader, PixelDataFollowsImageIdAndColourMap) {
    // The gap before the pixels is the ID length plus, when a map is declared, the entry count
    // times the whole bytes per entry. For the 15-bit case that is 2 + 3 * 2 = 8.
    struct Case {
        uint8_t idLength, mapType;
        uint16_t mapLength;
        uint8_t mapEntryBits;
        size_t skipped;  // bytes between header and pixel data
    };
    // clang-format off
    const Case cases[] = {
        {255, 0, 0, 0, 255},
        {3, 0, 5, 24, 3},     // without a declared map its fields are ignored
        {0, 1, 3, 24, 9},
        {2, 1, 3, 15, 8},     // 15-bit entries take two bytes each
        {0, 1, 256, 32, 1024},
        {0, 1, 0, 24, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        TgaHeader h = twoByTwoHeader();
        h.idLength = c.idLength;
        h.colourMapType = c.mapType;
        h.colourMapLength = c.mapLength;
        h.colourMapEntryBits = c.mapEntryBits;
        // The gap is filled with 0xEE, a value absent from the picture. A reader that skips too
        // little picks it up as colour, and one that skips too much runs out of data.
        const Bytes file = makeTgaFile(h, concat(Bytes(c.skipped, 0xEE), twoByTwo));
        Image image;
        ASSERT_EQ(1, read(image, file)) << c.skipped;
        EXPECT_EQ((Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}), pixelsOf(image)) << c.skipped;
    }
}

TEST(TgaReader, RunLengthPackets) {
    // In a packet's first byte the top bit marks a run and the low seven bits hold the count less
    // one. 0x83 is thus a run of 4, which in the 3 x 2 picture fills the first row and one pixel
    // of the second; 0x01 then brings the last two pixels raw.
    struct Case {
        std::string what;
        uint16_t width, height;
        uint8_t depth;
        Bytes data;
        Bytes stored;
    };
    // What the single 32-bit value 10, 20, 30, 40 becomes when repeated 128 times, the longest run
    // a packet can hold: the first and third byte swap, the alpha byte stays.
    const Bytes red128 = [] {
        Bytes b;
        for (int i = 0; i < 128; ++i) b.insert(b.end(), {30, 20, 10, 40});
        return b;
    }();
    // clang-format off
    const Case cases[] = {
        {"a run of 128 repeats the alpha byte too", 16, 8, 32, {0xFF, 10, 20, 30, 40}, red128},
        {"a raw packet of one", 1, 1, 24, {0x00, 1, 2, 3}, {3, 2, 1}},
        {"packets cross row ends", 3, 2, 24,
         {0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9},
         {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"raw then run, 8-bit", 4, 1, 8, {0x01, 5, 6, 0x81, 7}, {5, 6, 7, 7}},
        {"a run past the last pixel stops there", 2, 1, 24, {0x85, 1, 2, 3, 0xAA}, {3, 2, 1, 3, 2, 1}},
        {"a raw packet past the end needs only the bytes it uses", 2, 1, 8, {0x7F, 1, 2}, {1, 2}},
        {"a footer after the data is ignored", 1, 1, 8, {0x80, 9, 0, 0, 0, 0}, {9}},
    };
    // clang-format on
    for (const Case& c : cases) {
        TgaHeader h = twoByTwoHeader();
        // Type 10 is used for 8-bit data as well, since the depth decides the components.
        h.imageType = 10;
        h.width = c.width;
        h.height = c.height;
        h.pixelDepth = c.depth;
        Image image;
        ASSERT_EQ(1, read(image, makeTgaFile(h, c.data))) << c.what;
        EXPECT_EQ(c.stored, pixelsOf(image)) << c.what;
    }
}

TEST(TgaReader, EmptyPictureIsReadAsEmpty) {
    for (uint8_t type : {2, 10}) {
        // One side is zero and the other is not, and the non-zero side must survive the read. The
        // files end after the header, so a run-length encoded picture without pixels must not ask
        // for a packet.
        for (TgaHeader h : {TgaHeader{type, 24, 0, 5}, TgaHeader{type, 32, 7, 0}}) {
            Image image;
            ASSERT_EQ(1, read(image, makeTgaFile(h)));
            EXPECT_EQ(h.width, image.width);
            EXPECT_EQ(h.height, image.height);
            EXPECT_EQ(0, imageBytes(image));
        }
    }
}

TEST(TgaReader, RefusesFilesCutShortAnywhere) {
    TgaHeader plain = twoByTwoHeader();
    TgaHeader withId = twoByTwoHeader();
    withId.idLength = 4;
    TgaHeader withMap = twoByTwoHeader();
    withMap.colourMapType = 1;
    withMap.colourMapLength = 2;
    withMap.colourMapEntryBits = 24;
    TgaHeader rle = twoByTwoHeader();
    rle.imageType = 10;
    struct Case {
        std::string what;
        Bytes file;
    };
    // Most entries stop one byte before something that is needed: 17 of 18 header bytes, 3 of 4 ID
    // bytes, 5 of 6 map bytes, 11 of 12 pixel bytes. In the run-length cases 0x82 covers three of
    // the four pixels, so the fourth lacks its packet or part of the packet's bytes.
    const Case cases[] = {
        {"nothing", {}},
        {"half a header", Bytes(17, 0)},
        {"the image ID", makeTgaFile(withId, Bytes(3, 0))},
        {"the colour map", makeTgaFile(withMap, Bytes(5, 0))},
        {"the pixel data", makeTgaFile(plain, Bytes(11, 0))},
        {"a missing packet", makeTgaFile(rle, {0x82, 1, 2, 3})},
        {"a run's value", makeTgaFile(rle, {0x82, 1, 2, 3, 0x80, 1, 2})},
        {"a raw packet's bytes", makeTgaFile(rle, {0x82, 1, 2, 3, 0x00, 1, 2})},
        {"a raw packet's bytes, long", makeTgaFile(rle, {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
    };
    for (const Case& c : cases) {
        Image image;
        expectRefused(image, c.file, c.what);
    }
}

TEST(TgaReader, RefusesPicturesTooLargeForTheRecordWithoutAllocating) {
    struct Case {
        uint16_t width, height;
        uint8_t depth, type;
    };
    // All three sizes exceed 2147483647, the largest signed 32-bit number. The closest is 65535 *
    // 32769 = 2147516415 bytes at one byte per pixel; the first would take 17179344900, which does
    // not fit into unsigned 32-bit arithmetic either.
    const Case cases[] = {{65535, 65535, 32, 2}, {65535, 65535, 24, 10}, {65535, 32769, 8, 3}};
    for (const Case& c : cases) {
        TgaHeader h{c.type, c.depth, c.width, c.height};
        Image image;
        // The reset comes right before the call so that earlier allocations do not count. The
        // small arrays of the test's own helpers still fall into the measured span, hence a bound
        // of 1 MiB instead of zero.
        array_allocation_probe::resetLargestRequest();
        expectRefused(image, makeTgaFile(h, Bytes(64, 0)), std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_LT(array_allocation_probe::largestRequest(), size_t{1} << 20);
    }
    // One byte below the limit passes the size test and fails for want of data,
    // still without allocating the picture.
    for (uint8_t type : {2, 3, 10}) {
        TgaHeader justFits{type, 8, 65535, 32768};  // 2147450880 bytes
        Image image;
        array_allocation_probe::resetLargestRequest();
        // For type 10 the bytes 0x81 form valid packets: each pair is a run of two pixels, so the
        // data yields 64 pixels and then ends, far short of the picture.
        expectRefused(image, makeTgaFile(justFits, Bytes(64, 0x81)), "just fits, type " + std::to_string(type));
        EXPECT_LT(array_allocation_probe::largestRequest(), size_t{1} << 20) << int(type);
    }
}

TEST(TgaLoad, LoadsFromAFileAndLeavesTheImageWhenTheFileIsMissing) {
    TempDir dir;
    TgaHeader h = twoByTwoHeader();
    h.descriptor = 0x20;
    writeFileBytes(dir.file("a.tga"), makeTgaFile(h, twoByTwo));
    Image image;
    ASSERT_TRUE(loadTga(image, dir.file("a.tga").c_str()).ok());
    EXPECT_EQ((Bytes{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}), pixelsOf(image));

    // Comparing the address shows that the old pixels were not even replaced by an equal copy when
    // the file could not be opened.
    const uint8_t* before = image.pixels.get();
    EXPECT_FALSE(loadTga(image, dir.file("missing.tga").c_str()).ok());
    EXPECT_EQ(before, image.pixels.get());
    EXPECT_EQ(2, image.width);
    EXPECT_EQ(2, image.height);

    const Bytes header = makeTgaFile(h);
    // Here the file exists but holds 10 of the 18 header bytes. Unlike a missing file, it gets as
    // far as decoding, and the failure empties the image.
    writeFileBytes(dir.file("short.tga"), Bytes(header.begin(), header.begin() + 10));
    EXPECT_FALSE(loadTga(image, dir.file("short.tga").c_str()).ok());
    EXPECT_EQ(nullptr, image.pixels);
}

TEST(FileBufferLoad, HoldsTheContentsFollowedByNul) {
    TempDir dir;
    writeFileBytes(dir.file("empty"), {});
    // The zero in the middle makes sure that the size comes from the file and not from a search
    // for the closing NUL.
    writeFileBytes(dir.file("three"), {7, 0, 9});
    FileBuffer buffer;
    EXPECT_EQ(nullptr, buffer.bytes);
    EXPECT_EQ(0, buffer.size);

    ASSERT_TRUE(buffer.load(dir.file("three").c_str()));
    ASSERT_EQ(3, buffer.size);
    // Reads one byte past size on purpose: the closing NUL is part of the allocation but is not
    // counted.
    EXPECT_EQ((Bytes{7, 0, 9, 0}), Bytes(buffer.bytes.get(), buffer.bytes.get() + 4));

    ASSERT_TRUE(buffer.load(dir.file("empty").c_str()));
    EXPECT_EQ(0, buffer.size);
    // An empty file gives a non-null pointer to the NUL, which tells it apart from a load that
    // failed.
    ASSERT_NE(nullptr, buffer.bytes);
    EXPECT_EQ(0, buffer.bytes[0]);

    // A successful load comes first so that the failing one has contents to drop.
    ASSERT_TRUE(buffer.load(dir.file("three").c_str()));
    EXPECT_FALSE(buffer.load(dir.file("missing").c_str()));
    EXPECT_EQ(nullptr, buffer.bytes);
    EXPECT_EQ(0, buffer.size);

    // Releasing a buffer that holds nothing has to work too.
    buffer.release();
    EXPECT_EQ(nullptr, buffer.bytes);
}

// The file is 2^31 = 2147483648 bytes long, one more than a signed 32-bit size can express.
TEST(FileBufferLoad, RefusesFilesOfTwoGibibytesAndMore) {
    TempDir dir;
    const std::string path = dir.file("huge");
    // truncate changes the length of an existing file and does not create one.
    writeFileBytes(path, {});
    // A sparse file: nothing is written but its size.
    if (truncate(path.c_str(), int64_t{1} << 31) != 0)
        GTEST_SKIP() << "the file system cannot hold a sparse 2 GiB file";
    FileBuffer buffer;
    EXPECT_FALSE(buffer.load(path.c_str()));
    EXPECT_EQ(nullptr, buffer.bytes);
    EXPECT_EQ(0, buffer.size);
}

// An image whose byte i is i * 5 + 3.
void fill(Image& image, int32_t width, int32_t height, int32_t components) {
    shapeImage(image, width, height, components);
    // The cast keeps the low eight bits, so byte 51, 258, becomes 2. As 5 is odd, 256 neighbouring
    // bytes all differ, and misplaced pixels show.
    for (int32_t i = 0; i < imageBytes(image); ++i) image.pixels[i] = static_cast<uint8_t>(i * 5 + 3);
}

TEST(TgaWriter, WritesTheExactBytes) {
    // The 18 header bytes hold type 2 at offset 2, the sides from offset 12 with the low byte
    // first, the depth at 16 and 0x20, top row first, at 17. Images are stored bottom row first,
    // so grey 1, 2, 3, 4 is written as 3, 4, 1, 2. Type 2 is used for grey as well.
    struct Case {
        std::string what;
        int32_t width, height, components;
        Bytes pixels;
        Bytes file;
    };
    // clang-format off
    const Case cases[] = {
        {"one RGBA pixel", 1, 1, 4, {1, 2, 3, 4},
         {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0x20, 0x20, 3, 2, 1, 4}},
        {"grey, top row first", 2, 2, 1, {1, 2, 3, 4},
         {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x20, 3, 4, 1, 2}},
        {"RGB, top row first", 2, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20, 9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
    };
    // clang-format on
    TempDir dir;
    for (const Case& c : cases) {
        Image image;
        // fill is called for the allocation; its pattern is overwritten on the next line.
        fill(image, c.width, c.height, c.components);
        std::copy(c.pixels.begin(), c.pixels.end(), image.pixels.get());
        ASSERT_TRUE(writeTga(image, dir.file("out.tga").c_str()).ok()) << c.what;
        EXPECT_EQ(c.file, readFileBytes(dir.file("out.tga"))) << c.what;
        // Writing must leave the image itself alone, so the swap of red and blue may not happen in
        // its own pixels.
        EXPECT_EQ(c.pixels, pixelsOf(image)) << c.what;
    }

    // A width above 255 needs both bytes: 300 is 0x012C, stored as 0x2C, 0x01.
    Image wide;
    fill(wide, 300, 1, 3);
    ASSERT_TRUE(writeTga(wide, dir.file("wide.tga").c_str()).ok());
    const Bytes file = readFileBytes(dir.file("wide.tga"));
    ASSERT_EQ(18u + 900u, file.size());
    EXPECT_EQ(0x2C, file[12]);
    EXPECT_EQ(0x01, file[13]);
    EXPECT_EQ((std::vector<std::string>{"out.tga", "wide.tga"}), listFilesRecursively(dir.path()));
}

TEST(TgaWriter, ReadsBackTheSamePicture) {
    struct Case {
        int32_t width, height, components;
    };
    TempDir dir;
    // The picture of width 0 has no pixel bytes, yet its height and component count must return
    // from the header.
    for (const Case& c : {Case{5, 3, 1}, Case{3, 5, 3}, Case{7, 2, 4}, Case{0, 4, 4}, Case{1, 1, 3}}) {
        Image image;
        fill(image, c.width, c.height, c.components);
        ASSERT_TRUE(writeTga(image, dir.file("round.tga").c_str()).ok());
        Image back;
        ASSERT_TRUE(loadTga(back, dir.file("round.tga").c_str()).ok());
        EXPECT_EQ(c.width, back.width);
        EXPECT_EQ(c.height, back.height);
        EXPECT_EQ(c.components, back.components);
        EXPECT_EQ(pixelsOf(image), pixelsOf(back)) << c.width << "x" << c.height << "x" << c.components;
    }
}

// A picture of several write blocks, formatted with one thread and with
// several, against its pixels taken one by one.
TEST(TgaWriter, LargePicturesAreWrittenAlikeOnAnyNumberOfThreads) {
    const testing_support::ProcessStateGuard guard;
    TempDir dir;
    for (const int32_t components : {1, 3, 4}) {
        Image image;
        fill(image, 1500, 1501, components);
        // 0x05DC is the width 1500 and 0x05DD the height 1501, low byte first.
        Bytes expected = {
            0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xDC, 0x05, 0xDD, 0x05, static_cast<uint8_t>(components * 8), 0x20};
        // Goes from the last stored row to the first, because the file begins with the top row.
        for (int32_t row = image.height - 1; row >= 0; --row) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint8_t* pixel = image.pixels.get() + (static_cast<size_t>(row) * image.width + x) * components;
                for (int32_t c = 0; c < components; ++c)
                    expected.push_back(pixel[components > 1 && c != 1 && c != 3 ? 2 - c : c]);
            }
        }
        for (const int32_t threads : {1, 2, 4, 15}) {
            ThreadPool::shared().setThreadCount(threads);
            ASSERT_TRUE(writeTga(image, dir.file("large.tga").c_str()).ok());
            EXPECT_TRUE(readFileBytes(dir.file("large.tga")) == expected)
                << components << " components, " << threads << " threads";
            // A write that fails halfway ends the encoding with its failure,
            // whatever the threads formatting the blocks after it are doing.
            for (int32_t failingWrite : {1, 2, 4}) {
                // The sink counts its calls and fails at the chosen one. An equal count afterwards
                // proves that it was not called again. The counter is a plain integer, so the test
                // depends on encodeTga calling the sink from one thread at a time, and each
                // picture must take at least four writes.
                int32_t writes = 0;
                const Status encoded = encodeTga(image, [&](const uint8_t*, size_t) {
                    return ++writes == failingWrite ? failure(FailureKind::cannotWrite) : success();
                });
                EXPECT_EQ(encoded.reason.kind, FailureKind::cannotWrite) << threads << " threads";
                EXPECT_EQ(writes, failingWrite);
            }
        }
    }
}

TEST(TgaWriter, RefusesWhatItCannotWrite) {
    TempDir dir;
    Image image;
    fill(image, 2, 2, 4);
    EXPECT_FALSE(writeTga(image, dir.file("missing/out.tga").c_str()).ok());
    EXPECT_FALSE(writeTga(image, dir.path().c_str()).ok());  // a directory is no file

    Image twoChannels;
    fill(twoChannels, 2, 2, 2);
    EXPECT_FALSE(writeTga(twoChannels, dir.file("two.tga").c_str()).ok());
    Image noPixels;
    fill(noPixels, 2, 2, 3);
    noPixels.releasePixels();
    EXPECT_FALSE(writeTga(noPixels, dir.file("none.tga").c_str()).ok());
    // The header holds each side in 16 bits: 65536 would be written as 0.
    Image tooWide;
    fill(tooWide, 65536, 1, 1);
    EXPECT_FALSE(writeTga(tooWide, dir.file("too_wide.tga").c_str()).ok());
    // None of the refusals may leave a file behind, neither the target nor a temporary one.
    EXPECT_TRUE(listFilesRecursively(dir.path()).empty());
}

// Keeps the permission bits and drops the file type. It follows links and returns 0 when stat
// fails, so a missing file cannot pass for one with the expected mode.
mode_t modeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(TgaWriter, ReplacingAFileKeepsItsPermissionsAndLinks) {
    TempDir dir;
    Image image;
    fill(image, 2, 1, 1);
    const Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20, 3, 8};

    // The mask is process-wide. It is fixed at 022 so that a new file's 0666 becomes a known 0644,
    // and put back for later tests.
    const mode_t mask = umask(022);
    ASSERT_TRUE(writeTga(image, dir.file("new.tga").c_str()).ok());
    EXPECT_EQ(0644u, modeOf(dir.file("new.tga")));
    umask(mask);

    writeFileBytes(dir.file("own.tga"), Bytes(100, 1));
    // A newly created file would not get 0604 under an ordinary mask, so finding it afterwards
    // means that it was taken over from the replaced file. The old 100 bytes are longer than the
    // new 20, so a leftover tail would show as well.
    ASSERT_EQ(0, chmod(dir.file("own.tga").c_str(), 0604));
    ASSERT_TRUE(writeTga(image, dir.file("own.tga").c_str()).ok());
    EXPECT_EQ(expected, readFileBytes(dir.file("own.tga")));
    EXPECT_EQ(0604u, modeOf(dir.file("own.tga")));

    // The link's target is relative and therefore resolved from the link's own directory.
    ASSERT_EQ(0, symlink("own.tga", dir.file("link.tga").c_str()));
    fill(image, 2, 1, 1);
    image.pixels[0] = 77;
    ASSERT_TRUE(writeTga(image, dir.file("link.tga").c_str()).ok());
    struct stat info;
    // lstat describes the link itself, where stat would follow it to own.tga.
    ASSERT_EQ(0, lstat(dir.file("link.tga").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    const Bytes written = readFileBytes(dir.file("own.tga"));
    ASSERT_EQ(20u, written.size());
    // Offset 18 is the first byte after the header. The value 77 tells this write from the
    // previous one, which put 3 there.
    EXPECT_EQ(77, written[18]);
    EXPECT_EQ((std::vector<std::string>{"link.tga", "new.tga", "own.tga"}), listFilesRecursively(dir.path()));
}

// The temporary file beside the target must fit into the directory too, also
// when the target's own name is already as long as a name can be.
TEST(TgaWriter, ReplacesAFileWhoseNameIsAsLongAsTheDirectoryAllows) {
    TempDir dir;
    const long longest = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    if (longest < 8) GTEST_SKIP() << "the file system's longest name is not known";
    // The four characters of the extension are taken off first, so the name has exactly the
    // longest length: with a limit of 255, 251 letters and ".tga".
    const std::string name = std::string(static_cast<size_t>(longest) - 4, 'n') + ".tga";
    writeFileBytes(dir.file(name), Bytes(100, 1));
    // Makes sure that the file system really stored the full name before the replacement is tried.
    ASSERT_EQ((std::vector<std::string>{name}), listFilesRecursively(dir.path()));

    Image image;
    fill(image, 2, 1, 1);
    ASSERT_TRUE(writeTga(image, dir.file(name).c_str()).ok());
    EXPECT_EQ((Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20, 3, 8}), readFileBytes(dir.file(name)));
    EXPECT_EQ((std::vector<std::string>{name}), listFilesRecursively(dir.path()));
}

TEST(TgaWriter, AFailedWriteLeavesTheOriginalFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("map.tga");
    const Bytes original(5000, 0x5A);
    writeFileBytes(path, original);

    // A child whose files may not grow past 4 KiB: the 16 KiB picture fails
    // part-way, with EFBIG instead of the signal.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process. Once it is ignored, the write call returns an error
        // that writeTga can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        Image image;
        fill(image, 64, 64, 4);
        // _exit skips destructors and exit handlers, so the child's copies of the parent's
        // objects, the temporary directory among them, are not cleaned up here. The codes are 0
        // for a refused write, 1 for one that reported success and 3 for a limit that could not be
        // set.
        _exit(!writeTga(image, path.c_str()).ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // The exit code means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(3, WEXITSTATUS(status)) << "setrlimit failed";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "writeTga reported success";
    EXPECT_EQ(original, readFileBytes(path));
    EXPECT_EQ((std::vector<std::string>{"map.tga"}), listFilesRecursively(dir.path()));
}

}  // namespace
