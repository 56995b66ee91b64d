#pragma once

#include <cstdint>

// The number of processors this process may run on: those of its affinity
// mask (a machine of 15 threads restricted to two by `taskset -c 0,1` gives 2),
// at least 1. Falls back to the hardware thread count where the mask cannot
// be read.
int32_t usableProcessorCount();
