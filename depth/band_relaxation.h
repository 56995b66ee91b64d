#pragma once

#include <cstdint>

// The inner loop of the pipelined relaxation: over-relaxation of bands of
// `lanes` consecutive rows, the rows of a band skewed by one column each, so
// that the nodes of one step (row r of the band at column t - r) are
// independent of each other and are relaxed together in vector registers.
// The operations per node are those of relaxSweep, in the same order.

// One band in one sweep. A band of a single row is relaxed node by node.
struct BandVisit {
    float* rows[4];        // the band's rows of U, top first
    const float* rhs[4];   // the same rows of F
    const float* above;    // U row before the band; null for the level's first row
    const float* below;    // U row after the band; null for the level's last row
    int32_t rowCount;      // lanes, or 1
};

// Relaxes the steps [firstStep, endStep) of every visit, step by step and in
// each step visit by visit. Steps run from 0 to n + lanes - 2 for a band; a
// step without nodes does nothing.
using BandRelaxation = void (*)(const BandVisit* visits, int32_t visitCount, int32_t n, double h,
                                int32_t firstStep, int32_t endStep);

struct BandKernel {
    int32_t lanes;  // rows per band
    BandRelaxation relax;
};

// The widest kernel the processor runs: 4 lanes with AVX2, 2 otherwise.
BandKernel bestBandKernel();
// The kernel for every processor of the platform.
BandKernel baselineBandKernel();
