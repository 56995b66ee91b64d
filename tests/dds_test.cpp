// The DDS reader: every format and header kind it takes, the first level of
// cube maps and arrays, BC3 with X in alpha, and the files it refuses before
// taking any memory for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/dds_format.h"
#include "image/dds_reader.h"
#include "image/image_readers.h"
#include "image/image.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"
#include "tests/array_allocation_probe.h"
#include "tests/dds_files.h"
#include "tests/test_support.h"

using namespace testing_support;
using namespace dds_files;

namespace {

// A BC4 channel half: two endpoints, and index 0 (the first endpoint) for the
// top two rows, index 1 (the second) for the bottom two.
Bytes channelHalf(uint8_t first, uint8_t second) {
    // The last six bytes hold 16 indices of three bits, low bits first. Three zero bytes give
    // eight pixels index 0; 0x49 0x92 0x24 read as 0x249249, eight times 001, so the other eight
    // take index 1. These two indices name the endpoints themselves whichever is larger, so either
    // order may be passed.
    return {first, second, 0x00, 0x00, 0x00, 0x49, 0x92, 0x24};
}

// A BC1 colour half of one 5:6:5 colour everywhere.
Bytes solidColour(uint16_t colour) {
    // Low byte first, so 0xF800 is stored as 0x00 0xF8. The second endpoint and the indices are 0,
    // and index 0 names the first endpoint for all 16 pixels.
    return {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), 0, 0, 0, 0, 0, 0};
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// For files that end inside a header: 100 bytes stop short of the 128 of magic and header, 140
// short of the 148 with the DX10 part. A size above the file's own would pad it with zeros
// instead.
Bytes cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes repeated(const Bytes& block, size_t times) {
    Bytes all;
    for (size_t i = 0; i < times; ++i) all.insert(all.end(), block.begin(), block.end());
    return all;
}

// An alpha half whose top two rows hold `top` and bottom two rows `bottom`.
Bytes alphaHalf(uint8_t top, uint8_t bottom) { return channelHalf(top, bottom); }

// X comes first, then Y, and they swap between top and bottom rows, so mixing up either channels
// or rows shows. The expected third byte is the rebuilt z: 200 and 100 stand for 0.569 and -0.216,
// z is sqrt(1 - 0.323 - 0.047) = 0.794, and (0.794 + 1) * 127.5 rounds to 229.
const Bytes bc5Block = joined({channelHalf(200, 100), channelHalf(100, 200)});
// The expected bytes follow from v / 127, held at -1, and then (n + 1) * 127.5: 100 gives 228, -50
// gives 77 and not 78, -128 gives 0. With Y at either end nothing is left for z, so its byte is
// 128.
const Bytes signedBc5Block = joined({channelHalf(100, 0xCE), channelHalf(0x80, 0x7F)});  // 100, -50 and -128, 127
// Green 0x07E0 (255), red 0xF800 (255): X in alpha with red at 255.
const Bytes xInAlphaBlock = joined({alphaHalf(180, 40), solidColour(0xFFE0)});

// Like the helpers below, this changes a copy and returns it, so calls can be nested inside file()
// and the caller's header stays as it was.
Header withCaps2(Header header, uint32_t caps2) {
    header.caps2 = caps2;
    return header;
}
Header withMips(Header header, uint32_t mips) {
    header.mipCount = mips;
    return header;
}
// Added to the flags already there: a legacy() header carries the one that makes its
// four-character code count, and DXT5 needs it beside the normal-map flag. With a DX10 header
// file() writes its own flags, so this has no effect there.
Header withFlags(Header header, uint32_t formatFlags) {
    header.formatFlags |= formatFlags;
    return header;
}
// file() writes both values only with a DX10 header, so start from extended(). The cube map row
// passes size 1 with misc 4 and supplies six faces: the size counts whole cubes, not faces.
Header asArray(Header header, uint32_t size, uint32_t misc = 0) {
    header.arraySize = size;
    header.misc = misc;
    return header;
}
Header withDimension(Header header, uint32_t dimension) {
    header.dimension = dimension;
    return header;
}

// One row of the table. The fields after read have defaults, so a row that is read can stop after
// its two pixels; a refused row has to fill the places between with 0, {}, {} to reach the kind
// and the words.
struct Case {
    std::string name;
    Bytes file;
    bool read;
    // When read: components, and the top-left and bottom-left pixels'
    // first three bytes (the image's last row and first row).
    int32_t components = 0;
    std::vector<int> topLeft = {};
    std::vector<int> bottomLeft = {};
    // When refused: the kind and words of the reason.
    FailureKind kind = FailureKind::none;
    std::string words = "";
};

// 32-bit pixels: B, G, R, A in memory for the usual A8R8G8B8 masks.
const Bytes argbPixels = repeated({30, 20, 10, 40}, 16);
const Bytes rgbPixels = repeated({30, 20, 10}, 16);

std::vector<Case> cases() {
    const Bytes bc1 = solidColour(0xF800);  // red 255
    const Bytes bc3Plain = joined({alphaHalf(9, 9), solidColour(0x07E0)});
    // Many sizes sit at the edge. An 8 by 8 BC1 picture with 4 levels takes 4 + 1 + 1 + 1 = 7
    // blocks: 7 are read, 6 are truncated. A cube map takes 6 blocks, and 5 are truncated. A 4 by
    // 4 picture has 3 levels (4, 2, 1), so a count of 4 is refused. In the rows read from several
    // faces, textures or levels, the first is red and the rest blue, so taking the wrong one
    // shows.
    return {
        {"BC1, legacy header", file(legacy("DXT1"), bc1), true, 4, {255, 0, 0}, {255, 0, 0}},
        {"BC1, DX10 header", file(extended(71), bc1), true, 4, {255, 0, 0}, {255, 0, 0}},
        {"BC3 with colour", file(legacy("DXT5"), bc3Plain), true, 4, {0, 255, 0}, {0, 255, 0}},
        {"BC3 with X in alpha, red at 255", file(legacy("DXT5"), xInAlphaBlock), true, 4, {180, 255, 128}, {40, 255, 128}},
        {"BC3 with X in alpha by the flag", file(withFlags(legacy("DXT5"), normalMapFlag), joined({alphaHalf(180, 40), solidColour(0x0400)})),
         true, 4, {180, 130, 244}, {40, 130, 220}},
        {"BC3, red at 255 and alpha constant: colour", file(legacy("DXT5"), joined({alphaHalf(7, 7), solidColour(0xFFE0)})),
         true, 4, {255, 255, 0}, {255, 255, 0}},
        {"BC5, ATI2", file(legacy("ATI2"), bc5Block), true, 4, {200, 100, 229}, {100, 200, 229}},
        {"BC5, BC5U", file(legacy("BC5U"), bc5Block), true, 4, {200, 100, 229}, {100, 200, 229}},
        {"BC5, DX10 header", file(extended(83), bc5Block), true, 4, {200, 100, 229}, {100, 200, 229}},
        {"BC5 signed, BC5S", file(legacy("BC5S"), signedBc5Block), true, 4, {228, 0, 128}, {77, 255, 128}},
        {"BC5 signed, DX10 header", file(extended(84), signedBc5Block), true, 4, {228, 0, 128}, {77, 255, 128}},
        {"32-bit ARGB", file(masked(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), argbPixels), true, 4, {10, 20, 30}, {10, 20, 30}},
        {"32-bit XRGB", file(masked(32, 0xFF0000, 0xFF00, 0xFF, 0), argbPixels), true, 3, {10, 20, 30}, {10, 20, 30}},
        {"32-bit ABGR", file(masked(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), argbPixels), true, 4, {30, 20, 10}, {30, 20, 10}},
        {"R8G8B8A8, DX10 header", file(extended(28), argbPixels), true, 4, {30, 20, 10}, {30, 20, 10}},
        {"B8G8R8A8, DX10 header", file(extended(87), argbPixels), true, 4, {10, 20, 30}, {10, 20, 30}},
        {"24-bit RGB", file(masked(24, 0xFF0000, 0xFF00, 0xFF, 0), rgbPixels), true, 3, {10, 20, 30}, {10, 20, 30}},
        {"R8G8, legacy masks", file(masked(16, 0xFF, 0xFF00, 0, 0), repeated({200, 100}, 16)), true, 4, {200, 100, 229}, {200, 100, 229}},
        {"R8G8_UNORM, DX10 header", file(extended(49), repeated({10, 20}, 16)), true, 4, {10, 20, 128}, {10, 20, 128}},
        {"V8U8, bump flags", file([] { Header h = masked(16, 0xFF, 0xFF00, 0, 0); h.formatFlags = bumpDuDvFlag; return h; }(),
                                  repeated({100, 0xCE}, 16)), true, 4, {228, 77, 188}, {228, 77, 188}},
        {"R8G8_SNORM, DX10 header", file(extended(51), repeated({100, 0xCE}, 16)), true, 4, {228, 77, 188}, {228, 77, 188}},
        {"cube map: the first face", file(withCaps2(legacy("DXT1"), cubeMapAllFaces), joined({bc1, repeated(solidColour(0x001F), 5)})),
         true, 4, {255, 0, 0}, {255, 0, 0}},
        {"DX10 cube map", file(asArray(extended(71), 1, 4), joined({bc1, repeated(solidColour(0x001F), 5)})), true, 4, {255, 0, 0}, {255, 0, 0}},
        {"array: the first texture", file(asArray(extended(71), 2), joined({bc1, solidColour(0x001F)})), true, 4, {255, 0, 0}, {255, 0, 0}},
        {"mip levels after the first", file(withMips(legacy("DXT1", 8, 8), 4), joined({repeated(bc1, 4), repeated(solidColour(0x001F), 3)})),
         true, 4, {255, 0, 0}, {255, 0, 0}},

        {"no DDS", Bytes{'P', 'N', 'G', ' '}, false, 0, {}, {}, FailureKind::ddsRefused, "\"DDS \""},
        {"cut in the header", cut(file(legacy("DXT1"), bc1), 100), false, 0, {}, {},
         FailureKind::truncated},
        {"cut in the DX10 header", cut(file(extended(71), bc1), 140), false, 0, {}, {},
         FailureKind::truncated},
        {"cut in the pixels", file(legacy("DXT1"), Bytes(bc1.begin(), bc1.end() - 1)), false, 0, {}, {}, FailureKind::truncated},
        {"sides the file cannot hold", file(legacy("ATI2", 65536, 65536), bc5Block), false, 0, {}, {}, FailureKind::truncated},
        {"sides no record holds", file(legacy("ATI2", 1u << 25, 4), bc5Block), false, 0, {}, {}, FailureKind::tooLarge},
        {"no pixels", file(legacy("DXT1", 0, 4), bc1), false, 0, {}, {}, FailureKind::ddsRefused, "no pixels"},
        {"mip levels past the file", file(withMips(legacy("DXT1", 8, 8), 4), repeated(bc1, 6)), false, 0, {}, {}, FailureKind::truncated},
        {"more mip levels than the size has", file(withMips(legacy("DXT1"), 4), repeated(bc1, 4)), false, 0, {}, {},
         FailureKind::ddsRefused, "4 mip levels"},
        {"cube faces past the file", file(withCaps2(legacy("DXT1"), cubeMapAllFaces), repeated(bc1, 5)), false, 0, {}, {},
         FailureKind::truncated},
        {"array elements past the file", file(asArray(extended(71), 3), repeated(bc1, 2)), false, 0, {}, {}, FailureKind::truncated},
        {"array of none", file(asArray(extended(71), 0), bc1), false, 0, {}, {}, FailureKind::ddsRefused, "no textures"},
        {"volume, legacy header", file(withCaps2(legacy("DXT1"), volumeCaps), repeated(bc1, 4)), false, 0, {}, {},
         FailureKind::ddsRefused, "volume"},
        {"volume, DX10 header", file(withDimension(extended(71), 4), repeated(bc1, 4)), false, 0, {}, {}, FailureKind::ddsRefused, "volume"},
        {"DXT3", file(legacy("DXT3"), repeated(bc1, 2)), false, 0, {}, {}, FailureKind::ddsRefused, "DXT3"},
        {"BC7", file(extended(98), repeated(bc1, 2)), false, 0, {}, {}, FailureKind::ddsRefused, "DXGI format 98"},
        {"10-bit channels", file(masked(32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000), argbPixels), false, 0, {}, {},
         FailureKind::ddsRefused, "not whole bytes"},
        {"luminance", file([] { Header h; h.formatFlags = 0x20000; h.bitCount = 8; return h; }(), Bytes(16, 0)), false, 0, {}, {},
         FailureKind::ddsRefused, "without colour"},
    };
}

// Row 0 is the first in memory, which is the bottom of the picture, and rows follow each other
// without padding. The offset is worked out as size_t to keep large images from overflowing. The
// image needs at least three components, as three bytes are read.
std::vector<int> pixelAt(const Image& image, int32_t row, int32_t column) {
    const uint8_t* pixel = image.pixels.get() + (static_cast<size_t>(row) * image.width + column) * image.components;
    return {pixel[0], pixel[1], pixel[2]};
}

}  // namespace

TEST(DdsReader, TableOfFormatsHeadersAndRefusals) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Image image;
        ImageReading reading;
        const Status result = readDds(image, c.file.data(), static_cast<int32_t>(c.file.size()), &reading);
        const FailureReason& reason = result.reason;
        // An assertion, because the checks below read pixels or a reason that the wrong outcome
        // does not bring. It ends the test, so the rows after a failing one are not run.
        ASSERT_EQ(result.ok(), c.read) << reason.message;
        if (!c.read) {
            EXPECT_EQ(image.components, 0);
            EXPECT_EQ(reason.kind, c.kind);
            EXPECT_NE(std::string(reason.message).find(c.words), std::string::npos) << reason.message;
            continue;
        }
        EXPECT_EQ(image.components, c.components);
        EXPECT_EQ(pixelAt(image, image.height - 1, 0), c.topLeft);
        EXPECT_EQ(pixelAt(image, 0, 0), c.bottomLeft);
        EXPECT_FALSE(reading.layout.empty());
        // The row's name decides which zero byte is expected. A new signed row needs one of these
        // three words in its name, and other rows must avoid them: "unsigned" would match too.
        const bool isSigned = c.name.find("signed") != std::string::npos || c.name.find("SNORM") != std::string::npos ||
                              c.name.find("V8U8") != std::string::npos;
        // Signed zero maps to 127.5 and is stored as 128, so that byte stands for exactly zero. In
        // unsigned data zero falls between 127 and 128, no byte holds it, and -1 is expected.
        EXPECT_EQ(reading.exactZeroByte, isSigned ? 128 : -1);
    }
}

// The text is compared in full, so new wording in the reader has to be copied here. xInAlphaBlock
// is read twice: red at 255 is enough by itself, but where the normal-map flag is set as well, the
// flag is the reason given.
TEST(DdsReader, SaysWhichLayoutWasRead) {
    const struct {
        Bytes file;
        std::string layout;
    } expected[] = {
        {file(legacy("ATI2"), bc5Block), "read as ATI2: X and Y, z rebuilt"},
        {file(extended(84), signedBc5Block), "read as BC5_SNORM (DX10 header): X and Y, z rebuilt"},
        {file(legacy("DXT5"), xInAlphaBlock),
         "read as DXT5 with X in alpha and Y in green (red constant at 255), z rebuilt"},
        {file(withFlags(legacy("DXT5"), normalMapFlag), xInAlphaBlock),
         "read as DXT5 with X in alpha and Y in green (the normal-map flag), z rebuilt"},
        {file(withCaps2(legacy("DXT1"), cubeMapAllFaces), Bytes(48, 0)),
         "read as DXT1: red, green and blue; the first face of a cube map"},
        {file(masked(24, 0xFF0000, 0xFF00, 0xFF, 0), rgbPixels), "read as uncompressed 24-bit RGB: red, green and blue"},
    };
    for (const auto& e : expected) {
        Image image;
        ImageReading reading;
        ASSERT_TRUE(readDds(image, e.file.data(), static_cast<int32_t>(e.file.size()), &reading).ok());
        EXPECT_EQ(reading.layout, e.layout);
    }
}

// Sides that are no multiple of four take the blocks' top-left parts; rows
// come top first, so the file's first block row is the image's last rows.
TEST(DdsReader, PartBlocksAndRowOrder) {
    const Bytes red = solidColour(0xF800), blue = solidColour(0x001F);
    const Bytes dds = file(legacy("DXT1", 6, 6), joined({red, red, blue, blue}));
    Image image;
    ASSERT_TRUE(readDds(image, dds.data(), static_cast<int32_t>(dds.size())).ok());
    ASSERT_EQ(image.width, 6);
    ASSERT_EQ(image.height, 6);
    for (int32_t row = 0; row < 6; ++row) {
        // The file has 2 by 2 blocks: red for the upper four rows, blue for the two left over.
        // Stored bottom row first, blue is rows 0 and 1 and red is rows 2 to 5. Column 5 lies in
        // the right-hand block, which is cut after its second column.
        const std::vector<int> expected = row >= 2 ? std::vector<int>{255, 0, 0} : std::vector<int>{0, 0, 255};
        EXPECT_EQ(pixelAt(image, row, 5), expected) << "row " << row;
    }
}

// A header that announces more than the file holds takes no memory of the
// size it announces.
TEST(DdsReader, RefusesBeforeAllocating) {
    const Bytes dds = file(legacy("ATI2", 16384, 16384), bc5Block);
    Image image;
    // Reset after the file is built, so that the largest request is the reader's own and not one
    // made for the test data.
    array_allocation_probe::resetLargestRequest();
    EXPECT_FALSE(readDds(image, dds.data(), static_cast<int32_t>(dds.size())).ok());
    // The limit of 1 MiB leaves room for small buffers. The header announces 4096 by 4096 blocks
    // of 16 bytes, 256 MiB, and the file brings one block.
    EXPECT_LT(array_allocation_probe::largestRequest(), size_t{1} << 20);
}

// Blocks made by libsquish's compressor decode to what its own decoder gives.
TEST(DdsReader, LibraryEncodedBlocksDecodeAsTheLibraryDecodesThem) {
    const int side = 16;
    Bytes rgba;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // The largest values are 240, 240, 255 and 225, so no cast wraps. Red varies along x,
            // so the DXT5 file does not look like one with X in alpha.
            rgba.insert(rgba.end(), {static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16),
                                     static_cast<uint8_t>(255 - x * 8), static_cast<uint8_t>(x * y)});
        }
    }
    for (int flags : {squish::kDxt1, squish::kDxt5}) {
        const Bytes blocks = compress(rgba, side, side, flags);
        Bytes decoded(rgba.size());
        // The library's decoding is the reference, not rgba: compression loses detail, so the
        // source colours cannot be expected back.
        squish::DecompressImage(decoded.data(), side, side, blocks.data(), flags);
        const Bytes dds = file(legacy(flags == squish::kDxt1 ? "DXT1" : "DXT5", side, side), blocks);
        Image image;
        ASSERT_TRUE(readDds(image, dds.data(), static_cast<int32_t>(dds.size())).ok());
        const Bytes stored = reversedRows(image.pixels.get(), side, side, 4);
        for (size_t p = 0; p < decoded.size() / 4; ++p) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(stored[4 * p + c], decoded[4 * p + c]) << "pixel " << p;
        }
    }
}

// Large pictures are decoded on the threads of the pool, rows of blocks to
// each: the pixels are those of one thread, for every kind of data, at sides
// that cut blocks.
TEST(DdsReader, PicturesDecodedOnSeveralThreadsAreThoseOfOne) {
    // Both sides are one more than a multiple of four, so the last blocks across and down are cut
    // to a single column or row: 251 by 76 blocks, 19076 in all.
    const uint32_t width = 1001, height = 301;
    const size_t blocks = size_t{(width + 3) / 4} * ((height + 3) / 4);
    // Any bytes are blocks; as many as the uncompressed picture takes.
    Bytes noise(size_t{width} * height * 4);
    // A fixed start gives the same bytes on each run. The unsigned arithmetic wraps at 32 bits,
    // and the top byte is used because the low bits of such a sequence repeat after short periods.
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    // count must not pass the size of the noise. The largest one, 19076 * 16 = 305216 bytes, fits
    // in its 1205204.
    const auto first = [&](size_t count) { return Bytes(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(count)); };
    const struct {
        const char* name;
        Bytes file;
    } kinds[] = {
        {"BC1", file(legacy("DXT1", width, height), first(blocks * 8))},
        {"BC3", file(legacy("DXT5", width, height), first(blocks * 16))},
        {"BC5", file(legacy("ATI2", width, height), first(blocks * 16))},
        {"BC5 signed", file(legacy("BC5S", width, height), first(blocks * 16))},
        {"32-bit ARGB", file(masked(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, width, height), noise)},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Bytes one;
        // 1 has to come first, since its pixels are what the later runs are compared with. The
        // processor count may repeat a number already in the list.
        for (const int32_t threads : {1, 2, 3, usableProcessorCount()}) {
            ThreadPool pool(threads);
            // Declared after the pool, so it ends before the pool does, and is in scope while
            // readDds runs.
            const ThreadPool::Use use(pool);
            Image image;
            ASSERT_TRUE(readDds(image, kind.file.data(), static_cast<int32_t>(kind.file.size())).ok());
            const Bytes decoded(image.pixels.get(), image.pixels.get() + imageBytes(image));
            if (threads == 1) {
                one = decoded;
            } else {
                EXPECT_TRUE(decoded == one) << threads << " threads";
            }
        }
    }
}
