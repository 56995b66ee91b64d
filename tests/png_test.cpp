// The PNG reader: every layout a normal map may come in, 16-bit samples kept
// whole, grey pictures and damaged or oversized files refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/image_readers.h"
#include "tests/array_allocation_probe.h"
#include "tests/png_codec.h"
#include "tests/test_support.h"

using namespace testing_support;
using png_codec::EncodeRequest;

namespace {

// Sample s of pixel (x, y), top row first: values that differ in every
// channel, row and column, spread over the whole range of `top`.
uint16_t sampleAt(int x, int y, int s, int top) {
    // The unsigned factor makes the product wrap instead of overflowing, and the remainder keeps
    // it in 0 to top. Callers pass a top of the form 2^k - 1, so the remainder is just the low k
    // bits: sample 1 of pixel (0, 0) gives 53 * 2654435761, whose low byte is 165.
    return static_cast<uint16_t>((x * 37 + y * 101 + s * 53 + x * y * 7) * 2654435761u % (top + 1u));
}

// Gives the samples in file order: rows top first, pixels left to right, the channels of a pixel
// side by side. For a palette picture the caller passes one channel, and the values are indices.
std::vector<uint16_t> samplesFor(int width, int height, int channels, int top) {
    std::vector<uint16_t> samples;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int s = 0; s < channels; ++s) samples.push_back(sampleAt(x, y, s, top));
        }
    }
    return samples;
}

// Copies out exactly imageBytes(image) bytes, so the image must come from a read that succeeded.
Bytes pixelsOf(const Image& image) { return Bytes(image.pixels.get(), image.pixels.get() + imageBytes(image)); }

// The bytes the reader must give for top-first samples: rows bottom first,
// channels as they are.
Bytes bottomFirst(const std::vector<uint16_t>& samples, int width, int height, int channels) {
    // Copying into bytes keeps just the low eight bits of each sample, so this suits samples up to
    // 255; 16-bit pictures are compared sample by sample in their own test.
    Bytes bytes(samples.begin(), samples.end());
    return reversedRows(bytes.data(), width, height, channels);
}

// A PNG file's chunk rewritten with its checksum put right, so that only the
// change itself is wrong with it.
void fixChecksum(Bytes& file, const png_codec::Chunk& chunk) {
    // A PNG checksum covers the chunk's type and data but not its length, hence the start 4 bytes
    // in and the 4 bytes added to the count.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + chunk.offset + 4, chunk.length + 4));
    // The stored checksum follows the length (4 bytes), the type (4) and the data.
    uint8_t* at = file.data() + chunk.offset + 8 + chunk.length;
    // PNG numbers are stored with the most significant byte first.
    at[0] = static_cast<uint8_t>(crc >> 24);
    at[1] = static_cast<uint8_t>(crc >> 16);
    at[2] = static_cast<uint8_t>(crc >> 8);
    at[3] = static_cast<uint8_t>(crc);
}

// Gives 1 for a file that was read and 0 for a refusal; the reason is copied out when the caller
// passes a place for it, whatever the outcome.
int readInto(Image& image, const Bytes& file, FailureReason* reason = nullptr) {
    const Status read = readPng(image, file.data(), static_cast<int32_t>(file.size()));
    if (reason) *reason = read.reason;
    return read.ok();
}

}  // namespace

TEST(PngReader, EightBitLayoutsGiveTheirPixels) {
    struct Case {
        const char* name;
        int colourType;
        int bitDepth;
        bool interlaced;
        // The two cases that fill this still expect three components: the reader is not to turn a
        // transparent colour or palette alphas into a fourth channel.
        Bytes transparency;
        // Asks for gamma, chromaticity and sRGB chunks. The expected pixels do not change with it,
        // so a reader that applied them would fail here.
        bool colourChunks;
    };
    const std::vector<Case> cases = {
        {"rgb", SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {}, false},
        {"rgba", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, {}, false},
        {"rgb interlaced", SPNG_COLOR_TYPE_TRUECOLOR, 8, true, {}, false},
        {"rgba interlaced", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true, {}, false},
        {"rgb with a transparent colour", SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {0, 3, 0, 5, 0, 7}, false},
        {"rgb with gamma, chromaticities and sRGB", SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {}, true},
        {"palette 8 bits", SPNG_COLOR_TYPE_INDEXED, 8, false, {}, false},
        {"palette 4 bits interlaced", SPNG_COLOR_TYPE_INDEXED, 4, true, {}, false},
        {"palette 2 bits", SPNG_COLOR_TYPE_INDEXED, 2, false, {}, false},
        {"palette 1 bit", SPNG_COLOR_TYPE_INDEXED, 1, false, {}, false},
        {"palette with transparency", SPNG_COLOR_TYPE_INDEXED, 8, false, {0, 40, 255, 7}, false},
    };
    // Odd sides, so that the interlacing passes and packed rows do not come out even.
    const int width = 13;
    const int height = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeRequest request;
        request.width = width;
        request.height = height;
        request.colourType = c.colourType;
        request.bitDepth = c.bitDepth;
        request.interlaced = c.interlaced;
        request.transparency = c.transparency;
        request.colourChunks = c.colourChunks;
        const bool palette = c.colourType == SPNG_COLOR_TYPE_INDEXED;
        // A palette picture comes out as three channels like rgb, although its file holds one
        // index per pixel.
        const int channels = c.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4 : 3;
        // The top value follows the bit depth, so indices of a 2-bit picture run from 0 to 3 and
        // cannot point past the palette built below.
        const std::vector<uint16_t> samples = samplesFor(width, height, palette ? 1 : channels, (1 << c.bitDepth) - 1);
        // The pixels the reader should give; for a palette picture they are replaced below by the
        // colours that the indices stand for.
        std::vector<uint16_t> colours = samples;
        if (palette) {
            // One entry for each index the bit depth allows, at 2 bits four entries or 12 bytes.
            // The fixed row 5 only serves to pick varied colours.
            for (int i = 0; i < (1 << c.bitDepth); ++i) {
                for (int s = 0; s < 3; ++s) request.palette.push_back(static_cast<uint8_t>(sampleAt(i, 5, s, 255)));
            }
            colours.clear();
            // Entries lie three bytes apart, so index 2 takes its colour from bytes 6, 7 and 8.
            for (const uint16_t index : samples) {
                for (int s = 0; s < 3; ++s) colours.push_back(request.palette[index * 3 + s]);
            }
        }
        const Bytes file = png_codec::encodePng(request, samples);
        ASSERT_FALSE(file.empty());

        Image image;
        FailureReason reason;
        ASSERT_EQ(readInto(image, file, &reason), 1) << int(reason.kind) << " " << reason.message;
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.components, channels);
        EXPECT_EQ(imageBytes(image), width * height * channels);
        EXPECT_EQ(pixelsOf(image), bottomFirst(colours, width, height, channels));
        // The 16-bit copy of the colours exists just for 16-bit files; for 8 bits and fewer it
        // must stay null.
        EXPECT_EQ(image.wideColour, nullptr);
    }
}

TEST(PngReader, SixteenBitSamplesAreKeptWholeAndRoundedToBytes) {
    for (const bool alpha : {false, true}) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(alpha ? "rgba" : "rgb") + (interlaced ? " interlaced" : ""));
            EncodeRequest request;
            request.width = 11;
            request.height = 6;
            request.colourType = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
            request.bitDepth = 16;
            request.interlaced = interlaced;
            // Colour chunks are in each of these files, and the samples must still come back
            // unchanged.
            request.colourChunks = true;
            const int channels = alpha ? 4 : 3;
            std::vector<uint16_t> samples = samplesFor(request.width, request.height, channels, 65535);
            // The ends and the rounding's edges: v / 257 at .5 and either side.
            const uint16_t edges[] = {0, 65535, 128, 129, 385, 386, 32767, 32768, 32896};
            // The nine edge values replace the first samples of the file's top row, which the
            // reader puts in the last row of its record. With alpha, the fourth and eighth of them
            // (129 and 32768) land in the alpha channel, so its rounding is tested too.
            for (size_t i = 0; i < sizeof edges / sizeof edges[0]; ++i) samples[i] = edges[i];
            const Bytes file = png_codec::encodePng(request, samples);
            ASSERT_FALSE(file.empty());

            Image image;
            ASSERT_EQ(readInto(image, file), 1);
            ASSERT_EQ(image.components, channels);
            ASSERT_NE(image.wideColour, nullptr);
            const int pixels = request.width * request.height;
            for (int p = 0; p < pixels; ++p) {
                // The record's pixel p is in row (height - 1 - y) of the file.
                const int y = request.height - 1 - p / request.width;
                const int x = p % request.width;
                // Maps the record's pixel back to the file's samples: p = 0 is the first pixel of
                // the bottom row, here y = 5, so its samples start at 55 * channels.
                const size_t source = (static_cast<size_t>(y) * request.width + x) * channels;
                for (int s = 0; s < channels; ++s) {
                    const uint16_t v = samples[source + s];
                    // 257 takes 65535 to 255 exactly. 128 / 257 is just under a half and gives 0,
                    // while 129 / 257 is just over and gives 1; likewise 385 gives 1 and 386 gives
                    // 2. Since 257 is odd, no sample falls exactly on a half.
                    const int rounded = static_cast<int>(v / 257.0 + 0.5);
                    EXPECT_EQ(image.pixels[static_cast<size_t>(p) * channels + s], rounded) << p << " " << s;
                    // The wide array holds three samples a pixel even when the picture has alpha,
                    // so its stride is 3 where that of the bytes is the channel count. Alpha is
                    // kept as a byte only.
                    if (s < 3) {
                        EXPECT_EQ(image.wideColour[static_cast<size_t>(p) * 3 + s], v) << p << " " << s;
                    }
                }
            }
        }
    }
}

TEST(PngReader, GreyPicturesAreRefusedAndHeightFilesKnown) {
    struct Case {
        int colourType;
        int bitDepth;
        std::string heightRange;
        FailureKind kind;
        // The channel count that the refusal must report in its number: 1 for grey, 2 for grey
        // with alpha.
        int64_t channels;
    };
    const std::vector<Case> cases = {
        {SPNG_COLOR_TYPE_GRAYSCALE, 8, "", FailureKind::pngGrey, 1},
        {SPNG_COLOR_TYPE_GRAYSCALE, 16, "", FailureKind::pngGrey, 1},
        {SPNG_COLOR_TYPE_GRAYSCALE, 1, "", FailureKind::pngGrey, 1},
        {SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, "", FailureKind::pngGrey, 2},
        {SPNG_COLOR_TYPE_GRAYSCALE, 16, "12.5", FailureKind::pngGreyHeight, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colourType) + "/" + std::to_string(c.bitDepth) + " " + c.heightRange);
        EncodeRequest request;
        // Width and height are left as the request has them by default, and the samples made below
        // for 8 x 8 pixels have to agree with that.
        request.colourType = c.colourType;
        request.bitDepth = c.bitDepth;
        request.heightRange = c.heightRange;
        const int channels = c.colourType == SPNG_COLOR_TYPE_GRAYSCALE ? 1 : 2;
        const Bytes file = png_codec::encodePng(request, samplesFor(8, 8, channels, (1 << c.bitDepth) - 1));
        ASSERT_FALSE(file.empty());
        Image image;
        FailureReason reason;
        EXPECT_EQ(readInto(image, file, &reason), 0);
        // The last case differs from the second only in its height range, and that alone must
        // change the reason from pngGrey to pngGreyHeight.
        EXPECT_EQ(reason.kind, c.kind);
        EXPECT_EQ(reason.number, c.channels);
        // A refusal must leave the image empty, with no components and no pixel array that a
        // caller could take for a picture.
        EXPECT_EQ(image.components, 0);
        EXPECT_EQ(image.pixels, nullptr);
    }
}

TEST(PngReader, DamagedFilesAreRefused) {
    EncodeRequest request;
    request.width = 16;
    request.height = 16;
    request.heightRange = "1";  // a text chunk to damage
    const Bytes good = png_codec::encodePng(request, samplesFor(16, 16, 3, 255));
    ASSERT_FALSE(good.empty());
    const png_codec::Chunk data = png_codec::findChunk(good, "IDAT");
    const png_codec::Chunk text = png_codec::findChunk(good, "tEXt");
    ASSERT_EQ(data.type, "IDAT");
    ASSERT_EQ(text.type, "tEXt");

    std::vector<std::pair<std::string, Bytes>> damaged;
    Bytes file = good;
    // Skipping 8 bytes passes the chunk's length and type, so the flipped bit is halfway into the
    // data. The chunk's checksum is left as it was and no longer matches.
    file[data.offset + 8 + data.length / 2] ^= 0x10;
    damaged.emplace_back("a picture byte changed", file);
    file = good;
    // Again the checksum is not put right: damage in a text chunk must refuse the file even though
    // the picture itself is whole.
    file[text.offset + 8 + 1] ^= 0x01;
    damaged.emplace_back("a text byte changed", file);
    file = good;
    file[data.offset + 8 + data.length - 1] ^= 0x01;  // in the zlib stream's Adler-32
    // With the chunk's checksum valid again, only the check inside the compressed stream can catch
    // the change. This relies on the stream ending in this chunk.
    fixChecksum(file, data);
    damaged.emplace_back("the compressed data's own checksum wrong", file);
    file = good;
    // The low four bits of a zlib stream's first byte give the method, which is 8 for deflate;
    // here they are 7.
    file[data.offset + 8] = 0x77;  // no zlib header
    fixChecksum(file, data);
    damaged.emplace_back("not compressed data", file);
    // The cuts leave nothing, part of the 8-byte signature, part of the header chunk, 12 bytes of
    // image data, and a file that lacks only its 12-byte end chunk.
    for (const size_t keep : {size_t{0}, size_t{7}, size_t{20}, data.offset + 20, good.size() - 12}) {
        damaged.emplace_back("cut after " + std::to_string(keep) + " bytes", Bytes(good.begin(), good.begin() + keep));
    }
    damaged.emplace_back("no PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        Image image;
        FailureReason reason;
        EXPECT_EQ(readInto(image, bytes, &reason), 0);
        EXPECT_EQ(reason.kind, FailureKind::pngDamaged);
        // The message must hold some text, so that a user can be told what is wrong.
        EXPECT_NE(reason.message[0], '\0');
        EXPECT_EQ(image.components, 0);
    }
    // The unchanged file must still be read; otherwise the refusals above could have a cause other
    // than the damage.
    Image image;
    EXPECT_EQ(readInto(image, good), 1);
}

TEST(PngReader, OversizedHeaderIsRefusedBeforeAnythingIsAllocated) {
    EncodeRequest request;
    request.width = 4;
    request.height = 4;
    request.bitDepth = 16;
    const Bytes small = png_codec::encodePng(request, samplesFor(4, 4, 3, 65535));
    const png_codec::Chunk header = png_codec::findChunk(small, "IHDR");
    ASSERT_EQ(header.type, "IHDR");
    // 65535 x 65535 at 16 bits a sample would be 25 GiB: refused from the header.
    for (const uint32_t side : {65535u, 0x7fffffffu}) {
        Bytes file = small;
        // Width and height are the first two fields of the header's data, 8 and 12 bytes from the
        // chunk's start, each four bytes with the highest first: 65535 becomes 00 00 FF FF.
        for (const size_t field : {size_t{8}, size_t{12}}) {
            for (int b = 0; b < 4; ++b) file[header.offset + field + b] = static_cast<uint8_t>(side >> (24 - 8 * b));
        }
        // Without a valid checksum the file would count as damaged and the size check would not be
        // what is tested.
        fixChecksum(file, header);
        // Reset once the file is built, so that the largest request seen below comes from the
        // read.
        array_allocation_probe::resetLargestRequest();
        Image image;
        FailureReason reason;
        EXPECT_EQ(readInto(image, file, &reason), 0);
        EXPECT_EQ(reason.kind, FailureKind::tooLarge) << side << " " << reason.message;
        // Under 1 MiB, which a buffer for the claimed picture would exceed by far.
        EXPECT_LT(array_allocation_probe::largestRequest(), size_t{1} << 20);
    }
    // 8192 x 8192 the record could hold, but not from a file of a few hundred
    // bytes: deflate packs at most 1032 bytes into one.
    Bytes file = small;
    // Only the low two bytes change, to 0x2000 or 8192; the upper two are already zero because the
    // side was 4.
    for (const size_t field : {size_t{8}, size_t{12}}) {
        file[header.offset + field + 2] = 0x20;
        file[header.offset + field + 3] = 0x00;
    }
    fixChecksum(file, header);
    array_allocation_probe::resetLargestRequest();
    Image image;
    FailureReason reason;
    EXPECT_EQ(readInto(image, file, &reason), 0);
    // 8192 x 8192 pixels of six bytes are 402653184 bytes. At 1032 to one they need about 390000
    // bytes of compressed data, far more than this file has.
    EXPECT_EQ(reason.kind, FailureKind::truncated);
    EXPECT_LT(array_allocation_probe::largestRequest(), size_t{1} << 20);
}

TEST(PngReader, PngSuiteAsAnotherDecoderReadsIt) {
    const std::string folder = testdataPath("png/pngsuite");
    if (!testdataAvailable()) GTEST_SKIP() << "no shared test data beside the project: PngSuite not checked";
    ASSERT_TRUE(fileExists(folder + "/basn2c08.png")) << folder;
    Bytes probe;
    // Converting a single red pixel shows whether the tool runs at all, so that a machine without
    // it skips the test instead of failing for each file.
    if (!runConvert("-size 1x1 xc:red rgb:-", probe)) {
        GTEST_SKIP() << "ImageMagick's convert is not on the PATH (scripts/install-deps.sh installs it)";
    }
    int read = 0;
    TempDir dir;
    for (const std::string& name : listFilesRecursively(folder)) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        SCOPED_TRACE(name);
        Image image;
        FailureReason reason;
        const Status loaded = loadPng(image, (folder + "/" + name).c_str());
        reason = loaded.reason;
        const int result = loaded.ok();
        // The colour type is the digit after "n": 0 grey, 4 grey and alpha.
        const size_t n = name.find('n', 1);
        const char type = name[n + 1];
        // Grey files have to be refused, which leaves nothing to compare, and they are not counted
        // in read.
        if (type == '0' || type == '4') {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(reason.kind, FailureKind::pngGrey);
            continue;
        }
        ASSERT_EQ(result, 1) << reason.message;
        const int32_t pixels = image.width * image.height;
        // ImageMagick applies the colour chunks, which the reader leaves alone.
        const std::string plain = dir.file(name);
        writeFileBytes(plain,
                       png_codec::withoutChunks(readFileBytes(folder + "/" + name), {"gAMA", "cHRM", "sRGB", "iCCP"}));
        // The bit depth is taken from the name, as in basn2c16.
        if (name.find("16") != std::string::npos) {
            // 16-bit samples against ImageMagick's, big-endian, rows top first.
            ASSERT_NE(image.wideColour, nullptr);
            Bytes topFirst;
            ASSERT_TRUE(runConvert(shellQuoted(plain) + " -depth 16 -endian MSB rgb:-", topFirst));
            ASSERT_EQ(topFirst.size(), static_cast<size_t>(pixels) * 6);
            // A pixel is three samples of two bytes, so rows are reversed with 6 bytes a pixel and
            // the byte order within a sample is kept.
            const Bytes expected = reversedRows(topFirst.data(), image.width, image.height, 6);
            Bytes samples;
            for (int32_t i = 0; i < pixels * 3; ++i) {
                // The high byte goes first to match the big-endian output asked for above,
                // whatever the byte order of the machine.
                samples.push_back(static_cast<uint8_t>(image.wideColour[i] >> 8));
                samples.push_back(static_cast<uint8_t>(image.wideColour[i]));
            }
            EXPECT_EQ(samples, expected);
        } else {
            EXPECT_EQ(image.wideColour, nullptr);
            Bytes expected;
            // The result is compared below with no reversal, so its rows must already be in the
            // image's own order.
            ASSERT_TRUE(decodeWithImageMagick(plain, image.width, image.height, 3, expected));
            Bytes colour;
            for (int32_t p = 0; p < pixels; ++p) {
                // Steps by the image's components but takes three samples, so a picture with alpha
                // is compared by its colours alone.
                for (int s = 0; s < 3; ++s)
                    colour.push_back(image.pixels[static_cast<size_t>(p) * image.components + s]);
            }
            EXPECT_EQ(colour, expected);
        }
        ++read;
    }
    // Keeps the test from passing on a folder with few or no colour pictures.
    EXPECT_GT(read, 20);
}

TEST(PngReader, HostileFilesAreRefusedOrReadWithoutHarm) {
    const std::string folder = testdataPath("png/crashers");
    if (!testdataAvailable()) GTEST_SKIP() << "no shared test data beside the project: the hostile PNGs not checked";
    ASSERT_TRUE(fileExists(folder)) << folder;
    int files = 0;
    for (const std::string& name : listFilesRecursively(folder)) {
        SCOPED_TRACE(name);
        Image image;
        FailureReason reason;
        const Status loaded = loadPng(image, (folder + "/" + name).c_str());
        reason = loaded.reason;
        // Either outcome is accepted for these files; what is tested is that the image agrees with
        // it.
        if (loaded.ok()) {
            EXPECT_EQ(imageBytes(image), image.width * image.height * image.components);
        } else {
            EXPECT_EQ(image.components, 0);
            // A refusal has to come with a reason.
            EXPECT_NE(reason.kind, FailureKind::none);
        }
        ++files;
    }
    // The exact number of files in the folder: adding or removing one means changing it here.
    EXPECT_EQ(files, 23);
}
