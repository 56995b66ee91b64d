#pragma once

#include <cstdint>

// The inner loop of the pipelined relaxation. The level's rows are taken in
// bands of `lanes` rows, each band copied into a skewed buffer: slot s holds,
// in lane r, column s - 1 - r of the band's row r. So step t of a band (row r
// at column t - r, for every r) relaxes nodes that do not depend on each
// other, whose values lie side by side in slot t + 1, and whose neighbours
// lie in slots t and t + 2: one vector operation relaxes them all. The
// operations per node are those of relaxGridSweep, in the same order.

// Slots of one band's buffer, of `lanes` floats each.
inline int32_t bandSlots(int32_t n, int32_t lanes) { return n + lanes + 1; }

// One band in one sweep.
struct BandVisit {
    float* u;            // the band's U, skewed
    const float* f;      // the band's F, skewed the same way
    const float* above;  // the band above, skewed; null when the band holds the level's first row
    const float* below;  // the band below, skewed; null when the band holds the level's last row
    int32_t rows;        // rows of the level in the band: lanes, or 1 for the level's last row
};

// Visits one call relaxes together at most.
constexpr int32_t maximumVisits = 8;

// The columns a band buffer holds: `count` columns of the level from column
// `first` on, of a level of `levelSide` columns. A band of only some columns
// finds the columns beside them, first - 1 and first + count, in the slots
// the band of all columns keeps +0.0 in: row r's in slot r and slot
// count + 1 + r, lane r.
struct BandColumns {
    int32_t count;
    int32_t first;
    int32_t levelSide;
};

// Relaxes the steps [firstStep, endStep) of every visit, step by step and in
// each step visit by visit. A band's steps run from 0 to columns.count + lanes - 2.
using BandRelaxation = void (*)(const BandVisit* visits, int32_t visitCount, BandColumns columns, double h,
                                int32_t firstStep, int32_t endStep);

// Copies `rows` rows of U and F (rows 0 .. rows - 1 of the band, n values
// each) into a band's skewed buffers, and U back out of one.
using BandTake = void (*)(const float* const* rowsU, const float* const* rowsF, int32_t rows, int32_t n, float* bandU,
                          float* bandF);
using BandGiveBack = void (*)(const float* bandU, int32_t rows, int32_t n, float* const* rowsU);

// Rows per band of the widest kernel.
constexpr int32_t maximumLanes = 8;

struct BandKernel {
    int32_t lanes;     // rows per band, maximumLanes at most
    const char* name;  // what its lanes are built on: "plain pairs", "SSE2", "AVX2" or "AVX-512"
    BandRelaxation relax;
    BandTake take;
    BandGiveBack giveBack;
};

// The widest kernel the processor runs: 8 lanes with AVX-512, 4 with AVX2,
// 2 otherwise.
BandKernel bestBandKernel();

// Every kernel the processor runs, narrowest and slowest first, the best one
// last. Where the baseline is built on SSE2, the same two lanes as plain
// pairs come first: every program holds the kernels of other processors, so
// that each is checked against the plain sweeps on any machine.
struct RunnableBandKernels {
    BandKernel kernels[4];
    int32_t count = 0;
};
RunnableBandKernels runnableBandKernels();
// The kernel for every processor of the platform: two lanes, in SSE2
// registers where the platform has them, otherwise as plain pairs.
BandKernel baselineBandKernel();
// The two lanes as plain pairs of numbers, as processors without SSE2 take them.
BandKernel plainPairsBandKernel();

// While one lives, every level is relaxed with its kernel instead of the one
// bandKernelForLevel (depth/fast/pipelined_relaxation.h) chooses: the tests
// hold each kernel of runnableBandKernels() against the plain schedule so.
// One at a time, made and ended while nothing is being relaxed.
class ForcedBandKernel {
public:
    explicit ForcedBandKernel(const BandKernel& kernel);
    ~ForcedBandKernel();
    ForcedBandKernel(const ForcedBandKernel&) = delete;
    ForcedBandKernel& operator=(const ForcedBandKernel&) = delete;

    // The kernel of the one alive, or null.
    static const BandKernel* current();

private:
    BandKernel kernel_;
};
