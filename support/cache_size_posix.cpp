/*
 * Asks sysconf, and falls back to the constant where it gives 0 or -1.
 */
#include "support/cache_size.h"

#include <unistd.h>

int64_t secondLevelCacheBytes() {
#if defined(_SC_LEVEL2_CACHE_SIZE)
    const long bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (bytes > 0) return bytes;
#endif
    return unknownSecondLevelCacheBytes;
}
