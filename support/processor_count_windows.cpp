#include "support/processor_count.h"

#include <windows.h>

#include <algorithm>

int32_t usableProcessorCount() {
    // The process mask covers the processor group the process runs in; a
    // process that spans groups reports no mask and takes all threads.
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || processMask == 0) {
        return hardwareThreadCount();
    }
    int32_t count = 0;
    for (DWORD_PTR bits = processMask; bits != 0; bits &= bits - 1) ++count;
    return std::max<int32_t>(1, count);
}
