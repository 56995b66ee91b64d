// The band relaxation on two lanes, for every processor of the platform.
#include "depth/fast/band_relaxation_kernel.h"

namespace {

void relaxTwoLaneSteps(const BandVisit* visits, int32_t visitCount, BandColumns columns, double h, int32_t firstStep,
                       int32_t endStep) {
    band::relaxSteps<2>(visits, visitCount, columns, h, firstStep, endStep);
}

}  // namespace

BandKernel baselineBandKernel() {
    return BandKernel{2, band::laneType, relaxTwoLaneSteps, band::takeBand<2>, band::giveBackBand<2>};
}
