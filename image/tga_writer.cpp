#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/codec_limits.h"
#include "image/image.h"
#include "image/image_writers.h"
#include "image/tga_format.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

// Bytes formatted before each write: a block small enough that the disk
// starts on the first while the next are formatted (see FileReplacement),
// its memory used again for each; and per thread below which spreading the
// formatting over threads costs more than it saves.
constexpr size_t blockBytes = size_t{1} << 20;
constexpr size_t bytesPerThread = 256 * 1024;

bool holdsWritablePixels(const Image& image) {
    if (image.components != 1 && image.components != 3 && image.components != 4) return false;
    if (image.width > largestTgaSide.value || image.height > largestTgaSide.value) return false;
    const int32_t size = imageBytes(image);
    return size >= 0 && (image.pixels || size == 0);
}

}  // namespace

Status encodeTga(const Image& image, const ByteSink& sink) {
    if (!holdsWritablePixels(image)) return failure(FailureKind::unexplained);
    const int32_t width = image.width;
    const int32_t height = image.height;
    const size_t pixelBytes = static_cast<size_t>(image.components);
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    // Rows are formatted a block at a time, the rows of a block side by side on
    // the pool's threads, and each block is written with one call.
    const int32_t blockRows =
        rowBytes == 0 ? 1 : static_cast<int32_t>(std::max<size_t>(1, std::min<size_t>(height, blockBytes / rowBytes)));
    std::unique_ptr<uint8_t[]> block = allocateArray<uint8_t>(std::max<size_t>(1, blockRows * rowBytes));
    if (!block) return failure(FailureKind::outOfMemory);

    // Uncompressed true colour, whatever the number of components.
    TgaHeader fields;
    fields.imageType = tga::trueColour;
    fields.pixelDepth = static_cast<uint8_t>(image.components * 8);
    fields.width = static_cast<uint16_t>(width);
    fields.height = static_cast<uint16_t>(height);
    fields.descriptor = tga::topRowFirst;
    uint8_t header[tga::headerSize];
    encodeTgaHeader(fields, header);
    const Status headerWritten = sink(header, tga::headerSize);
    if (!headerWritten.ok()) return headerWritten;

    // Top row first, channels as B, G, R(, A): block row r holds stored row
    // top - r.
    const int64_t rowsPerThread =
        std::max<int64_t>(1, static_cast<int64_t>(bytesPerThread / std::max<size_t>(1, rowBytes)));
    for (int32_t top = height - 1; top >= 0; top -= blockRows) {
        const int32_t rows = std::min(blockRows, top + 1);
        ThreadPool::current().parallelFor(rows, rowsPerThread, [&](int64_t first, int64_t end) {
            for (int64_t r = first; r < end; ++r) {
                const uint8_t* from = image.pixels.get() + static_cast<size_t>(top - r) * rowBytes;
                uint8_t* to = block.get() + static_cast<size_t>(r) * rowBytes;
                copyTgaRow(from, to, static_cast<size_t>(width), pixelBytes, false);
            }
        });
        const Status written = sink(block.get(), static_cast<size_t>(rows) * rowBytes);
        if (!written.ok()) return written;
    }
    return success();
}
