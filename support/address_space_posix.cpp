/*
 * Works out the room left under RLIMIT_AS as the soft limit less what is already mapped, and holds
 * malloc to one arena when that limit is set.
 */
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "support/address_space.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// What the process has mapped now, from the kernel's account of it.
int64_t mappedBytes() {
    // Stays 0 when the file or its VmSize line can't be read; the whole cap then counts as room.
    int64_t kib = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long long value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "VmSize: %lld", &value) == 1;
        std::fclose(status);
        if (found) kib = value;
    }
    return kib * 1024;
}

// Gives 0 on failure, on which threadsAddressSpaceAllows leaves the wanted count as it is.
int64_t defaultStackBytes() {
    pthread_attr_t attributes;
    size_t bytes = 0;
    if (pthread_attr_init(&attributes) != 0) return 0;
    if (pthread_attr_getstacksize(&attributes, &bytes) != 0) bytes = 0;
    pthread_attr_destroy(&attributes);
    return static_cast<int64_t>(bytes);
}

}  // namespace

AddressSpaceLimit addressSpaceLimit() {
    AddressSpaceLimit limit;
    rlimit space;
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return limit;
    limit.limited = true;
    // Clamped before the cast, since a larger unsigned value could turn negative and leave no
    // room.
    const int64_t cap = space.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(space.rlim_cur);
    limit.room = std::max<int64_t>(0, cap - mappedBytes());
    limit.stackBytes = defaultStackBytes();
    return limit;
}

void shareAllocatorUnderLimit() {
#if defined(M_ARENA_MAX)
    if (addressSpaceLimit().limited) mallopt(M_ARENA_MAX, 1);
#endif
}
