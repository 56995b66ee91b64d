/*
 * Takes the first level 2 cache with a nonzero size from the system's processor list, or the
 * fallback constant when the list cannot be had or holds none.
 */
#include "support/cache_size.h"

#include <windows.h>

#include <memory>
#include <new>

int64_t secondLevelCacheBytes() {
    DWORD bytes = 0;
    // Called without a buffer, it is meant to fail with ERROR_INSUFFICIENT_BUFFER, having set
    // bytes to the room needed.
    if (GetLogicalProcessorInformation(nullptr, &bytes) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return unknownSecondLevelCacheBytes;
    }
    const DWORD count = bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
    std::unique_ptr<SYSTEM_LOGICAL_PROCESSOR_INFORMATION[]> entries(new (std::nothrow)
                                                                        SYSTEM_LOGICAL_PROCESSOR_INFORMATION[count]);
    if (!entries || !GetLogicalProcessorInformation(entries.get(), &bytes)) return unknownSecondLevelCacheBytes;
    for (DWORD i = 0; i < bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION); ++i) {
        const SYSTEM_LOGICAL_PROCESSOR_INFORMATION& entry = entries[i];
        if (entry.Relationship == RelationCache && entry.Cache.Level == 2 && entry.Cache.Size > 0) {
            return entry.Cache.Size;
        }
    }
    return unknownSecondLevelCacheBytes;
}
