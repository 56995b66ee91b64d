// readPng on arbitrary bytes: libspng's chunk reading, inflation, filters,
// interlacing and palette expansion, the reader's own decoding of 8-bit
// colour image data (libdeflate's inflate, the unfiltering on threads), and
// the reader's own size checks, grey refusal and 16-bit split. A read either
// fails and leaves the record as it was, or yields a record whose buffers
// hold exactly the pixels and samples its fields announce; and an 8-bit
// colour file is read as libspng alone reads it.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "image/buffer_size.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "tests/png_codec.h"  // libspng's decoding, shared with the tests

using fuzzing::expect;

namespace {

// An input of a few kilobytes may announce a picture of megabytes that the
// reader takes (deflate packs up to 1032 bytes into one) and libspng decodes:
// more memory and time than fuzzing needs, for no path that a smaller
// picture does not take too. Such pictures are skipped; those the reader
// refuses by their size alone still run.
constexpr int64_t mostDecodedPixels = int64_t{1} << 22;

uint32_t bigEndian(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

bool tooLargeToFuzz(const uint8_t* data, size_t size) {
    // The signature, then the header chunk's length, type, width and height.
    if (size < 24) return false;
    const int64_t width = bigEndian(data + 16);
    const int64_t height = bigEndian(data + 20);
    // Sides the record can hold first, so that their product cannot overflow.
    return checkedBufferSize(width, height, 3) >= 0 && width * height > mostDecodedPixels;
}

// The reader's result against libspng's on the same file.
void expectReadAsLibspngReadsIt(const uint8_t* data, size_t size, const Image& image, const Status& result) {
    // What the reader refuses before decoding (too large, too short for its
    // picture) libspng would set out to decode.
    if (!result.ok() && result.reason.kind != FailureKind::pngDamaged) return;
    // The header's bit depth, colour type and interlacing: only 8-bit colour
    // files that are not interlaced are the reader's own to decode.
    if (size < 29 || data[24] != 8 ||
        (data[25] != SPNG_COLOR_TYPE_TRUECOLOR && data[25] != SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) || data[28] != 0) {
        return;
    }
    const int channels = data[25] == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4 : 3;
    png_codec::Bytes pixels;
    const int error = png_codec::decodeWithLibspng(data, size, channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8, pixels);
    // libdeflate takes a few malformed streams that zlib refuses and no
    // encoder writes (see image/png_image_data.h): where zlib refuses the
    // stream, the reader may read it.
    if (result.ok() && error == SPNG_EIDAT_STREAM) return;
    expect(result.ok() == (error == 0), "an 8-bit colour file is read where libspng reads it, and only there");
    if (!result.ok()) return;
    const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(channels);
    for (int32_t row = 0; row < image.height; ++row) {
        const uint8_t* expected = pixels.data() + static_cast<size_t>(image.height - 1 - row) * rowBytes;
        expect(std::equal(expected, expected + rowBytes, image.pixels.get() + static_cast<size_t>(row) * rowBytes),
               "an 8-bit colour file has libspng's pixels, rows bottom first");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX || tooLargeToFuzz(data, size)) return 0;
    // A record holding a picture from before: a failed read must leave it.
    Image image;
    fuzzing::holdEarlierPicture(image);

    const Status result = readPng(image, data, static_cast<int32_t>(size));
    expectReadAsLibspngReadsIt(data, size, image, result);
    if (!result.ok()) {
        expect(fuzzing::holdsEarlierPicture(image), "a failed read leaves the record as it was");
        expect(result.reason.kind != FailureKind::unexplained, "a failed read says why");
        return 0;
    }
    expect(image.components == 3 || image.components == 4, "colour, with or without alpha");
    expect(image.width > 0 && image.height > 0, "a decoded picture has pixels");
    expect(imageBytes(image) > 0, "the record holds its picture's size");
    fuzzing::readEveryByte(image.pixels.get(), imageBytes(image));
    if (image.wideColour) {
        const int64_t samples = static_cast<int64_t>(image.width) * image.height * wideSamplesPerPixel;
        fuzzing::readEveryByte(reinterpret_cast<const uint8_t*>(image.wideColour.get()), samples * 2);
        // Each colour byte is its sample rounded.
        for (int64_t p = 0; p < static_cast<int64_t>(image.width) * image.height; ++p) {
            for (int c = 0; c < 3; ++c) {
                const uint32_t sample = image.wideColour[p * 3 + c];
                expect(image.pixels[p * image.components + c] == (sample * 255 + 32767) / 65535,
                       "a colour byte is its 16-bit sample rounded");
            }
        }
    }
    return 0;
}
