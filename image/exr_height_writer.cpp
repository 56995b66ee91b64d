#include "image/exr_height_writer.h"

#include <tinyexr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <exception>
#include <new>

#include "image/image_writers.h"
#include "support/allocation.h"

namespace {

struct MemoryFree {
    void operator()(unsigned char* memory) const { std::free(memory); }
};

// The float's bytes as the file stores numbers: little-endian.
void putLittleEndian(float value, uint8_t* bytes) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The text from at on to its NUL within count bytes; null when it runs past.
const char* textAt(const uint8_t* bytes, size_t count, size_t& at) {
    const void* end = std::memchr(bytes + at, 0, count - at);
    if (!end) return nullptr;
    const char* text = reinterpret_cast<const char*>(bytes + at);
    at = static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) + 1;
    return text;
}

}  // namespace

bool exrCarriesHeightRange(const uint8_t* bytes, size_t count) {
    // The magic number, then the version (2) and its flags: no deep data
    // (0x08) and no more than one part (0x10).
    static const uint8_t magic[4] = {0x76, 0x2f, 0x31, 0x01};
    if (count < 8 || std::memcmp(bytes, magic, 4) != 0 || bytes[4] != 2 || (bytes[5] & 0x18) != 0) return false;
    bool carries = false;
    size_t at = 8;
    // Attributes: name, type, a 32-bit size and the value; an empty name ends them.
    while (at < count) {
        if (bytes[at] == 0) return carries;
        const char* name = textAt(bytes, count, at);
        const char* type = name ? textAt(bytes, count, at) : nullptr;
        if (!type || count - at < 4) return false;
        const uint32_t size = uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                              uint32_t{bytes[at + 3]} << 24;
        at += 4;
        if (size > count - at) return false;
        if (std::strcmp(name, exrHeightRangeAttribute) == 0 && std::strcmp(type, "float") == 0 && size == 4) {
            carries = true;
        }
        at += size;
    }
    return false;
}

Status encodeHeightExr(const HeightField& field, const ByteSink& sink) {
    if (field.width < 1 || field.height < 1 || !field.heights) return failure(FailureKind::unexplained);
    const size_t width = static_cast<size_t>(field.width);
    const size_t height = static_cast<size_t>(field.height);
    // The field keeps the bottom row first; the file takes the top row first.
    std::unique_ptr<float[]> topFirst = allocateArray<float>(width * height);
    if (!topFirst) return failure(FailureKind::outOfMemory);
    for (size_t row = 0; row < height; ++row) {
        std::memcpy(topFirst.get() + row * width, field.heights.get() + (height - 1 - row) * width,
                    width * sizeof(float));
    }

    EXRHeader header;
    InitEXRHeader(&header);
    EXRChannelInfo channel{};
    std::snprintf(channel.name, sizeof channel.name, "Y");
    int pixelType = TINYEXR_PIXELTYPE_FLOAT;
    int storedType = TINYEXR_PIXELTYPE_FLOAT;
    header.num_channels = 1;
    header.channels = &channel;
    header.pixel_types = &pixelType;
    header.requested_pixel_types = &storedType;
    header.compression_type = TINYEXR_COMPRESSIONTYPE_ZIP;
    EXRAttribute range{};
    std::snprintf(range.name, sizeof range.name, "%s", exrHeightRangeAttribute);
    std::snprintf(range.type, sizeof range.type, "float");
    uint8_t rangeBytes[4];
    putLittleEndian(field.range, rangeBytes);
    range.value = rangeBytes;
    range.size = sizeof rangeBytes;
    header.num_custom_attributes = 1;
    header.custom_attributes = &range;

    EXRImage image;
    InitEXRImage(&image);
    unsigned char* channels[1] = {reinterpret_cast<unsigned char*>(topFirst.get())};
    image.images = channels;
    image.width = field.width;
    image.height = field.height;
    image.num_channels = 1;

    unsigned char* memory = nullptr;
    const char* error = nullptr;
    size_t size = 0;
    // The library holds its work in containers, which throw when memory runs
    // out; nothing of theirs leaves this call.
    try {
        size = SaveEXRImageToMemory(&image, &header, &memory, &error);
    } catch (const std::bad_alloc&) {
        return failure(FailureKind::outOfMemory);
    } catch (const std::exception& thrown) {
        return failureSaying(FailureKind::exrNotEncoded, thrown.what());
    }
    const std::unique_ptr<unsigned char, MemoryFree> file(memory);
    if (size == 0 || !memory) {
        const Status refused = failureSaying(FailureKind::exrNotEncoded, error ? error : "no file came out");
        FreeEXRErrorMessage(error);
        return refused;
    }
    return sink(memory, size);
}
