#pragma once

// Test helpers around libspng's encoder: PNG files of every layout made at
// test time, and the chunks of a PNG file taken apart and put together, to
// damage one on purpose.

#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/codec_limits.h"

namespace png_codec {

using Bytes = std::vector<uint8_t>;

struct EncodeRequest {
    int width = 8;
    int height = 8;
    int colourType = SPNG_COLOR_TYPE_TRUECOLOR;
    int bitDepth = 8;
    bool interlaced = false;
    Bytes palette;              // R, G, B triples, for colour type 3
    Bytes transparency;         // the tRNS chunk's bytes as they stand, when not empty
    bool colourChunks = false;  // gAMA, cHRM and sRGB that a colour-managed reader would apply
    std::string heightRange;    // a HeightRange text chunk, when not empty
    int compressionLevel = -1;
    int filters = -1;  // SPNG_FILTER_CHOICE flags; the library's choice when negative
};

// The samples of one pixel after another, top row first, one value per
// sample (a palette index for colour type 3), whatever the bit depth.
inline Bytes encodePng(const EncodeRequest& request, const std::vector<uint16_t>& samples) {
    const int channels = request.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA   ? 4
                         : request.colourType == SPNG_COLOR_TYPE_TRUECOLOR       ? 3
                         : request.colourType == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                 : 1;
    // Packed as the file stores them: big-endian 16-bit samples (SPNG_FMT_RAW),
    // samples below 8 bits several to a byte.
    const size_t rowBits = static_cast<size_t>(request.width) * channels * request.bitDepth;
    const size_t rowBytes = (rowBits + 7) / 8;
    Bytes packed(rowBytes * request.height, 0);
    for (int y = 0; y < request.height; ++y) {
        for (int s = 0; s < request.width * channels; ++s) {
            const uint16_t value = samples[static_cast<size_t>(y) * request.width * channels + s];
            uint8_t* row = packed.data() + static_cast<size_t>(y) * rowBytes;
            if (request.bitDepth == 16) {
                row[s * 2] = static_cast<uint8_t>(value >> 8);
                row[s * 2 + 1] = static_cast<uint8_t>(value);
            } else if (request.bitDepth == 8) {
                row[s] = static_cast<uint8_t>(value);
            } else {
                const size_t bit = static_cast<size_t>(s) * request.bitDepth;
                row[bit / 8] |= static_cast<uint8_t>(value << (8 - request.bitDepth - bit % 8));
            }
        }
    }

    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    if (request.compressionLevel >= 0) spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, request.compressionLevel);
    if (request.filters >= 0) spng_set_option(context, SPNG_FILTER_CHOICE, request.filters);
    spng_ihdr header{};
    header.width = static_cast<uint32_t>(request.width);
    header.height = static_cast<uint32_t>(request.height);
    header.bit_depth = static_cast<uint8_t>(request.bitDepth);
    header.color_type = static_cast<uint8_t>(request.colourType);
    header.interlace_method = request.interlaced ? 1 : 0;
    spng_set_ihdr(context, &header);
    if (!request.palette.empty()) {
        spng_plte palette{};
        palette.n_entries = static_cast<uint32_t>(request.palette.size() / 3);
        for (uint32_t i = 0; i < palette.n_entries; ++i) {
            palette.entries[i].red = request.palette[i * 3];
            palette.entries[i].green = request.palette[i * 3 + 1];
            palette.entries[i].blue = request.palette[i * 3 + 2];
        }
        spng_set_plte(context, &palette);
    }
    if (!request.transparency.empty()) {
        spng_trns transparency{};
        const Bytes& t = request.transparency;
        if (request.colourType == SPNG_COLOR_TYPE_INDEXED) {
            transparency.n_type3_entries = static_cast<uint32_t>(t.size());
            std::memcpy(transparency.type3_alpha, t.data(), t.size());
        } else {
            transparency.red = static_cast<uint16_t>((t[0] << 8) | t[1]);
            transparency.green = static_cast<uint16_t>((t[2] << 8) | t[3]);
            transparency.blue = static_cast<uint16_t>((t[4] << 8) | t[5]);
        }
        spng_set_trns(context, &transparency);
    }
    if (request.colourChunks) {
        spng_set_gama(context, 0.2);
        spng_chrm chromaticities{0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
        spng_set_chrm(context, &chromaticities);
        spng_set_srgb(context, 0);
    }
    std::string text = request.heightRange;
    if (!text.empty()) {
        spng_text chunk{};
        std::strcpy(chunk.keyword, "HeightRange");
        chunk.type = SPNG_TEXT;
        chunk.text = &text[0];
        chunk.length = text.size();
        spng_set_text(context, &chunk, 1);
    }
    Bytes file;
    if (spng_encode_image(context, packed.data(), packed.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE) == 0) {
        size_t length = 0;
        int error = 0;
        void* buffer = spng_get_png_buffer(context, &length, &error);
        if (buffer) {
            file.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
            std::free(buffer);
        }
    }
    spng_ctx_free(context);
    return file;
}

// What libspng alone makes of a file, set up as the PNG reader sets it up
// (every checksum checked, the reader's chunk limits): 0 and the picture in
// format (SPNG_FMT_RGB8 or SPNG_FMT_RGBA8), top row first, or its error.
inline int decodeWithLibspng(const uint8_t* file, size_t size, int format, Bytes& pixels) {
    spng_ctx* context = spng_ctx_new(0);
    if (!context) return SPNG_EMEM;
    spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    spng_set_chunk_limits(context, static_cast<size_t>(largestPngChunkBytes.value),
                          static_cast<size_t>(pngChunkCacheBytes.value));
    size_t bytes = 0;
    int error = spng_set_png_buffer(context, file, size);
    if (error == 0) error = spng_decoded_image_size(context, format, &bytes);
    if (error == 0) {
        pixels.assign(bytes, 0);
        error = spng_decode_image(context, pixels.data(), bytes, format, 0);
    }
    if (error == 0) error = spng_decode_chunks(context);
    spng_ctx_free(context);
    return error;
}

// One chunk of a PNG file: where it starts (its length field) and its type.
struct Chunk {
    size_t offset;
    uint32_t length;
    std::string type;
};

// An 8-bit RGB PNG of side x side pixels whose red and green vary in short
// repeating runs: a normal map with relief, small enough for any test.
inline Bytes stripedNormalPng(int side) {
    EncodeRequest request;
    request.width = side;
    request.height = side;
    std::vector<uint16_t> samples;
    for (int i = 0; i < side * side; ++i) {
        samples.insert(samples.end(), {static_cast<uint16_t>(100 + i % 50), static_cast<uint16_t>(110 + i % 37), 230});
    }
    return encodePng(request, samples);
}

inline uint32_t bigEndian32(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// The chunks after the signature, up to where the file stops making sense.
inline std::vector<Chunk> chunksOf(const Bytes& file) {
    std::vector<Chunk> chunks;
    size_t at = 8;
    while (at + 12 <= file.size()) {
        Chunk chunk{at, bigEndian32(&file[at]), std::string(file.begin() + at + 4, file.begin() + at + 8)};
        chunks.push_back(chunk);
        at += 12 + chunk.length;
    }
    return chunks;
}

// The first chunk of the type; a chunk of type "" when there is none.
inline Chunk findChunk(const Bytes& file, const std::string& type) {
    for (const Chunk& chunk : chunksOf(file)) {
        if (chunk.type == type) return chunk;
    }
    return Chunk{0, 0, ""};
}

// The file without its chunks of the given types.
inline Bytes withoutChunks(const Bytes& file, const std::vector<std::string>& types) {
    Bytes kept(file.begin(), file.begin() + std::min<size_t>(8, file.size()));
    for (const Chunk& chunk : chunksOf(file)) {
        bool drop = false;
        for (const std::string& type : types) drop = drop || chunk.type == type;
        const size_t end = std::min(file.size(), chunk.offset + 12 + chunk.length);
        if (!drop) kept.insert(kept.end(), file.begin() + chunk.offset, file.begin() + end);
    }
    return kept;
}

// The text of the first tEXt chunk with the keyword; "" when there is none.
inline std::string textChunk(const Bytes& file, const std::string& keyword) {
    for (const Chunk& chunk : chunksOf(file)) {
        if (chunk.type != "tEXt") continue;
        const std::string data(file.begin() + chunk.offset + 8, file.begin() + chunk.offset + 8 + chunk.length);
        if (data.compare(0, keyword.size() + 1, keyword + std::string(1, '\0')) == 0) {
            return data.substr(keyword.size() + 1);
        }
    }
    return "";
}

}  // namespace png_codec
