#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/file_buffer.h"
#include "image/image.h"
#include "support/allocation.h"

namespace {

constexpr int32_t headerSize = 18;
constexpr uint8_t topRowFirst = 0x20;
constexpr uint8_t rightToLeft = 0x10;

uint32_t readLittle16(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8; }

// Decodes run-length packets until pixelCount pixels are produced. A packet
// that claims more pixels than are left contributes only the ones still
// missing, and only their bytes have to be present. False when the data ends
// before the picture does.
bool decodeRunLength(const uint8_t* data, size_t available, uint8_t* out, size_t pixelCount, size_t pixelBytes) {
    size_t at = 0;
    size_t produced = 0;
    while (produced < pixelCount) {
        if (at >= available) return false;
        const uint8_t packet = data[at++];
        const size_t claimed = static_cast<size_t>(packet & 0x7F) + 1;
        const size_t count = std::min(claimed, pixelCount - produced);
        if (packet & 0x80) {
            if (available - at < pixelBytes) return false;
            const uint8_t* value = data + at;
            at += pixelBytes;
            for (size_t i = 0; i < count; ++i, out += pixelBytes) std::memcpy(out, value, pixelBytes);
        } else {
            const size_t bytes = count * pixelBytes;
            if (available - at < bytes) return false;
            std::memcpy(out, data + at, bytes);
            at += bytes;
            out += bytes;
        }
        produced += count;
    }
    return true;
}

// The file stores B, G, R(, A); the record holds R, G, B(, A). A row stored
// right to left is mirrored in the same pass.
void reorderRows(Image& image, bool mirror) {
    const size_t pixelBytes = static_cast<size_t>(image.components);
    const size_t width = static_cast<size_t>(image.width);
    const size_t rowBytes = width * pixelBytes;
    for (int32_t row = 0; row < image.height; ++row) {
        uint8_t* line = image.pixels.get() + static_cast<size_t>(row) * rowBytes;
        if (pixelBytes > 1) {
            for (size_t x = 0; x < width; ++x) std::swap(line[x * pixelBytes], line[x * pixelBytes + 2]);
        }
        if (mirror) {
            for (size_t j = 0; j < width / 2; ++j) {
                uint8_t* left = line + j * pixelBytes;
                std::swap_ranges(left, left + pixelBytes, line + (width - 1 - j) * pixelBytes);
            }
        }
    }
}

}  // namespace

int Image::loadTga(const char* path) {
    FileBuffer file;
    if (!file.load(path)) return 0;
    return readTga(file.bytes.get(), file.size);
}

int Image::readTga(const uint8_t* bytes, int32_t size) {
    releasePixels();
    width = 0;
    height = 0;
    if (!bytes || size < headerSize) return 0;

    const uint8_t depth = bytes[16];
    const uint8_t type = bytes[2];
    if (depth != 8 && depth != 24 && depth != 32) return 0;
    if (type != 2 && type != 3 && type != 10) return 0;

    const int32_t fileWidth = static_cast<int32_t>(readLittle16(bytes + 12));
    const int32_t fileHeight = static_cast<int32_t>(readLittle16(bytes + 14));
    const int32_t pixelBytes = depth / 8;
    const int64_t pixelCount = static_cast<int64_t>(fileWidth) * fileHeight;
    // dataSize is 32-bit; a larger picture is refused before anything is allocated.
    if (pixelCount * pixelBytes > INT32_MAX) return 0;

    // The pixel data follows the image ID and, where one is declared, the colour map.
    int64_t dataStart = headerSize + static_cast<int64_t>(bytes[0]);
    if (bytes[1] == 1) {
        const int64_t mapLength = readLittle16(bytes + 5);
        const int64_t entryBytes = (static_cast<int64_t>(bytes[7]) + 7) / 8;
        dataStart += mapLength * entryBytes;
    }
    if (dataStart > size) return 0;
    const uint8_t* data = bytes + dataStart;
    const size_t available = static_cast<size_t>(size - dataStart);

    // A file too short for its picture is refused before the buffer is
    // allocated: uncompressed data needs every byte, and every run-length
    // packet, covering at most 128 pixels, needs a header and one pixel value.
    const size_t dataBytes = static_cast<size_t>(pixelCount * pixelBytes);
    const size_t leastBytes = type == 10 ? static_cast<size_t>((pixelCount + 127) / 128) * (1 + static_cast<size_t>(pixelBytes))
                                         : dataBytes;
    if (available < leastBytes) return 0;
    std::unique_ptr<uint8_t[]> buffer = allocateArray<uint8_t>(dataBytes);
    if (!buffer) return 0;
    if (type == 10) {
        if (!decodeRunLength(data, available, buffer.get(), static_cast<size_t>(pixelCount), static_cast<size_t>(pixelBytes))) {
            return 0;
        }
    } else if (dataBytes > 0) {
        std::memcpy(buffer.get(), data, dataBytes);
    }

    width = fileWidth;
    height = fileHeight;
    components = pixelBytes;
    sampleFormat = 1;
    dataSize = static_cast<int32_t>(dataBytes);
    pixels = std::move(buffer);

    const uint8_t descriptor = bytes[17];
    if (descriptor & topRowFirst) flipVertical();
    reorderRows(*this, (descriptor & rightToLeft) != 0);
    return 1;
}
