#pragma once

#include <cstdint>

// The number of processors this process may run on: those of its affinity
// mask (a machine of 15 threads restricted to two by `taskset -c 0,1` gives 2),
// at least 1. Falls back to the hardware thread count where the mask cannot
// be read.
int32_t usableProcessorCount();

// More threads than this gain nothing on any machine we run on, and keep the
// pool's bookkeeping small.
constexpr int32_t mostProcessors = 1024;

// The hardware thread count (at least 1, at most mostProcessors): what the
// host's usableProcessorCount falls back to.
int32_t hardwareThreadCount();
