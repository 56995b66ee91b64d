#pragma once

#include <cstdint>

#include "support/failure_reason.h"

// The layout of a DDS file's picture, read from its header: which of the
// formats the reader takes, where the first mip level of the first face or
// array element starts and how many bytes it takes.
namespace dds {

constexpr int32_t magicSize = 4;
constexpr int32_t headerSize = 124;
constexpr int32_t extendedHeaderSize = 20;  // the DX10 header after the legacy one
// Bytes enough to tell the layout: magic, header and the DX10 header.
constexpr int32_t layoutBytes = magicSize + headerSize + extendedHeaderSize;
// The pixel format's flag with which some tools mark a normal map.
constexpr uint32_t normalMapFlag = 0x80000000u;

}  // namespace dds

enum class DdsFormat : uint8_t {
    bc1,
    bc3,
    bc5,
    bc5Signed,
    rgb24,     // uncompressed, 3 bytes a pixel, byte positions in DdsLayout::channelByte
    rgba32,    // uncompressed, 4 bytes a pixel
    rg8,       // R8G8_UNORM
    rg8Signed  // R8G8_SNORM
};

struct DdsLayout {
    int32_t width = 0;
    int32_t height = 0;
    DdsFormat format = DdsFormat::bc1;
    bool extendedHeader = false;  // the DX10 header names the format
    bool normalMapFlag = false;   // the pixel format carries dds::normalMapFlag
    bool cubeMap = false;
    bool array = false;  // more than one array element
    // For rgb24 and rgba32: the byte of the pixel that holds red, green, blue
    // and alpha; -1 for an alpha the file does not have.
    int8_t channelByte[4] = {0, 1, 2, 3};
    // How the header names the format, for -verbose: "DXT5", "ATI2",
    // "BC5_SNORM", "32-bit RGB" and the like.
    const char* formatName = "";
    int64_t dataOffset = 0;  // the first level's first byte
    int64_t levelBytes = 0;  // its size
};

// Reads the layout from the file's bytes (size of them at bytes). Everything
// the header announces (every mip level of every face and array element) must
// lie within the file. False when the file is no DDS, is cut short, names a
// format the reader does not take, a volume, or sizes, mip counts or offsets
// the file cannot hold; reason then says why (truncated, tooLarge, or
// ddsRefused with the words).
bool readDdsLayout(const uint8_t* bytes, int64_t size, DdsLayout& layout, FailureReason* reason = nullptr);

// The bytes a level of width x height pixels takes in the format.
int64_t ddsLevelBytes(DdsFormat format, int64_t width, int64_t height);
