/*
 * Asks the standard library for the thread count and bounds the answer.
 */
#include "support/processor_count.h"

#include <algorithm>
#include <thread>

int32_t hardwareThreadCount() {
    const unsigned count = std::thread::hardware_concurrency();
    // Zero means the library cannot tell.
    return count == 0 ? 1 : static_cast<int32_t>(std::min<unsigned>(count, mostProcessors));
}
