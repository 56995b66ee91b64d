// The band relaxation on eight lanes. On x86 this file alone is built for
// AVX-512 (foundation and vector-length extensions), and its kernel is chosen
// only when the processor and the system have them.
#include "depth/fast/band_relaxation_kernel.h"

#if defined(__x86_64__) && defined(__AVX512F__) && defined(__AVX512VL__)

namespace {

void relaxEightLaneSteps(const BandVisit* visits, int32_t visitCount, BandColumns columns, double h, int32_t firstStep,
                         int32_t endStep) {
    band::relaxSteps<8>(visits, visitCount, columns, h, firstStep, endStep);
}

}  // namespace

// Called only once the processor is known to have AVX-512F and AVX-512VL.
BandKernel bandKernelWithAvx512() {
    return BandKernel{8, "AVX-512", relaxEightLaneSteps, band::takeBand<8>, band::giveBackBand<8>};
}

#endif
