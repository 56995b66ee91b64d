#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/buffer_size.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "image/tga_format.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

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
        const size_t claimed = static_cast<size_t>(packet & tga::packetCountMask) + 1;
        const size_t count = std::min(claimed, pixelCount - produced);
        if (packet & tga::repeatPacket) {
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

// Bytes of pixel data per thread below which handing rows to other threads
// costs more than it saves.
constexpr int64_t bytesPerThread = 256 * 1024;

// The same as copyTgaRow in place, for a row already in the buffer.
void reorderRow(uint8_t* row, size_t width, size_t pixelBytes, bool mirror) {
    if (pixelBytes > 1) {
        for (size_t x = 0; x < width; ++x) std::swap(row[x * pixelBytes], row[x * pixelBytes + 2]);
    }
    if (mirror) {
        for (size_t j = 0; j < width / 2; ++j) {
            uint8_t* left = row + j * pixelBytes;
            std::swap_ranges(left, left + pixelBytes, row + (width - 1 - j) * pixelBytes);
        }
    }
}

int64_t rowsPerThreadOf(size_t rowBytes) {
    return std::max<int64_t>(1, bytesPerThread / static_cast<int64_t>(rowBytes));
}

// Puts the rows of pixel data (file order, file channel order) into the
// record's buffer: bottom row first, channels R, G, B(, A). Rows are
// independent, so they are spread over the pool's threads.
void storeRows(const uint8_t* data, uint8_t* buffer, int32_t width, int32_t height, size_t pixelBytes, bool topRowFirst,
               bool mirror) {
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    if (rowBytes == 0 || height == 0) return;
    ThreadPool::current().parallelFor(height, rowsPerThreadOf(rowBytes), [&](int64_t first, int64_t end) {
        for (int64_t row = first; row < end; ++row) {
            const int64_t fileRow = topRowFirst ? height - 1 - row : row;
            copyTgaRow(data + static_cast<size_t>(fileRow) * rowBytes, buffer + static_cast<size_t>(row) * rowBytes,
                       static_cast<size_t>(width), pixelBytes, mirror);
        }
    });
}

// storeRows for pixel data already in the buffer (file order): rows are
// exchanged in pairs, each pair by one thread.
void reorderRows(uint8_t* buffer, int32_t width, int32_t height, size_t pixelBytes, bool topRowFirst, bool mirror) {
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    if (rowBytes == 0 || height == 0) return;
    const int64_t pairs = (static_cast<int64_t>(height) + 1) / 2;
    ThreadPool::current().parallelFor(pairs, rowsPerThreadOf(2 * rowBytes), [&](int64_t first, int64_t end) {
        for (int64_t low = first; low < end; ++low) {
            uint8_t* lower = buffer + static_cast<size_t>(low) * rowBytes;
            uint8_t* upper = buffer + static_cast<size_t>(height - 1 - low) * rowBytes;
            if (topRowFirst) std::swap_ranges(lower, lower + rowBytes, upper);
            reorderRow(lower, static_cast<size_t>(width), pixelBytes, mirror);
            if (upper != lower) reorderRow(upper, static_cast<size_t>(width), pixelBytes, mirror);
        }
    });
}

// The picture a TGA file's header announces, as the reader takes it.
struct Layout {
    TgaHeader header;
    int32_t pixelBytes = 0;
    int32_t pictureBytes = 0;
    int64_t pixelCount = 0;
    int64_t dataStart = 0;  // where the pixel data begins
};

// Every check of the header and the file's size, before anything is allocated.
Status checkLayout(const uint8_t* bytes, int64_t size, Layout& layout) {
    if (!bytes || size < tga::headerSize) return failure(FailureKind::truncated);
    const TgaHeader header = decodeTgaHeader(bytes);
    const uint8_t depth = header.pixelDepth;
    const uint8_t type = header.imageType;
    if (type != tga::trueColour && type != tga::grey && type != tga::runLengthTrueColour) {
        return failure(FailureKind::unsupportedTgaType, type);
    }
    if (depth != 8 && depth != 24 && depth != 32) return failure(FailureKind::unsupportedTgaDepth, depth);

    const int32_t pixelBytes = depth / 8;
    const int64_t pixelCount = static_cast<int64_t>(header.width) * header.height;
    // Sizes are 32-bit; a larger picture is refused before anything is allocated.
    const int32_t pictureBytes = checkedBufferSize(header.width, header.height, pixelBytes);
    if (pictureBytes < 0) return failure(FailureKind::tooLarge, pixelCount * pixelBytes);

    // The pixel data follows the image ID and, where one is declared, the colour map.
    int64_t dataStart = tga::headerSize + static_cast<int64_t>(header.idLength);
    if (header.colourMapType == tga::colourMapPresent) {
        const int64_t entryBytes = (static_cast<int64_t>(header.colourMapEntryBits) + 7) / 8;
        dataStart += header.colourMapLength * entryBytes;
    }
    if (dataStart > size) return failure(FailureKind::truncated);

    // A file too short for its picture is refused before the buffer is
    // allocated: uncompressed data needs every byte, and every run-length
    // packet, covering at most 128 pixels, needs a header and one pixel value.
    const int64_t leastBytes =
        type == tga::runLengthTrueColour
            ? (pixelCount + tga::largestPacketPixels - 1) / tga::largestPacketPixels * (1 + int64_t{pixelBytes})
            : int64_t{pictureBytes};
    if (size - dataStart < leastBytes) return failure(FailureKind::truncated);
    layout = Layout{header, pixelBytes, pictureBytes, pixelCount, dataStart};
    return success();
}

}  // namespace

Status checkTgaHeader(const uint8_t* bytes, int64_t size) {
    Layout layout;
    return checkLayout(bytes, size, layout);
}

Status readTga(Image& image, const uint8_t* bytes, int32_t size, ImageReading*) {
    image.releasePixels();
    image.width = 0;
    image.height = 0;
    Layout layout;
    const Status checked = checkLayout(bytes, size, layout);
    if (!checked.ok()) return checked;
    const TgaHeader& header = layout.header;
    const int32_t fileWidth = header.width;
    const int32_t fileHeight = header.height;
    const int32_t pixelBytes = layout.pixelBytes;
    const uint8_t* data = bytes + layout.dataStart;
    const size_t available = static_cast<size_t>(size - layout.dataStart);
    std::unique_ptr<uint8_t[]> buffer = allocateArray<uint8_t>(static_cast<size_t>(layout.pictureBytes));
    if (!buffer) return failure(FailureKind::outOfMemory);
    const bool flip = (header.descriptor & tga::topRowFirst) != 0;
    const bool mirror = (header.descriptor & tga::rightToLeft) != 0;
    if (header.imageType == tga::runLengthTrueColour) {
        // Run-length data is expanded in file order, then reordered in place.
        if (!decodeRunLength(data, available, buffer.get(), static_cast<size_t>(layout.pixelCount),
                             static_cast<size_t>(pixelBytes))) {
            return failure(FailureKind::truncated);
        }
        reorderRows(buffer.get(), fileWidth, fileHeight, static_cast<size_t>(pixelBytes), flip, mirror);
    } else {
        storeRows(data, buffer.get(), fileWidth, fileHeight, static_cast<size_t>(pixelBytes), flip, mirror);
    }

    image.width = fileWidth;
    image.height = fileHeight;
    image.components = pixelBytes;
    image.pixels = std::move(buffer);
    return success();
}
