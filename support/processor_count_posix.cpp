#include "support/processor_count.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>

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
    return hardwareThreadCount();
}
