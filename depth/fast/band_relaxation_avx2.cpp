// The band relaxation on four lanes. On x86 this file alone is built for
// AVX2, and its kernel is chosen only when the processor has it.
#include "depth/fast/band_relaxation_kernel.h"

#if defined(__x86_64__) && defined(__AVX2__)

namespace {

void relaxFourLaneSteps(const BandVisit* visits, int32_t visitCount, BandColumns columns, double h, int32_t firstStep,
                        int32_t endStep) {
    band::relaxSteps<4>(visits, visitCount, columns, h, firstStep, endStep);
}

}  // namespace

// Called only once the processor is known to have AVX2.
BandKernel bandKernelWithAvx2() {
    return BandKernel{4, "AVX2", relaxFourLaneSteps, band::takeBand<4>, band::giveBackBand<4>};
}

#endif
