#pragma once

#include <cstdint>

// Bytes of the second-level cache of one core, as the system reports it;
// 512 KiB, the size of current x86-64 cores' smallest, where it cannot say.
int64_t secondLevelCacheBytes();
