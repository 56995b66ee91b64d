// The PNG reader's own decoding of 8-bit colour image data against libspng's
// decoding of the same files: the same pixels for every filter, row length
// and thread count, and for files whose image data or neighbouring chunks are
// not sound, the same outcome as libspng alone gives (which then reads them).
#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/image_readers.h"
#include "support/thread_pool.h"
#include "tests/png_codec.h"
#include "tests/test_support.h"

using namespace testing_support;
using png_codec::EncodeRequest;

namespace {

// Samples that differ from pixel to pixel and row to row, runs of smooth
// ones between runs of noise over the whole range, so that every filter and
// every case of the Paeth predictor has something to predict.
std::vector<uint16_t> samplesFor(int width, int height, int channels) {
    std::vector<uint16_t> samples;
    uint32_t state = 12345;
    for (int i = 0; i < width * height * channels; ++i) {
        state = state * 1103515245u + 12345u;
        const uint32_t noise = state >> 24;
        samples.push_back(static_cast<uint16_t>(i / 29 % 3 == 0 ? noise : (i % 97 + noise % 9) & 0xFF));
    }
    return samples;
}

Bytes pngOf(int width, int height, int colourType, int filters) {
    EncodeRequest request;
    request.width = width;
    request.height = height;
    request.colourType = colourType;
    request.filters = filters;
    return png_codec::encodePng(request, samplesFor(width, height, colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4));
}

// The reader gives what libspng gives: the same pixels, bottom row first, or
// a refusal in libspng's own words.
void expectReadAsLibspngReadsIt(const Bytes& file, int width, int height, int channels) {
    Bytes expected;
    const int error = png_codec::decodeWithLibspng(file.data(), file.size(),
                                                   channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8, expected);
    Image image;
    const Status read = readPng(image, file.data(), static_cast<int32_t>(file.size()));
    ASSERT_EQ(read.ok(), error == 0) << spng_strerror(error);
    if (read.ok()) {
        EXPECT_EQ(Bytes(image.pixels.get(), image.pixels.get() + imageBytes(image)),
                  reversedRows(expected.data(), width, height, channels));
    } else {
        EXPECT_EQ(read.reason.kind, FailureKind::pngDamaged);
        EXPECT_STREQ(read.reason.message, spng_strerror(error));
        EXPECT_EQ(image.components, 0);
    }
}

Bytes chunk(const std::string& type, const std::string& data) {
    Bytes bytes(4, 0);
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data() + 4, static_cast<uInt>(4 + data.size())));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
    return bytes;
}

Bytes inserted(const Bytes& file, size_t at, const Bytes& bytes) {
    Bytes result(file.begin(), file.begin() + at);
    result.insert(result.end(), bytes.begin(), bytes.end());
    result.insert(result.end(), file.begin() + at, file.end());
    return result;
}

}  // namespace

TEST(PngImageData, EveryFilterRowLengthAndThreadCountGivesLibspngsPixels) {
    struct Case {
        int width, height, colourType;
    };
    // Rows of one pixel, rows narrower than two strips of columns and just
    // wider, and pictures large enough to be cut into as many strips as
    // there are threads, and into many IDAT chunks.
    const Case cases[] = {{1, 1, SPNG_COLOR_TYPE_TRUECOLOR},        {1, 9, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
                          {85, 3, SPNG_COLOR_TYPE_TRUECOLOR},       {86, 5, SPNG_COLOR_TYPE_TRUECOLOR},
                          {63, 4, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA}, {65, 7, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
                          {640, 200, SPNG_COLOR_TYPE_TRUECOLOR},    {333, 301, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
                          {1301, 997, SPNG_COLOR_TYPE_TRUECOLOR},   {1000, 1001, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA}};
    const int filterChoices[] = {SPNG_FILTER_CHOICE_NONE, SPNG_FILTER_CHOICE_SUB,   SPNG_FILTER_CHOICE_UP,
                                 SPNG_FILTER_CHOICE_AVG,  SPNG_FILTER_CHOICE_PAETH, SPNG_FILTER_CHOICE_ALL};
    const int32_t every = ThreadPool::shared().threadCount();
    for (const Case& c : cases) {
        for (const int filters : filterChoices) {
            const Bytes file = pngOf(c.width, c.height, c.colourType, filters);
            ASSERT_FALSE(file.empty());
            for (const int32_t threads : {1, 2, 3, every}) {
                SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", colour type " +
                             std::to_string(c.colourType) + ", filters " + std::to_string(filters) + ", threads " +
                             std::to_string(threads));
                ThreadPool pool(threads);
                const ThreadPool::Use use(pool);
                expectReadAsLibspngReadsIt(file, c.width, c.height, c.colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4);
            }
        }
    }
}

TEST(PngImageData, FilesNotWholeAndSoundAreReadAsLibspngReadsThem) {
    const int side = 120;
    const Bytes good = pngOf(side, side, SPNG_COLOR_TYPE_TRUECOLOR, SPNG_FILTER_CHOICE_ALL);
    const std::vector<png_codec::Chunk> chunks = png_codec::chunksOf(good);
    ASSERT_GT(chunks.size(), size_t{3});
    const png_codec::Chunk first = png_codec::findChunk(good, "IDAT");
    const png_codec::Chunk end = png_codec::findChunk(good, "IEND");
    ASSERT_EQ(end.type, "IEND");

    std::vector<std::pair<std::string, Bytes>> files;
    files.emplace_back("a text chunk after the image data",
                       inserted(good, end.offset, chunk("tEXt", std::string("Comment\0made", 12))));
    Bytes file = inserted(good, end.offset, chunk("tEXt", std::string("Comment\0made", 12)));
    file[end.offset + 10] ^= 0x01;
    files.emplace_back("a damaged text chunk after the image data", file);
    files.emplace_back("a text chunk with a bad keyword after the image data",
                       inserted(good, end.offset, chunk("tEXt", std::string(" Comment\0made", 13))));
    files.emplace_back("a text chunk before the image data",
                       inserted(good, first.offset, chunk("tEXt", std::string("Comment\0made", 12))));
    files.emplace_back("an unknown critical chunk after the image data",
                       inserted(good, end.offset, chunk("AbCd", "x")));
    files.emplace_back("a text chunk between the image data's chunks",
                       inserted(good, chunks[2].offset, chunk("tEXt", std::string("Comment\0made", 12))));
    files.emplace_back("an empty image data chunk first", inserted(good, first.offset, chunk("IDAT", "")));
    files.emplace_back("an image data chunk after the stream", inserted(good, end.offset, chunk("IDAT", "junk")));
    Bytes junk = good;
    junk.insert(junk.end(), {'j', 'u', 'n', 'k'});
    files.emplace_back("bytes after the end", junk);
    files.emplace_back("no end chunk", Bytes(good.begin(), good.begin() + end.offset));
    file = good;
    file[first.offset + 8 + first.length / 2] ^= 0x10;
    files.emplace_back("an image data byte changed", file);
    file = good;
    file[8 + 8 + 13] ^= 0x01;  // after the signature, the header chunk's length, type and data
    files.emplace_back("the header chunk's checksum wrong", file);
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        expectReadAsLibspngReadsIt(bytes, side, side, 3);
    }
}
