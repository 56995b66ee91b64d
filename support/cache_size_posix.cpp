#include "support/cache_size.h"

#include <unistd.h>

namespace {

constexpr int64_t unknownCacheBytes = 512 * 1024;

}  // namespace

int64_t secondLevelCacheBytes() {
#if defined(_SC_LEVEL2_CACHE_SIZE)
    const long bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (bytes > 0) return bytes;
#endif
    return unknownCacheBytes;
}
