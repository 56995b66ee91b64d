#include "image/png_unfiltering.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/allocation.h"
#include "support/progress_counter.h"
#include "support/thread_pool.h"

namespace {

// Bytes of a row unfiltered between two looks at the row before: small
// enough that a row of a few thousand pixels keeps every thread busy, large
// enough that the waiting costs little beside the work.
constexpr size_t blockBytes = 256;
// Image data below which handing rows to other threads costs more than it saves.
constexpr size_t bytesPerThread = 256 * 1024;

enum Filter : uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

uint8_t paethPredictor(int left, int above, int aboveLeft) {
    // The distances of left + above - aboveLeft from each of the three.
    const int toLeft = std::abs(above - aboveLeft);
    const int toAbove = std::abs(left - aboveLeft);
    const int toAboveLeft = std::abs(left + above - 2 * aboveLeft);
    if (toLeft <= toAbove && toLeft <= toAboveLeft) return static_cast<uint8_t>(left);
    return static_cast<uint8_t>(toAbove <= toAboveLeft ? above : aboveLeft);
}

// Bytes [begin, end) of one row, filtered as in, into out; above is the row
// before, unfiltered (zeros for the first). The bytes of the first pixel have
// no left neighbour, and 0 stands in for it.
template <int pixelBytes>
void unfilterBytes(uint8_t filter, const uint8_t* in, const uint8_t* above, uint8_t* out, size_t begin, size_t end) {
    size_t i = begin;
    const size_t firstPixelEnd = std::min<size_t>(end, pixelBytes);
    switch (filter) {
        case none:
            std::memcpy(out + begin, in + begin, end - begin);
            return;
        case sub:
            for (; i < firstPixelEnd; ++i) out[i] = in[i];
            for (; i < end; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - pixelBytes]);
            return;
        case up:
            for (; i < end; ++i) out[i] = static_cast<uint8_t>(in[i] + above[i]);
            return;
        case average:
            for (; i < firstPixelEnd; ++i) out[i] = static_cast<uint8_t>(in[i] + (above[i] >> 1));
            for (; i < end; ++i) out[i] = static_cast<uint8_t>(in[i] + ((out[i - pixelBytes] + above[i]) >> 1));
            return;
        default:
            // With left and above-left 0 the predictor is the byte above.
            for (; i < firstPixelEnd; ++i) out[i] = static_cast<uint8_t>(in[i] + above[i]);
            for (; i < end; ++i) {
                out[i] =
                    static_cast<uint8_t>(in[i] + paethPredictor(out[i - pixelBytes], above[i], above[i - pixelBytes]));
            }
            return;
    }
}

struct UnfilterJob {
    const uint8_t* filtered;
    size_t rowBytes;
    int32_t rows;
    uint8_t* pixels;
    const uint8_t* zeros;           // rowBytes of them, above the first row
    ProgressCounter* blocksDone;    // one a row
    int32_t blocks;                 // a row's
    std::atomic<int32_t>* nextRow;  // the next row no thread has taken
};

// Takes rows in order until none is left. A row's blocks wait for the same
// blocks of the row before only where its filter reads that row; the row
// before was taken earlier by a thread that is at work on it, so the waits
// always end.
template <int pixelBytes>
void unfilterTakenRows(const UnfilterJob& job) {
    for (;;) {
        const int32_t row = job.nextRow->fetch_add(1, std::memory_order_relaxed);
        if (row >= job.rows) return;
        const uint8_t* line = job.filtered + static_cast<size_t>(row) * (job.rowBytes + 1);
        const uint8_t filter = line[0];
        uint8_t* out = job.pixels + static_cast<size_t>(job.rows - 1 - row) * job.rowBytes;
        // The file's rows come top first: the row before is the next one up
        // in the record.
        const uint8_t* above = row == 0 ? job.zeros : out + job.rowBytes;
        const bool readsAbove = row > 0 && filter >= up;
        for (int32_t block = 0; block < job.blocks; ++block) {
            const size_t begin = static_cast<size_t>(block) * blockBytes;
            const size_t end = std::min(begin + blockBytes, job.rowBytes);
            if (readsAbove) waitFor(job.blocksDone[row - 1], block + 1);
            unfilterBytes<pixelBytes>(filter, line + 1, above, out, begin, end);
            publish(job.blocksDone[row], block + 1);
        }
    }
}

}  // namespace

bool knownFilters(const uint8_t* filtered, size_t rowBytes, int32_t rows) {
    for (int32_t row = 0; row < rows; ++row) {
        if (filtered[static_cast<size_t>(row) * (rowBytes + 1)] > paeth) return false;
    }
    return true;
}

bool unfilterRows(const uint8_t* filtered, size_t rowBytes, int32_t rows, int32_t pixelBytes, uint8_t* pixels) {
    if (rows <= 0 || rowBytes == 0) return true;
    std::unique_ptr<uint8_t[]> zeros = allocateZeroedArray<uint8_t>(rowBytes);
    std::unique_ptr<ProgressCounter[]> blocksDone = allocateArray<ProgressCounter>(static_cast<size_t>(rows));
    if (!zeros || !blocksDone) return false;
    std::atomic<int32_t> nextRow{0};
    const UnfilterJob job{filtered,
                          rowBytes,
                          rows,
                          pixels,
                          zeros.get(),
                          blocksDone.get(),
                          static_cast<int32_t>((rowBytes + blockBytes - 1) / blockBytes),
                          &nextRow};
    ThreadPool& pool = ThreadPool::current();
    const size_t bytes = rowBytes * static_cast<size_t>(rows);
    const int32_t workers =
        static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(pool.threadCount()), 1 + bytes / bytesPerThread));
    pool.run(workers, [&](int32_t, int32_t) {
        if (pixelBytes == 4) {
            unfilterTakenRows<4>(job);
        } else {
            unfilterTakenRows<3>(job);
        }
    });
    return true;
}
