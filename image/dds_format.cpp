/*
 * Turns the headers of a DDS file into a DdsLayout, without decoding a pixel. readDdsLayout checks
 * the magic and the header sizes before it reads other fields, refuses volumes and impossible
 * sides, and then takes the format either from the DX10 header or from the legacy pixel format.
 * Last, it adds up the mip chain and requires the file to hold that chain for each face and array
 * element. A refusal returns false with a reason recorded, and the layout may then be partly
 * filled.
 */
#include "image/dds_format.h"

#include <algorithm>
#include <cstdio>

namespace {

// Header fields, as offsets from the file's first byte (after the magic).
constexpr int32_t headerSizeAt = 4;
constexpr int32_t flagsAt = 8;
constexpr int32_t heightAt = 12;
constexpr int32_t widthAt = 16;
constexpr int32_t depthAt = 24;
constexpr int32_t mipCountAt = 28;
constexpr int32_t formatSizeAt = 76;
constexpr int32_t formatFlagsAt = 80;
constexpr int32_t fourCcAt = 84;
constexpr int32_t bitCountAt = 88;
constexpr int32_t masksAt = 92;  // red, green, blue, alpha
constexpr int32_t caps2At = 112;
// The DX10 header follows the ordinary one directly and is read as 32-bit words from here.
constexpr int32_t extendedAt = dds::magicSize + dds::headerSize;

constexpr uint32_t depthFlag = 0x800000;
constexpr uint32_t alphaPixelsFlag = 0x1;
constexpr uint32_t fourCcFlag = 0x4;
constexpr uint32_t rgbFlag = 0x40;
constexpr uint32_t bumpDuDvFlag = 0x80000;
constexpr uint32_t cubeMapCaps = 0x200;
// Six bits, 10 to 15, one for each face that a legacy cube map stores.
constexpr uint32_t cubeFaceCaps = 0xFC00;
constexpr uint32_t volumeCaps = 0x200000;
constexpr uint32_t textureCubeMisc = 0x4;
constexpr uint32_t texture2d = 3;
constexpr uint32_t texture3d = 4;
constexpr uint32_t v8u8FourCc = 60;  // D3DFMT_V8U8, signed two channels

// Sides beyond this cannot be held by any record; refusing them keeps the
// byte counts below far from overflowing.
constexpr int64_t largestSide = int64_t{1} << 24;

// Assembles the little-endian value byte by byte, so neither alignment nor the host's byte order
// matters. The caller must have checked that at + 3 lies within the file.
uint32_t word(const uint8_t* bytes, int32_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// Packs the letters in the order word reads them, so a stored field compares directly with the
// result. The array of five is four letters and the terminating zero; the casts keep a negative
// char from spreading its sign bits.
constexpr uint32_t fourCc(const char (&text)[5]) {
    return uint32_t{static_cast<uint8_t>(text[0])} | uint32_t{static_cast<uint8_t>(text[1])} << 8 |
           uint32_t{static_cast<uint8_t>(text[2])} << 16 | uint32_t{static_cast<uint8_t>(text[3])} << 24;
}

// The result is false in each case, so that a caller can record the reason and fail in one return
// statement.
bool refuse(FailureReason* reason, const char* words) {
    recordMessage(reason, FailureKind::ddsRefused, words);
    return false;
}

// A call without values picks the plain overload above, so its words are not taken as a format
// string. Here snprintf cuts a message longer than 159 characters.
template <typename... Values>
bool refuse(FailureReason* reason, const char* format, Values... values) {
    char words[160];
    std::snprintf(words, sizeof words, format, values...);
    return refuse(reason, static_cast<const char*>(words));
}

struct DxgiFormat {
    uint32_t code;
    DdsFormat format;
    const char* name;
    // Where red, green, blue and alpha lie within a stored pixel, -1 for a channel that is absent:
    // {2, 1, 0, 3} finds red in the third byte and blue in the first.
    int8_t channelByte[4];
};

// The DXGI formats that are read; the sRGB ones as the bytes they hold, since
// a normal map is data, not colour.
// clang-format off
const DxgiFormat dxgiFormats[] = {
    {71, DdsFormat::bc1,       "BC1_UNORM",           {0, 1, 2, 3}},
    {72, DdsFormat::bc1,       "BC1_UNORM_SRGB",      {0, 1, 2, 3}},
    {77, DdsFormat::bc3,       "BC3_UNORM",           {0, 1, 2, 3}},
    {78, DdsFormat::bc3,       "BC3_UNORM_SRGB",      {0, 1, 2, 3}},
    {83, DdsFormat::bc5,       "BC5_UNORM",           {0, 1, 2, 3}},
    {84, DdsFormat::bc5Signed, "BC5_SNORM",           {0, 1, 2, 3}},
    {28, DdsFormat::rgba32,    "R8G8B8A8_UNORM",      {0, 1, 2, 3}},
    {29, DdsFormat::rgba32,    "R8G8B8A8_UNORM_SRGB", {0, 1, 2, 3}},
    {87, DdsFormat::rgba32,    "B8G8R8A8_UNORM",      {2, 1, 0, 3}},
    {91, DdsFormat::rgba32,    "B8G8R8A8_UNORM_SRGB", {2, 1, 0, 3}},
    {88, DdsFormat::rgba32,    "B8G8R8X8_UNORM",      {2, 1, 0, -1}},
    {93, DdsFormat::rgba32,    "B8G8R8X8_UNORM_SRGB", {2, 1, 0, -1}},
    {49, DdsFormat::rg8,       "R8G8_UNORM",          {0, 1, -1, -1}},
    {51, DdsFormat::rg8Signed, "R8G8_SNORM",          {0, 1, -1, -1}},
};
// clang-format on

struct FourCcFormat {
    // These entries carry no channel order: the layout keeps the one that DdsLayout() gives it.
    uint32_t code;
    DdsFormat format;
    const char* name;
};

const FourCcFormat fourCcFormats[] = {
    {fourCc("DXT1"), DdsFormat::bc1, "DXT1"},       {fourCc("DXT5"), DdsFormat::bc3, "DXT5"},
    {fourCc("ATI2"), DdsFormat::bc5, "ATI2"},       {fourCc("BC5U"), DdsFormat::bc5, "BC5U"},
    {fourCc("BC5S"), DdsFormat::bc5Signed, "BC5S"}, {v8u8FourCc, DdsFormat::rg8Signed, "V8U8"},
};

// The byte of a pixel a channel mask selects: -1 for no mask, -2 for a mask
// that is not one whole byte within the pixel.
int byteOfMask(uint32_t mask, int pixelBytes) {
    if (mask == 0) return -1;
    // In a 32-bit pixel 0x00FF0000 gives 2, while 0x0FF0 straddles two bytes and gives -2. In a
    // 24-bit pixel 0xFF000000 also gives -2, as it lies outside. The limit of 4 keeps the shift
    // below 32 whatever bit count the file states.
    for (int at = 0; at < std::min(pixelBytes, 4); ++at) {
        if (mask == 0xFFu << (8 * at)) return at;
    }
    return -2;
}

// An uncompressed legacy format from its bit count and masks.
bool readMaskedFormat(const uint8_t* bytes, DdsLayout& layout, FailureReason* reason) {
    const uint32_t flags = word(bytes, formatFlagsAt);
    const uint32_t bits = word(bytes, bitCountAt);
    int channel[4];
    // The division rounds an odd bit count down, but the exact comparisons of bits below still
    // refuse it.
    for (int c = 0; c < 4; ++c) channel[c] = byteOfMask(word(bytes, masksAt + 4 * c), static_cast<int>(bits / 8));
    // Without its flag the alpha mask means nothing, so even a malformed one (-2) is dropped
    // rather than refused.
    if ((flags & alphaPixelsFlag) == 0) channel[3] = -1;
    const bool twoChannels = bits == 16 && channel[0] == 0 && channel[1] == 1 && channel[2] == -1 && channel[3] == -1;
    // Tested before the unsigned case because both have the same masks, 0xFF and 0xFF00: only this
    // flag tells signed channels from unsigned ones.
    if ((flags & bumpDuDvFlag) != 0) {
        if (!twoChannels) return refuse(reason, "a signed format of %u bits other than two 8-bit channels", bits);
        layout.format = DdsFormat::rg8Signed;
        layout.formatName = "signed 16-bit two-channel (V8U8)";
        return true;
    }
    if (twoChannels) {
        layout.format = DdsFormat::rg8;
        layout.formatName = "16-bit two-channel (R8G8)";
        return true;
    }
    // Alpha may be absent (-1) but not malformed (-2). Three colour bytes fill a 24-bit pixel, so
    // an alpha mask there is refused.
    const bool wholeBytes = (bits == 24 || bits == 32) && channel[0] >= 0 && channel[1] >= 0 && channel[2] >= 0 &&
                            channel[3] >= -1 && !(bits == 24 && channel[3] >= 0);
    // Two masks may select the same byte, such as 0xFF for both red and blue, and each would pass
    // the test above.
    const bool distinct = channel[0] != channel[1] && channel[0] != channel[2] && channel[1] != channel[2] &&
                          (channel[3] < 0 || (channel[3] != channel[0] && channel[3] != channel[1] &&
                                              channel[3] != channel[2]));
    if (!wholeBytes || !distinct) {
        return refuse(reason, "an uncompressed format of %u bits whose channels are not whole bytes", bits);
    }
    layout.format = bits == 24 ? DdsFormat::rgb24 : DdsFormat::rgba32;
    layout.formatName = bits == 24 ? "uncompressed 24-bit RGB" : "uncompressed 32-bit RGB(A)";
    // Masks 0xFF0000, 0xFF00 and 0xFF for red, green and blue without alpha give {2, 1, 0, -1},
    // the usual BGR order.
    for (int c = 0; c < 4; ++c) layout.channelByte[c] = static_cast<int8_t>(channel[c]);
    return true;
}

bool readLegacyFormat(const uint8_t* bytes, DdsLayout& layout, FailureReason* reason) {
    const uint32_t flags = word(bytes, formatFlagsAt);
    // When this flag is set the code alone decides, and the masks are not looked at.
    if ((flags & fourCcFlag) != 0) {
        const uint32_t code = word(bytes, fourCcAt);
        for (const FourCcFormat& known : fourCcFormats) {
            if (known.code != code) continue;
            layout.format = known.format;
            layout.formatName = known.name;
            return true;
        }
        // The fifth byte stays zero and ends the string for the message. A numeric code such as 36
        // has zero bytes, which are not printable, so it is reported as a number instead.
        char text[5] = {};
        bool printable = true;
        for (int i = 0; i < 4; ++i) {
            text[i] = static_cast<char>(bytes[fourCcAt + i]);
            printable = printable && text[i] >= ' ' && text[i] <= '~';
        }
        if (printable) return refuse(reason, "the format %s (BC1, BC3, BC5 and 8-bit channels are read)", text);
        return refuse(reason, "the format numbered %u (BC1, BC3, BC5 and 8-bit channels are read)", code);
    }
    if ((flags & (rgbFlag | bumpDuDvFlag)) != 0) return readMaskedFormat(bytes, layout, reason);
    return refuse(reason, "a pixel format without colour channels (luminance, alpha or YUV)");
}

// The DX10 header: the format, the kind of resource and the array size;
// elementCount receives the faces and array elements stored one after the
// other.
bool readExtendedHeader(const uint8_t* bytes, DdsLayout& layout, int64_t& elementCount, FailureReason* reason) {
    const uint32_t code = word(bytes, extendedAt);
    const uint32_t dimension = word(bytes, extendedAt + 4);
    const uint32_t misc = word(bytes, extendedAt + 8);
    const uint32_t arraySize = word(bytes, extendedAt + 12);
    if (dimension == texture3d) return refuse(reason, "a volume texture");
    if (dimension != texture2d) return refuse(reason, "a resource of dimension %u (two-dimensional textures are read)", dimension);
    if (arraySize == 0) return refuse(reason, "an array of no textures");
    const DxgiFormat* found = nullptr;
    for (const DxgiFormat& known : dxgiFormats) {
        if (known.code == code) found = &known;
    }
    if (!found) return refuse(reason, "DXGI format %u (BC1, BC3, BC5 and 8-bit channels are read)", code);
    layout.format = found->format;
    layout.formatName = found->name;
    std::copy(found->channelByte, found->channelByte + 4, layout.channelByte);
    layout.cubeMap = (misc & textureCubeMisc) != 0;
    layout.array = arraySize > 1;
    // Two cubes make 12 elements. The 64-bit product holds six times the largest 32-bit array
    // size.
    elementCount = int64_t{arraySize} * (layout.cubeMap ? 6 : 1);
    return true;
}

}  // namespace

int64_t ddsLevelBytes(DdsFormat format, int64_t width, int64_t height) {
    // A block covers 4 x 4 pixels and a partly covered one is stored whole: 5 x 3 pixels take 2 x
    // 1 blocks, which is 16 bytes in BC1 and 32 in BC3.
    const int64_t blocks = std::max<int64_t>(1, (width + 3) / 4) * std::max<int64_t>(1, (height + 3) / 4);
    switch (format) {
        case DdsFormat::bc1:
            return blocks * 8;
        case DdsFormat::bc3:
        case DdsFormat::bc5:
        case DdsFormat::bc5Signed:
            return blocks * 16;
        case DdsFormat::rgb24:
            return width * height * 3;
        case DdsFormat::rgba32:
            return width * height * 4;
        case DdsFormat::rg8:
        case DdsFormat::rg8Signed:
            return width * height * 2;
    }
    return 0;
}

bool readDdsLayout(const uint8_t* bytes, int64_t size, DdsLayout& layout, FailureReason* reason) {
    // Clears what an earlier read left, since the format functions set only the fields their
    // format needs.
    layout = DdsLayout();
    // A file too short for the magic gets this reason too; one that has the magic but ends within
    // the header is reported as truncated.
    if (size < dds::magicSize || word(bytes, 0) != fourCc("DDS ")) return refuse(reason, "it does not begin with \"DDS \"");
    if (size < dds::magicSize + dds::headerSize) {
        recordFailure(reason, FailureKind::truncated);
        return false;
    }
    if (word(bytes, headerSizeAt) != static_cast<uint32_t>(dds::headerSize) || word(bytes, formatSizeAt) != 32) {
        return refuse(reason, "a header of the wrong size");
    }
    const uint32_t caps2 = word(bytes, caps2At);
    // The depth field counts only when its flag is set, and a depth of 1 is still a flat picture.
    if ((caps2 & volumeCaps) != 0 || ((word(bytes, flagsAt) & depthFlag) != 0 && word(bytes, depthAt) > 1)) {
        return refuse(reason, "a volume texture");
    }
    const int64_t width = word(bytes, widthAt);
    const int64_t height = word(bytes, heightAt);
    if (width == 0 || height == 0) return refuse(reason, "a picture of no pixels");
    if (width > largestSide || height > largestSide) {
        recordFailure(reason, FailureKind::tooLarge);
        return false;
    }
    // The bound of 2^24 on both sides makes these casts lossless.
    layout.width = static_cast<int32_t>(width);
    layout.height = static_cast<int32_t>(height);
    layout.normalMapFlag = (word(bytes, formatFlagsAt) & dds::normalMapFlag) != 0;

    int64_t elementCount = 1;
    layout.extendedHeader =
        (word(bytes, formatFlagsAt) & fourCcFlag) != 0 && word(bytes, fourCcAt) == fourCc("DX10");
    if (layout.extendedHeader) {
        if (size < dds::layoutBytes) {
            recordFailure(reason, FailureKind::truncated);
            return false;
        }
        if (!readExtendedHeader(bytes, layout, elementCount, reason)) return false;
    } else {
        if (!readLegacyFormat(bytes, layout, reason)) return false;
        // Only legacy files take their faces from these bits; a DX10 file states its cube map in
        // the extended header.
        if ((caps2 & cubeMapCaps) != 0) {
            layout.cubeMap = true;
            // A legacy cube map may store fewer than six faces, so the set bits are counted:
            // 0xFC00 gives 6, 0x0400 gives 1.
            elementCount = __builtin_popcount(caps2 & cubeFaceCaps);
            if (elementCount == 0) return refuse(reason, "a cube map without faces");
        }
    }

    // Every level of every element must lie within the file.
    int64_t levels = std::max<uint32_t>(1, word(bytes, mipCountAt));
    // Counts the halvings until the longer side reaches 1: a 256 x 64 picture has 9 levels, 256
    // down to 1.
    int64_t possibleLevels = 1;
    while ((std::max(width, height) >> possibleLevels) > 0) ++possibleLevels;
    // This also bounds the loop and the shifts below: with sides up to 2^24 no more than 25 levels
    // pass, whatever count the header states.
    if (levels > possibleLevels) {
        return refuse(reason, "%lld mip levels, more than a picture of %lld x %lld has", static_cast<long long>(levels),
                      static_cast<long long>(width), static_cast<long long>(height));
    }
    int64_t elementBytes = 0;
    // The shorter side stays at 1 once it gets there: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
    for (int64_t level = 0; level < levels; ++level) {
        elementBytes += ddsLevelBytes(layout.format, std::max<int64_t>(1, width >> level),
                                      std::max<int64_t>(1, height >> level));
    }
    layout.dataOffset = layout.extendedHeader ? dds::layoutBytes : dds::magicSize + dds::headerSize;
    // The size of the first level alone, unlike elementBytes, which covers the whole chain.
    layout.levelBytes = ddsLevelBytes(layout.format, width, height);
    const int64_t available = size - layout.dataOffset;
    // Dividing avoids a product that a huge array size could overflow, and elementBytes is above
    // zero because both sides are. With 1000 bytes available and 300 an element, 3 elements fit
    // and 4 are refused; bytes left over are accepted.
    if (elementCount > available / elementBytes) {
        recordFailure(reason, FailureKind::truncated);
        return false;
    }
    return true;
}
