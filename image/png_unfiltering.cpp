#include "image/png_unfiltering.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/allocation.h"
#include "support/progress_counter.h"
#include "support/thread_pool.h"

namespace {

// Rows a strip does between two looks at the strip on its left: few enough
// that the last strip starts soon, enough that a thread waits rarely (and a
// thread that loses its processor for a while holds up the others once).
constexpr int32_t rowsPerBatch = 32;
// The narrowest strip worth a thread of its own.
constexpr size_t leastStripBytes = 128;
constexpr size_t cacheLineBytes = 64;
// Image data below which handing strips to other threads costs more than it saves.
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
    const uint8_t* zeros;          // rowBytes of them, above the first row
    ProgressCounter* batchesDone;  // one a strip
};

// One strip of columns of every row, batch by batch of rows: each batch
// waits until the strip on the left has done it, which gives the bytes left
// of the strip's first, in its rows and in the row above them.
template <int pixelBytes>
void unfilterStrip(const UnfilterJob& job, int32_t strip, int32_t strips) {
    // Strips meet at whole cache lines, so that no two threads write one.
    const auto edge = [&](int32_t index) {
        if (index == strips) return job.rowBytes;
        return job.rowBytes * static_cast<size_t>(index) / static_cast<size_t>(strips) / cacheLineBytes *
               cacheLineBytes;
    };
    const size_t begin = edge(strip);
    const size_t end = edge(strip + 1);
    for (int32_t batch = 0; batch * rowsPerBatch < job.rows; ++batch) {
        if (strip > 0) waitFor(job.batchesDone[strip - 1], batch + 1);
        const int32_t last = std::min(job.rows, (batch + 1) * rowsPerBatch);
        for (int32_t row = batch * rowsPerBatch; row < last; ++row) {
            const uint8_t* line = job.filtered + static_cast<size_t>(row) * (job.rowBytes + 1);
            uint8_t* out = job.pixels + static_cast<size_t>(job.rows - 1 - row) * job.rowBytes;
            // The file's rows come top first: the row above is the next one
            // in the record.
            const uint8_t* above = row == 0 ? job.zeros : out + job.rowBytes;
            unfilterBytes<pixelBytes>(line[0], line + 1, above, out, begin, end);
        }
        publish(job.batchesDone[strip], batch + 1);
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
    ThreadPool& pool = ThreadPool::current();
    const size_t bytes = rowBytes * static_cast<size_t>(rows);
    const int32_t strips = static_cast<int32_t>(std::min(
        {static_cast<size_t>(pool.threadCount()), 1 + bytes / bytesPerThread, 1 + rowBytes / leastStripBytes}));
    std::unique_ptr<uint8_t[]> zeros = allocateZeroedArray<uint8_t>(rowBytes);
    std::unique_ptr<ProgressCounter[]> batchesDone = allocateArray<ProgressCounter>(static_cast<size_t>(strips));
    if (!zeros || !batchesDone) return false;
    const UnfilterJob job{filtered, rowBytes, rows, pixels, zeros.get(), batchesDone.get()};
    // Each strip has a thread of its own, so that the waits always end.
    pool.run(strips, [&](int32_t strip, int32_t count) {
        if (pixelBytes == 4) {
            unfilterStrip<4>(job, strip, count);
        } else {
            unfilterStrip<3>(job, strip, count);
        }
    });
    return true;
}
