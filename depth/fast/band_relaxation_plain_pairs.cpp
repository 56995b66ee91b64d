// The band relaxation on two lanes held as plain pairs of numbers, as
// processors without SSE2 run it, built into every program so that this path
// is tested on any processor.
#define BAND_LANES_AS_PLAIN_PAIRS
#include "depth/fast/band_relaxation_kernel.h"

namespace {

void relaxPlainPairSteps(const BandVisit* visits, int32_t visitCount, BandColumns columns, double h, int32_t firstStep,
                         int32_t endStep) {
    band::relaxSteps<2>(visits, visitCount, columns, h, firstStep, endStep);
}

}  // namespace

BandKernel plainPairsBandKernel() {
    return BandKernel{2, band::laneType, relaxPlainPairSteps, band::takeBand<2>, band::giveBackBand<2>};
}
