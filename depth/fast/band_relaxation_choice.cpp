#include "depth/fast/band_relaxation.h"

#if defined(__x86_64__) && defined(DUNERISE_HAVE_AVX2_KERNEL)
BandKernel bestBandKernelWithAvx2();
#endif

BandKernel bestBandKernel() {
#if defined(__x86_64__) && defined(DUNERISE_HAVE_AVX2_KERNEL)
    if (__builtin_cpu_supports("avx2")) return bestBandKernelWithAvx2();
#endif
    return baselineBandKernel();
}
