#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/buffer_size.h"
#include "image/image.h"
#include "image/tga_format.h"
#include "support/allocation.h"
#include "support/file_replacement.h"
#include "support/thread_pool.h"

namespace {

// Bytes formatted before each write, and per thread below which spreading
// the formatting over threads costs more than it saves.
constexpr size_t blockBytes = size_t{8} << 20;
constexpr size_t bytesPerThread = 256 * 1024;

// The header holds each side in 16 bits; a larger side cannot be written.
bool holdsWritablePixels(const Image& image) {
    if (image.components != 1 && image.components != 3 && image.components != 4) return false;
    if (image.width > tga::largestSide || image.height > tga::largestSide) return false;
    const int32_t size = checkedBufferSize(image.width, image.height, image.components);
    return size >= 0 && size == image.dataSize && (image.pixels || size == 0);
}

}  // namespace

int Image::writeTga(const char* path, FailureReason* reason) const {
    if (!path || !holdsWritablePixels(*this)) return 0;
    // The output usually replaces the user's own input, which must stay as it
    // was until the new picture is complete.
    errno = 0;
    FileReplacement file;
    const auto systemFailure = [&] {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        return 0;
    };
    if (!file.open(path, reason)) return 0;
    bool refused = false;
    const int encoded = encodeTga(
        [&](const uint8_t* bytes, size_t count) {
            refused = !file.write(bytes, count);
            return !refused;
        },
        reason);
    if (refused) return systemFailure();
    if (!encoded) return 0;
    return file.commit() ? 1 : systemFailure();
}

int Image::encodeTga(const std::function<bool(const uint8_t* bytes, size_t count)>& write,
                     FailureReason* reason) const {
    if (!holdsWritablePixels(*this)) return 0;
    const size_t pixelBytes = static_cast<size_t>(components);
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    // Rows are formatted a block at a time, the rows of a block side by side on
    // the pool's threads, and each block is written with one call.
    const int32_t blockRows =
        rowBytes == 0 ? 1 : static_cast<int32_t>(std::max<size_t>(1, std::min<size_t>(height, blockBytes / rowBytes)));
    std::unique_ptr<uint8_t[]> block = allocateArray<uint8_t>(std::max<size_t>(1, blockRows * rowBytes));
    if (!block) {
        recordFailure(reason, FailureKind::outOfMemory);
        return 0;
    }

    // Uncompressed true colour, whatever the number of components.
    TgaHeader fields;
    fields.imageType = tga::trueColour;
    fields.pixelDepth = static_cast<uint8_t>(components * 8);
    fields.width = static_cast<uint16_t>(width);
    fields.height = static_cast<uint16_t>(height);
    fields.descriptor = tga::topRowFirst;
    uint8_t header[tga::headerSize];
    encodeTgaHeader(fields, header);
    if (!write(header, tga::headerSize)) return 0;

    // Top row first, channels as B, G, R(, A): block row r holds stored row
    // top - r.
    const int64_t rowsPerThread =
        std::max<int64_t>(1, static_cast<int64_t>(bytesPerThread / std::max<size_t>(1, rowBytes)));
    for (int32_t top = height - 1; top >= 0; top -= blockRows) {
        const int32_t rows = std::min(blockRows, top + 1);
        ThreadPool::current().parallelFor(rows, rowsPerThread, [&](int64_t first, int64_t end) {
            for (int64_t r = first; r < end; ++r) {
                const uint8_t* from = pixels.get() + static_cast<size_t>(top - r) * rowBytes;
                uint8_t* to = block.get() + static_cast<size_t>(r) * rowBytes;
                copyTgaRow(from, to, static_cast<size_t>(width), pixelBytes, false);
            }
        });
        if (!write(block.get(), static_cast<size_t>(rows) * rowBytes)) return 0;
    }
    return 1;
}
