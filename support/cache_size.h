#pragma once

#include <cstdint>

// What secondLevelCacheBytes gives where the system cannot say: the
// second-level cache of current x86-64 cores' smallest.
constexpr int64_t unknownSecondLevelCacheBytes = 512 * 1024;

// Bytes of the second-level cache of one core, as the system reports it.
int64_t secondLevelCacheBytes();
