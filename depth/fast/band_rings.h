#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The band buffers of the pipelined relaxation, one ring per thread, kept
// from one call to the next: fresh buffers at every call of every level
// would cost their pages' faults each time. A solver keeps one for its
// solves; they grow to the largest level's rings and stay.
struct BandRings {
    struct Ring {
        std::unique_ptr<float[]> u;  // skewed copies of U
        std::unique_ptr<float[]> f;  // and of F, the same bands
        std::size_t floats = 0;      // of each
    };
    std::unique_ptr<Ring[]> rings;
    int32_t count = 0;

    BandRings() = default;
    // The buffers hold nothing from one call to the next, so a copied solver
    // starts without any, and an assigned one keeps its own.
    BandRings(const BandRings&) {}
    BandRings& operator=(const BandRings&) { return *this; }
    BandRings(BandRings&&) = default;
    BandRings& operator=(BandRings&&) = default;
};

// Makes rings hold at least `count` rings of at least `floats` floats each.
// Returns false when the memory cannot be had, rings then holding no ring
// of their old ones that was too small.
bool reserveBandRings(BandRings& rings, int32_t count, std::size_t floats);
