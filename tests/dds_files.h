#pragma once

// DDS files for the tests: headers of every kind the reader meets, and block
// data made by libsquish's own compressor.

#include <squish.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/test_support.h"

namespace dds_files {

using testing_support::Bytes;

constexpr uint32_t fourCcFlag = 0x4;
constexpr uint32_t rgbFlag = 0x40;
constexpr uint32_t alphaPixelsFlag = 0x1;
constexpr uint32_t bumpDuDvFlag = 0x80000;
constexpr uint32_t normalMapFlag = 0x80000000u;
constexpr uint32_t cubeMapAllFaces = 0x200 | 0xFC00;
constexpr uint32_t volumeCaps = 0x200000;

constexpr uint32_t fourCc(const char (&text)[5]) {
    return uint32_t{static_cast<uint8_t>(text[0])} | uint32_t{static_cast<uint8_t>(text[1])} << 8 |
           uint32_t{static_cast<uint8_t>(text[2])} << 16 | uint32_t{static_cast<uint8_t>(text[3])} << 24;
}

struct Header {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t mipCount = 0;
    uint32_t flags = 0x1007;  // caps, height, width, pixel format
    uint32_t depth = 0;
    uint32_t formatFlags = fourCcFlag;
    uint32_t fourCc = 0;
    uint32_t bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t caps2 = 0;
    // The DX10 header, written when dxgiFormat is not 0.
    uint32_t dxgiFormat = 0;
    uint32_t dimension = 3;
    uint32_t misc = 0;
    uint32_t arraySize = 1;
};

inline void putWord(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The file: magic, header, DX10 header where one is asked for, then data.
inline Bytes file(const Header& header, const Bytes& data) {
    const bool extended = header.dxgiFormat != 0;
    Bytes bytes(128 + (extended ? 20 : 0), 0);
    std::memcpy(bytes.data(), "DDS ", 4);
    putWord(bytes, 4, 124);
    putWord(bytes, 8, header.flags | (header.mipCount ? 0x20000 : 0) | (header.depth ? 0x800000 : 0));
    putWord(bytes, 12, header.height);
    putWord(bytes, 16, header.width);
    putWord(bytes, 24, header.depth);
    putWord(bytes, 28, header.mipCount);
    putWord(bytes, 76, 32);
    putWord(bytes, 80, extended ? fourCcFlag : header.formatFlags);
    putWord(bytes, 84, extended ? fourCc("DX10") : header.fourCc);
    putWord(bytes, 88, header.bitCount);
    for (int c = 0; c < 4; ++c) putWord(bytes, 92 + 4 * c, header.masks[c]);
    putWord(bytes, 108, 0x1000);
    putWord(bytes, 112, header.caps2);
    if (extended) {
        putWord(bytes, 128, header.dxgiFormat);
        putWord(bytes, 132, header.dimension);
        putWord(bytes, 136, header.misc);
        putWord(bytes, 140, header.arraySize);
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

inline Header legacy(const char (&code)[5], uint32_t width = 4, uint32_t height = 4) {
    Header header;
    header.width = width;
    header.height = height;
    header.fourCc = fourCc(code);
    return header;
}

inline Header extended(uint32_t dxgiFormat, uint32_t width = 4, uint32_t height = 4) {
    Header header;
    header.width = width;
    header.height = height;
    header.dxgiFormat = dxgiFormat;
    return header;
}

inline Header masked(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                     uint32_t width = 4, uint32_t height = 4) {
    Header header;
    header.width = width;
    header.height = height;
    header.formatFlags = rgbFlag | (alpha ? alphaPixelsFlag : 0);
    header.bitCount = bits;
    header.masks[0] = red;
    header.masks[1] = green;
    header.masks[2] = blue;
    header.masks[3] = alpha;
    return header;
}

// Blocks of an R, G, B, A picture (top row first) in the format libsquish's
// flags name, with its best-quality fit.
inline Bytes compress(const Bytes& rgba, int width, int height, int flags) {
    Bytes blocks(static_cast<size_t>(squish::GetStorageRequirements(width, height, flags)));
    squish::CompressImage(rgba.data(), width, height, blocks.data(), flags | squish::kColourIterativeClusterFit);
    return blocks;
}

// A signed BC5 file's blocks from unsigned ones: each endpoint moved down by
// 128 keeps its order and its steps, so every value v becomes v - 128.
inline Bytes signedBc5(Bytes blocks) {
    for (size_t at = 0; at + 8 <= blocks.size(); at += 8) {
        blocks[at] ^= 0x80;
        blocks[at + 1] ^= 0x80;
    }
    return blocks;
}

}  // namespace dds_files
