#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "image/codec_limits.h"
#include "image/image.h"
#include "image/image_writers.h"
#include "image/tga_format.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

// Bytes formatted before each write: a block small enough that the disk
// starts on the first while the next are formatted (see FileReplacement);
// and per formatting thread at least, below which handing rows to another
// costs more than it saves.
constexpr size_t blockBytes = size_t{1} << 20;
constexpr size_t bytesPerThread = 256 * 1024;
// Blocks in hand at once: the one being written and the next being formatted.
constexpr int32_t ringBlocks = 3;

bool holdsWritablePixels(const Image& image) {
    if (image.components != 1 && image.components != 3 && image.components != 4) return false;
    if (image.width > largestTgaSide.value || image.height > largestTgaSide.value) return false;
    const int32_t size = imageBytes(image);
    return size >= 0 && (image.pixels || size == 0);
}

// The picture's rows as the file has them, top row first, channels as B, G,
// R(, A), in blocks of blockRows rows (the last may have fewer), each
// formatted into a slot of a ring of blocks.
struct RowBlocks {
    const Image& image;
    size_t rowBytes;
    int32_t blockRows;
    uint8_t* ring;

    int32_t count() const { return (image.height + blockRows - 1) / blockRows; }
    int32_t rowsOf(int32_t block) const { return std::min(blockRows, image.height - block * blockRows); }
    uint8_t* slotOf(int32_t block) const {
        return ring + static_cast<size_t>(block % ringBlocks) * static_cast<size_t>(blockRows) * rowBytes;
    }
    // Rows [first, end) of the block into its slot: block row r is stored row top - r.
    void format(int32_t block, int32_t first, int32_t end) const {
        const int32_t top = image.height - 1 - block * blockRows;
        for (int32_t r = first; r < end; ++r) {
            copyTgaRow(image.pixels.get() + static_cast<size_t>(top - r) * rowBytes,
                       slotOf(block) + static_cast<size_t>(r) * rowBytes, static_cast<size_t>(image.width),
                       static_cast<size_t>(image.components), false);
        }
    }
    Status write(int32_t block, const ByteSink& sink) const {
        return sink(slotOf(block), static_cast<size_t>(rowsOf(block)) * rowBytes);
    }
};

// Every block formatted and written in turn on the calling thread.
Status writeInTurn(const RowBlocks& blocks, const ByteSink& sink) {
    for (int32_t block = 0; block < blocks.count(); ++block) {
        blocks.format(block, 0, blocks.rowsOf(block));
        const Status written = blocks.write(block, sink);
        if (!written.ok()) return written;
    }
    return success();
}

// The blocks handed from the threads that format them, each its share of
// every block, to the one that writes them in order.
class BlockHandOver {
public:
    explicit BlockHandOver(int32_t formatters) : formatters_(formatters) {}

    // For a formatter: waits until the block's slot is free; false once the
    // writing has stopped.
    bool waitForSlot(int32_t block) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || written_ > block - ringBlocks; });
        return !stopped_;
    }
    // For a formatter: its share of the block is in the slot.
    void formatted(int32_t block) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (++done_[block % ringBlocks] == formatters_) changed_.notify_all();
    }
    // For the writer: waits until every share of the block is in its slot.
    void waitForBlock(int32_t block) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_[block % ringBlocks] == formatters_; });
    }
    // For the writer: the block is written and its slot free, or (ok false)
    // the writing has stopped.
    void written(int32_t block, bool ok) {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_[block % ringBlocks] = 0;
        written_ = block + 1;
        stopped_ = !ok;
        changed_.notify_all();
    }

private:
    const int32_t formatters_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<int32_t, ringBlocks> done_{};
    int32_t written_ = 0;
    bool stopped_ = false;
};

// The calling thread writes each block while the pool's other threads format
// the ones after it, so that writing never waits for a block to be handed
// out. formatters: the pool's threads beside the caller that format.
Status writeWhileFormatting(const RowBlocks& blocks, const ByteSink& sink, int32_t formatters) {
    BlockHandOver handOver(formatters);
    Status status = success();
    ThreadPool::current().run(formatters + 1, [&](int32_t index, int32_t count) {
        if (count != formatters + 1) {
            // Fewer threads than planned (a process forked from the pool's): the caller alone.
            if (index == 0) status = writeInTurn(blocks, sink);
            return;
        }
        for (int32_t block = 0; block < blocks.count(); ++block) {
            if (index == 0) {
                handOver.waitForBlock(block);
                status = blocks.write(block, sink);
                handOver.written(block, status.ok());
                if (!status.ok()) return;
                continue;
            }
            if (!handOver.waitForSlot(block)) return;
            const int64_t rows = blocks.rowsOf(block);
            const int32_t share = index - 1;
            blocks.format(block, static_cast<int32_t>(rows * share / formatters),
                          static_cast<int32_t>(rows * (share + 1) / formatters));
            handOver.formatted(block);
        }
    });
    return status;
}

}  // namespace

Status encodeTga(const Image& image, const ByteSink& sink) {
    if (!holdsWritablePixels(image)) return failure(FailureKind::unexplained);
    const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.components);
    const int32_t blockRows = rowBytes == 0 ? 1
                                            : static_cast<int32_t>(std::max<size_t>(
                                                  1, std::min<size_t>(image.height, blockBytes / rowBytes)));
    const RowBlocks counted{image, rowBytes, blockRows, nullptr};
    const int32_t slots = std::min(ringBlocks, std::max(1, counted.count()));
    std::unique_ptr<uint8_t[]> ring =
        allocateArray<uint8_t>(std::max<size_t>(1, static_cast<size_t>(slots) * blockRows * rowBytes));
    if (!ring) return failure(FailureKind::outOfMemory);
    const RowBlocks blocks{image, rowBytes, blockRows, ring.get()};

    // Uncompressed true colour, whatever the number of components.
    TgaHeader fields;
    fields.imageType = tga::trueColour;
    fields.pixelDepth = static_cast<uint8_t>(image.components * 8);
    fields.width = static_cast<uint16_t>(image.width);
    fields.height = static_cast<uint16_t>(image.height);
    fields.descriptor = tga::topRowFirst;
    uint8_t header[tga::headerSize];
    encodeTgaHeader(fields, header);
    const Status headerWritten = sink(header, tga::headerSize);
    if (!headerWritten.ok()) return headerWritten;

    // A picture of a few blocks' worth of rows, or a pool of one, is made on
    // the calling thread alone.
    const size_t pictureBytes = static_cast<size_t>(image.height) * rowBytes;
    const int32_t formatters = static_cast<int32_t>(std::min<size_t>(
        static_cast<size_t>(ThreadPool::current().threadCount() - 1),
        std::max<size_t>(1, static_cast<size_t>(blockRows) * rowBytes / bytesPerThread)));
    if (slots < ringBlocks || pictureBytes < ringBlocks * blockBytes || formatters < 1) return writeInTurn(blocks, sink);
    return writeWhileFormatting(blocks, sink, formatters);
}
