#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/buffer_size.h"
#include "image/codec_limits.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "image/png_height_writer.h"
#include "image/png_image_data.h"
#include "support/allocation.h"

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using PngContext = std::unique_ptr<spng_ctx, ContextFree>;

constexpr int colourTypeGrey = 0;
constexpr int colourTypeGreyAlpha = 4;
constexpr int colourTypeRgb = 2;
constexpr int colourTypePalette = 3;
constexpr int colourTypeRgba = 6;

// Why the library gave up.
Status failWith(int error) {
    if (error == SPNG_EMEM) return failure(FailureKind::outOfMemory);
    // The header announces rows longer than the library can count.
    if (error == SPNG_EOVERFLOW) return failure(FailureKind::tooLarge);
    return failureSaying(FailureKind::pngDamaged, spng_strerror(error));
}

// Whether the chunks before the picture hold the height range that the
// height-file writer puts there.
bool carriesHeightRange(spng_ctx* context) {
    uint32_t count = 0;
    if (spng_get_text(context, nullptr, &count) != 0 || count == 0) return false;
    std::unique_ptr<spng_text[]> texts = allocateArray<spng_text>(count);
    if (!texts || spng_get_text(context, texts.get(), &count) != 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].keyword, heightRangeKeyword) == 0) return true;
    }
    return false;
}

// The colour bytes of 16-bit samples, each the nearest byte (v / 257
// rounded), and the samples' red, green and blue packed three to a pixel in
// place.
void splitWideSamples(uint16_t* samples, uint8_t* bytes, size_t pixelCount, size_t channels) {
    for (size_t p = 0; p < pixelCount; ++p) {
        const uint16_t* from = samples + p * channels;
        uint8_t* to = bytes + p * channels;
        for (size_t c = 0; c < channels; ++c) {
            to[c] = static_cast<uint8_t>((static_cast<uint32_t>(from[c]) * 255 + 32767) / 65535);
        }
        // Packing moves samples only toward the start, behind the reading.
        uint16_t* packed = samples + p * wideSamplesPerPixel;
        const uint16_t red = from[0], green = from[1], blue = from[2];
        packed[0] = red;
        packed[1] = green;
        packed[2] = blue;
    }
}

// libspng reading the PNG file in bytes, as the reader has it read: error
// is what setting the file gave. Null when out of memory.
PngContext readingContext(const uint8_t* bytes, size_t size, int& error) {
    PngContext context(spng_ctx_new(0));
    if (!context) return context;
    // A wrong checksum anywhere means the file is not what was written.
    spng_set_crc_action(context.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_chunk_limits(context.get(), static_cast<size_t>(largestPngChunkBytes.value),
                          static_cast<size_t>(pngChunkCacheBytes.value));
    error = spng_set_png_buffer(context.get(), bytes, size);
    return context;
}

// Whether libspng reads every chunk beside the image data without fault, as
// it would in the file: it reads them in a copy of the file whose picture is
// one pixel, at next to no cost. No chunk's soundness depends on the
// picture's size.
bool chunksBesideAreSound(const uint8_t* bytes, size_t size, const PngImageData& data, int32_t channels, int format) {
    size_t standInSize = 0;
    const std::unique_ptr<uint8_t[]> standIn = withOnePixelPicture(bytes, size, data, channels, standInSize);
    if (!standIn) return false;
    int error = 0;
    const PngContext context = readingContext(standIn.get(), standInSize, error);
    uint8_t pixel[4];
    return context && error == 0 &&
           spng_decode_image(context.get(), pixel, static_cast<size_t>(channels), format, 0) == 0 &&
           spng_decode_chunks(context.get()) == 0;
}

// The picture of an 8-bit colour file that is not interlaced, decoded
// without libspng where its image data and the chunks beside it are sound
// (image/png_image_data.h), rows bottom first; false for libspng to read it.
bool decodedWithoutLibspng(const uint8_t* bytes, size_t size, const spng_ihdr& header, int32_t channels, int format,
                           uint8_t* pixels) {
    const bool plain = header.bit_depth == 8 && header.interlace_method == 0 &&
                       (header.color_type == colourTypeRgb || header.color_type == colourTypeRgba);
    PngImageData data;
    return plain && findImageData(bytes, size, data) && chunksBesideAreSound(bytes, size, data, channels, format) &&
           decodeImageData(bytes, data, header.width, header.height, channels, pixels);
}

}  // namespace

Status readPng(Image& image, const uint8_t* bytes, int32_t size, ImageReading*) {
    if (size < 0 || (size > 0 && !bytes)) return failure(FailureKind::unexplained);
    int error = 0;
    PngContext context = readingContext(bytes, static_cast<size_t>(size), error);
    if (!context) return failure(FailureKind::outOfMemory);
    if (error != 0) return failWith(error);

    spng_ihdr header{};
    error = spng_get_ihdr(context.get(), &header);
    if (error != 0) return failWith(error);

    if (header.color_type == colourTypeGrey || header.color_type == colourTypeGreyAlpha) {
        const int64_t channels = header.color_type == colourTypeGrey ? 1 : 2;
        return failure(carriesHeightRange(context.get()) ? FailureKind::pngGreyHeight : FailureKind::pngGrey, channels);
    }

    // Palette and colour images become R, G, B; with alpha R, G, B, A. The
    // picture's size is refused here, from the header, before anything of
    // its size is allocated.
    const int32_t channels = header.color_type == colourTypeRgba ? 4 : 3;
    const bool wide = header.bit_depth == 16;
    const int32_t byteCount = checkedBufferSize(header.width, header.height, channels);
    if (byteCount < 0) {
        // The announced size for the note; sides of 32 bits can pass even 63
        // bits in bytes, and then the note gives no figure.
        const uint64_t pixels = uint64_t{header.width} * uint64_t{header.height};
        const bool fits = pixels <= static_cast<uint64_t>(INT64_MAX) / static_cast<uint64_t>(channels);
        return failure(FailureKind::tooLarge, fits ? static_cast<int64_t>(pixels) * channels : 0);
    }
    const size_t pixelCount = static_cast<size_t>(header.width) * static_cast<size_t>(header.height);
    // A file whose picture would take more than largestDeflateRatio times its
    // size cannot hold it: refused before a buffer of the announced size is
    // taken for a few bytes.
    const int samplesPerPixel = header.color_type == colourTypePalette ? 1 : channels;
    const uint64_t storedRowBits = uint64_t{header.width} * samplesPerPixel * header.bit_depth;
    const uint64_t storedBytes = uint64_t{header.height} * ((storedRowBits + 7) / 8);
    if (storedBytes / static_cast<uint64_t>(largestDeflateRatio.value) > static_cast<uint64_t>(size)) {
        return failure(FailureKind::truncated);
    }

    // 16-bit files are decoded as they are stored (host byte order), 8-bit
    // and palette files to bytes. Colour chunks (gamma, profiles,
    // transparency) are not applied: a normal map is data, not colour.
    const int format = wide ? SPNG_FMT_PNG : (channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8);
    size_t decodedBytes = 0;
    error = spng_decoded_image_size(context.get(), format, &decodedBytes);
    if (error != 0) return failWith(error);
    const size_t expectedBytes = pixelCount * static_cast<size_t>(channels) * (wide ? 2 : 1);
    if (decodedBytes != expectedBytes) return failWith(SPNG_EINTERNAL);

    std::unique_ptr<uint8_t[]> decoded = allocateArray<uint8_t>(std::max<size_t>(1, static_cast<size_t>(byteCount)));
    std::unique_ptr<uint16_t[]> samples;
    if (wide) samples = allocateArray<uint16_t>(std::max<size_t>(1, pixelCount * static_cast<size_t>(channels)));
    if (!decoded || (wide && !samples)) return failure(FailureKind::outOfMemory);
    // The layout of nearly every normal map, when sound, is decoded faster
    // than libspng decodes it, rows bottom first as the record keeps them.
    const bool bottomFirst =
        decodedWithoutLibspng(bytes, static_cast<size_t>(size), header, channels, format, decoded.get());
    if (!bottomFirst) {
        void* target = wide ? static_cast<void*>(samples.get()) : static_cast<void*>(decoded.get());
        error = spng_decode_image(context.get(), target, decodedBytes, format, 0);
        if (error != 0) return failWith(error);
        // The chunks after the picture up to the end: a file cut short or
        // damaged there is damaged too.
        error = spng_decode_chunks(context.get());
        if (error != 0) return failWith(error);
        if (wide) splitWideSamples(samples.get(), decoded.get(), pixelCount, static_cast<size_t>(channels));
    }

    image.releasePixels();
    image.pixels = std::move(decoded);
    image.wideColour = std::move(samples);
    image.width = static_cast<int32_t>(header.width);
    image.height = static_cast<int32_t>(header.height);
    image.components = channels;
    // PNG rows come top row first; the record keeps the bottom row first.
    if (!bottomFirst) image.flipVertical();
    return success();
}
