// The EXR height file writer: what OpenEXR's own library and tools read back
// (values, orientation, header), what tinyexr reads back, and
// the files it writes over or leaves as they were.
#include <gtest/gtest.h>
#include <tinyexr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/exr_height_writer.h"
#include "image/height_field.h"
#include "image/image_writers.h"
#include "support/thread_pool.h"
#include "tests/array_allocation_probe.h"
#include "tests/exr_reading.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// A field of known heights, bottom row first, values 0 to range.
HeightField knownField(int32_t width, int32_t height, float range) {
    HeightField field;
    field.width = width;
    field.height = height;
    field.range = range;
    field.values.reset(new uint16_t[static_cast<size_t>(width) * height]);
    field.heights.reset(new float[static_cast<size_t>(width) * height]);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double place = 0.5 + 0.5 * std::sin(x * 0.37 + y * 0.11) * std::cos(y * 0.23);
            const size_t at = static_cast<size_t>(y) * width + x;
            field.heights[at] = static_cast<float>(place * range);
            field.values[at] = static_cast<uint16_t>(place * 65535);
        }
    }
    return field;
}

// As knownField, with random bits of every height of the rows from
// noisyFrom on (bottom row first): blocks of them do not deflate smaller and
// are stored as they are.
HeightField noisyField(int32_t width, int32_t height, float range, int32_t noisyFrom) {
    HeightField field = knownField(width, height, range);
    std::mt19937 bits(7);
    for (size_t at = static_cast<size_t>(noisyFrom) * width; at < static_cast<size_t>(width) * height; ++at) {
        field.heights[at] = std::uniform_real_distribution<float>(0.0f, range)(bits);
    }
    return field;
}

Bytes encoded(const HeightField& field) {
    Bytes file;
    EXPECT_TRUE(encodeHeightExr(field, [&](const uint8_t* bytes, size_t count) {
                    file.insert(file.end(), bytes, bytes + count);
                    return success();
                }).ok());
    return file;
}

}  // namespace

TEST(ExrHeightWriter, OpenExrReadsBackEveryValueTheHeaderAndTheRange) {
    TempDir dir;
    // Sizes of one row, of fewer rows than a ZIP block, and of several blocks with a part one.
    for (const auto& size : {std::pair<int32_t, int32_t>{1, 1}, {7, 3}, {64, 64}, {37, 45}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        const HeightField field = knownField(size.first, size.second, 12.75f);
        const std::string path = dir.file("h.exr");
        const Status written = writeHeightExr(field, path.c_str());
        ASSERT_TRUE(written.ok()) << written.reason.message;
        exr_reading::HeightExr back;
        ASSERT_TRUE(exr_reading::readHeightExr(path, back));
        EXPECT_EQ(back.width, field.width);
        EXPECT_EQ(back.height, field.height);
        EXPECT_TRUE(back.oneFloatChannelY);
        EXPECT_TRUE(back.windowsAgree);
        EXPECT_TRUE(back.zip);
        EXPECT_TRUE(back.increasingY);
        EXPECT_TRUE(back.scanLines);
        EXPECT_EQ(back.range, 12.75f);
        ASSERT_EQ(back.values.size(), static_cast<size_t>(field.width) * field.height);
        for (size_t p = 0; p < back.values.size(); ++p) ASSERT_EQ(back.values[p], field.heights[p]) << p;
    }
}

// Every block deflated, every block stored as it is, and both in one file.
TEST(ExrHeightWriter, OpenExrReadsBackBlocksStoredAsTheyAre) {
    TempDir dir;
    for (const int32_t noisyFrom : {0, 20, 37}) {
        SCOPED_TRACE(noisyFrom);
        const HeightField field = noisyField(37, 45, 6.0f, noisyFrom);
        const std::string path = dir.file("h.exr");
        ASSERT_TRUE(writeHeightExr(field, path.c_str()).ok());
        exr_reading::HeightExr back;
        ASSERT_TRUE(exr_reading::readHeightExr(path, back));
        ASSERT_EQ(back.values.size(), static_cast<size_t>(field.width) * field.height);
        for (size_t p = 0; p < back.values.size(); ++p) ASSERT_EQ(back.values[p], field.heights[p]) << p;
    }
}

// The file is the one tinyexr makes of the same heights (at zlib's default
// level), byte for byte, on one thread and on several.
TEST(ExrHeightWriter, TheFileIsTinyexrsOnAnyNumberOfThreads) {
    for (const HeightField& field : {knownField(1, 1, 1.0f), knownField(64, 64, 12.75f), noisyField(37, 45, 6.0f, 20),
                                     noisyField(300, 70, 3.0f, 0)}) {
        SCOPED_TRACE(std::to_string(field.width) + " x " + std::to_string(field.height));
        std::vector<float> topFirst;
        for (int32_t y = field.height - 1; y >= 0; --y) {
            topFirst.insert(topFirst.end(), field.heights.get() + static_cast<size_t>(y) * field.width,
                            field.heights.get() + static_cast<size_t>(y + 1) * field.width);
        }
        EXRHeader header;
        InitEXRHeader(&header);
        EXRChannelInfo channel{};
        channel.name[0] = 'Y';
        int pixelType = TINYEXR_PIXELTYPE_FLOAT;
        header.num_channels = 1;
        header.channels = &channel;
        header.pixel_types = &pixelType;
        header.requested_pixel_types = &pixelType;
        header.compression_type = TINYEXR_COMPRESSIONTYPE_ZIP;
        EXRAttribute range{};
        std::snprintf(range.name, sizeof range.name, "%s", exrHeightRangeAttribute);
        std::snprintf(range.type, sizeof range.type, "float");
        unsigned char rangeBytes[4];
        std::memcpy(rangeBytes, &field.range, 4);  // little-endian hosts only run these tests
        range.value = rangeBytes;
        range.size = 4;
        header.num_custom_attributes = 1;
        header.custom_attributes = &range;
        EXRImage image;
        InitEXRImage(&image);
        unsigned char* channels[1] = {reinterpret_cast<unsigned char*>(topFirst.data())};
        image.images = channels;
        image.width = field.width;
        image.height = field.height;
        image.num_channels = 1;
        unsigned char* memory = nullptr;
        const char* error = nullptr;
        const size_t size = SaveEXRImageToMemory(&image, &header, &memory, &error);
        ASSERT_GT(size, 0u) << (error ? error : "");
        const Bytes theirs(memory, memory + size);
        std::free(memory);
        for (const int32_t threads : {1, 4}) {
            ThreadPool pool(threads);
            const ThreadPool::Use use(pool);
            EXPECT_EQ(encoded(field), theirs) << threads << " threads";
        }
    }
}

// Memory that runs out at any of the encoder's own allocations fails the
// file with outOfMemory before a byte of it goes out; so does a sink's
// refusal at any piece, which stops it.
TEST(ExrHeightWriter, OutOfMemoryAndARefusingSinkStopTheFile) {
    const HeightField field = noisyField(64, 40, 2.0f, 20);
    // The offsets of the three blocks, and a block's scratch of 16 rows.
    for (const size_t size : {size_t{3 * 8}, size_t{16 * 64 * 4}}) {
        SCOPED_TRACE(size);
        const array_allocation_probe::FailArraysOfSize fail(size);
        size_t handed = 0;
        const Status written = encodeHeightExr(field, [&](const uint8_t*, size_t count) {
            handed += count;
            return success();
        });
        EXPECT_EQ(written.reason.kind, FailureKind::outOfMemory);
        EXPECT_EQ(handed, 0u);
    }
    const size_t pieces = 2 + 2 * 3;  // the header, the table, each block's start and data
    for (size_t refused = 0; refused < pieces; ++refused) {
        size_t calls = 0;
        const Status written = encodeHeightExr(field, [&](const uint8_t*, size_t) {
            return calls++ == refused ? failure(FailureKind::cannotWrite) : success();
        });
        EXPECT_EQ(written.reason.kind, FailureKind::cannotWrite) << refused;
        EXPECT_EQ(calls, refused + 1);
    }
}

// tinyexr reads the same values, top row first.
TEST(ExrHeightWriter, TinyexrReadsItBackToo) {
    const HeightField field = knownField(33, 20, 3.5f);
    const Bytes file = encoded(field);
    EXRVersion version;
    ASSERT_EQ(ParseEXRVersionFromMemory(&version, file.data(), file.size()), TINYEXR_SUCCESS);
    EXRHeader header;
    InitEXRHeader(&header);
    const char* error = nullptr;
    ASSERT_EQ(ParseEXRHeaderFromMemory(&header, &version, file.data(), file.size(), &error), TINYEXR_SUCCESS);
    EXRImage image;
    InitEXRImage(&image);
    ASSERT_EQ(LoadEXRImageFromMemory(&image, &header, file.data(), file.size(), &error), TINYEXR_SUCCESS);
    ASSERT_EQ(image.num_channels, 1);
    const float* values = reinterpret_cast<const float*>(image.images[0]);
    for (int32_t y = 0; y < field.height; ++y) {
        for (int32_t x = 0; x < field.width; ++x) {
            ASSERT_EQ(values[y * field.width + x], field.heights[static_cast<size_t>(field.height - 1 - y) * field.width + x]);
        }
    }
    FreeEXRImage(&image);
    FreeEXRHeader(&header);
}

// OpenEXR's exrheader, where it is installed, sees the attribute and the layout.
TEST(ExrHeightWriter, ExrheaderShowsTheRangeAndTheLayout) {
    TempDir dir;
    const HeightField field = knownField(16, 8, 2.5f);
    ASSERT_TRUE(writeHeightExr(field, dir.file("h.exr").c_str()).ok());
    if (std::system("command -v exrheader >/dev/null 2>&1") != 0) GTEST_SKIP() << "exrheader is not installed";
    const CommandResult shown = runProgram("/bin/sh", {"-c", "exrheader h.exr"}, dir.path());
    ASSERT_EQ(shown.exitStatus, 0) << shown.err;
    for (const std::string expected : {"dunerise:HeightRange (type float): 2.5", "compression (type compression): zip",
                                       "dataWindow (type box2i): (0 0) - (15 7)",
                                       "displayWindow (type box2i): (0 0) - (15 7)",
                                       "lineOrder (type lineOrder): increasing y", "Y, 32-bit floating-point"}) {
        EXPECT_NE(shown.out.find(expected), std::string::npos) << expected << "\n" << shown.out;
    }
}

TEST(ExrHeightWriter, WritesOverNothingOrAnEarlierFileOfOursOnly) {
    TempDir dir;
    const HeightField first = knownField(8, 8, 1.0f);
    const HeightField second = knownField(8, 8, 4.0f);
    const std::string ours = dir.file("ours.exr");
    ASSERT_TRUE(writeHeightExr(first, ours.c_str()).ok());
    ASSERT_TRUE(writeHeightExr(second, ours.c_str()).ok());
    exr_reading::HeightExr back;
    ASSERT_TRUE(exr_reading::readHeightExr(ours, back));
    EXPECT_EQ(back.range, 4.0f);

    exr_reading::writeForeignExr(dir.file("foreign.exr"), 8, 8);
    writeFileBytes(dir.file("picture.exr"), Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'E', 'X', 'R'});
    writeFileBytes(dir.file("empty.exr"), Bytes{});
    for (const std::string name : {"foreign.exr", "picture.exr", "empty.exr"}) {
        const Bytes before = readFileBytes(dir.file(name));
        const Status written = writeHeightExr(second, dir.file(name).c_str());
        EXPECT_FALSE(written.ok()) << name;
        EXPECT_EQ(written.reason.kind, FailureKind::notOurHeightFile) << name;
        EXPECT_EQ(written.reason.number, 1) << name;
        EXPECT_EQ(readFileBytes(dir.file(name)), before) << name;
    }
    // A PNG height file of ours at the name is no EXR of ours either.
    ASSERT_TRUE(writeHeightPng(second, dir.file("png.exr").c_str()).ok());
    const Status written = writeHeightExr(second, dir.file("png.exr").c_str());
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.reason.kind, FailureKind::notOurHeightFile);
    ASSERT_EQ(std::system(("mkdir " + dir.file("folder.exr")).c_str()), 0);
    EXPECT_FALSE(writeHeightExr(second, dir.file("folder.exr").c_str()).ok());
}

// Only a whole header with the attribute counts: every shorter start of one
// of ours, and the same header with the attribute renamed or of another type, do not.
TEST(ExrHeightWriter, TheMarkOfOursNeedsTheWholeHeaderAndTheAttribute) {
    const Bytes file = encoded(knownField(4, 4, 1.0f));
    ASSERT_TRUE(exrCarriesHeightRange(file.data(), file.size()));
    size_t headerEnd = 0;
    for (size_t count = 0; count <= file.size(); ++count) {
        if (exrCarriesHeightRange(file.data(), count)) {
            headerEnd = count;
            break;
        }
    }
    ASSERT_GT(headerEnd, 8u);
    EXPECT_FALSE(exrCarriesHeightRange(file.data(), headerEnd - 1));
    const std::string name = exrHeightRangeAttribute;
    const auto at = std::search(file.begin(), file.end(), name.begin(), name.end()) - file.begin();
    Bytes renamed = file;
    renamed[static_cast<size_t>(at)] = 'D';
    EXPECT_FALSE(exrCarriesHeightRange(renamed.data(), renamed.size()));
    Bytes retyped = file;
    retyped[static_cast<size_t>(at) + name.size() + 1] = 'g';  // "float" -> "gloat"
    EXPECT_FALSE(exrCarriesHeightRange(retyped.data(), retyped.size()));
}
