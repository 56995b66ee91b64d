/*
 * Lists the band kernels this processor can run from least to most preferred, so that the best is
 * the last, and keeps one program-wide pointer through which a kernel can be forced.
 */
#include "depth/fast/band_relaxation.h"

#include <atomic>

#if defined(__x86_64__) && defined(DUNERISE_HAVE_WIDE_KERNELS)
BandKernel bandKernelWithAvx2();
BandKernel bandKernelWithAvx512();

namespace {

// __builtin_cpu_supports also asks whether the system saves the wider
// registers, so a kernel is never chosen where its registers would be lost.
bool hasAvx2() { return __builtin_cpu_supports("avx2"); }
bool hasAvx512() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"); }

}  // namespace
#endif

RunnableBandKernels runnableBandKernels() {
    RunnableBandKernels list;
#if defined(__SSE2__)
    // Comes before the baseline, also two lanes wide, so that bestBandKernel never picks it.
    list.kernels[list.count++] = plainPairsBandKernel();
#endif
    list.kernels[list.count++] = baselineBandKernel();
#if defined(__x86_64__) && defined(DUNERISE_HAVE_WIDE_KERNELS)
    if (hasAvx2()) list.kernels[list.count++] = bandKernelWithAvx2();
    if (hasAvx512()) list.kernels[list.count++] = bandKernelWithAvx512();
#endif
    return list;
}

BandKernel bestBandKernel() {
    const RunnableBandKernels runnable = runnableBandKernels();
    // The baseline is added unconditionally, so count is at least 1; with SSE2 and AVX2 but no
    // AVX-512 it is 3, giving index 2.
    return runnable.kernels[runnable.count - 1];
}

namespace {

std::atomic<const BandKernel*> forcedKernel{nullptr};

}  // namespace

ForcedBandKernel::ForcedBandKernel(const BandKernel& kernel) : kernel_(kernel) { forcedKernel = &kernel_; }

ForcedBandKernel::~ForcedBandKernel() { forcedKernel = nullptr; }

// Null when no kernel is forced.
const BandKernel* ForcedBandKernel::current() { return forcedKernel; }
