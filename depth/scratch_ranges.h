#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "depth/fourier_transform.h"
#include "depth/packed_field.h"
#include "depth/solver_schedule.h"
#include "support/allocation.h"

// Runs body(first, end, scratch) over [0, total) in pieces as forEachRange
// does, each piece with a scratch buffer of its own of scratchLength complex
// values; false when one could not be allocated.
template <class Body>
bool forEachRangeWithScratch(int64_t total, int64_t minimumPerThread, int64_t scratchLength, const Body& body) {
    std::atomic<bool> failed{false};
    forEachRange(total, minimumPerThread, [&](int64_t first, int64_t end) {
        std::unique_ptr<Complex[]> scratch = allocateArray<Complex>(static_cast<std::size_t>(scratchLength));
        if (!scratch) {
            failed = true;
            return;
        }
        body(first, end, scratch.get());
    });
    return !failed;
}

// Runs transform(row, scratch) on every complex row of the field (two real
// rows each), in pieces on the calling thread's pool, each row on its own;
// false when a scratch buffer could not be allocated.
template <class Transform>
bool transformPairRows(PackedField& field, int64_t scratchLength, const Transform& transform) {
    return forEachRangeWithScratch(field.pairRows(), 4, scratchLength,
                                   [&](int64_t first, int64_t end, Complex* scratch) {
                                       for (int64_t r = first; r < end; ++r) transform(field.pairRow(r), scratch);
                                   });
}
