#include "support/processor_count.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace {

// More threads than this gain nothing on any machine we run on, and keep the
// pool's bookkeeping small.
constexpr int32_t mostProcessors = 1024;

int32_t hardwareConcurrency() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(count, mostProcessors));
}

}  // namespace

#if defined(_WIN32)

int32_t usableProcessorCount() {
    // The process mask covers the processor group the process runs in; a
    // process that spans groups reports no mask and takes all threads.
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || processMask == 0) {
        return hardwareConcurrency();
    }
    int32_t count = 0;
    for (DWORD_PTR bits = processMask; bits != 0; bits &= bits - 1) ++count;
    return std::max<int32_t>(1, count);
}

#else

int32_t usableProcessorCount() {
    // A fixed cpu_set_t holds 1024 processors; larger machines need a
    // dynamically sized set, grown until the kernel accepts its size.
    for (int processors = CPU_SETSIZE; processors <= (1 << 16); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (!set) break;
        const size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return std::clamp<int32_t>(count, 1, mostProcessors);
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;
    }
    return hardwareConcurrency();
}

#endif
