#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "depth/solver_schedule.h"
#include "support/allocation.h"

// Runs body(i, gx, gyBelow, gy, gyAbove) for every pixel row i of
// [0, height), in pieces of at least rowsPerThread rows on the calling
// thread's pool: gx and gy are the slopes of row i along and across the rows
// (width values each), gyBelow and gyAbove the slopes across the rows of rows
// i - 1 and i + 1. The slopes are decoded a few rows at a time rather than
// kept for the whole image: each piece keeps the last three rows it decoded,
// the one before its first row, its own, and the one after its last.
// decode(row, gx, gy, own) fills those of pixel row `row`, for the rows
// first - 1 to end of a piece [first, end) in order; own says whether the row
// is one of the piece's, so that each row is told so once. A row outside
// [0, height) is the decoder's to map onto one inside or to leave, and then
// the body must not read it. False when a piece's buffer cannot be had.
template <class Decode, class Body>
bool forEachRowWithNeighbourSlopes(int64_t height, int64_t width, int64_t rowsPerThread, const Decode& decode,
                                   const Body& body) {
    const std::size_t rowPixels = static_cast<std::size_t>(width);
    std::atomic<bool> outOfMemory{false};
    forEachRange(height, rowsPerThread, [&](int64_t first, int64_t end) {
        std::unique_ptr<float[]> ring = allocateArray<float>(6 * rowPixels);
        if (!ring) {
            outOfMemory = true;
            return;
        }
        // Place k of the piece holds pixel row first - 1 + k.
        const auto gxAt = [&](int64_t k) { return ring.get() + static_cast<std::size_t>(k % 3) * rowPixels; };
        const auto gyAt = [&](int64_t k) { return ring.get() + static_cast<std::size_t>(3 + k % 3) * rowPixels; };
        int64_t next = 0;  // the first place not yet decoded
        for (int64_t i = first; i < end; ++i) {
            for (const int64_t k = i - first + 2; next <= k; ++next) {
                const int64_t row = first - 1 + next;
                decode(row, gxAt(next), gyAt(next), row >= first && row < end);
            }
            const int64_t k = i - first + 1;  // the place of row i
            body(i, static_cast<const float*>(gxAt(k)), static_cast<const float*>(gyAt(k - 1)),
                 static_cast<const float*>(gyAt(k)), static_cast<const float*>(gyAt(k + 1)));
        }
    });
    return !outOfMemory;
}
