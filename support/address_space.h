#pragma once

#include <cstdint>

// Where the system caps the process's address space (RLIMIT_AS, as
// `ulimit -v` or `prlimit --as` set it), what threads reserve counts against
// the same limit as what the conversions allocate: every thread's stack (8
// MiB by default) and, in glibc, every further malloc arena (64 MiB, even
// before it holds a byte). Side by side, 15 workers would reserve more than a
// few hundred MiB leave, and every map would fail that converts on one core.

struct AddressSpaceLimit {
    bool limited = false;    // false: none of the below matters
    int64_t room = 0;        // bytes the process may still map
    int64_t stackBytes = 0;  // what one more thread's stack takes
};

// The limit as it stands now.
AddressSpaceLimit addressSpaceLimit();

// Under a limit, makes every thread allocate from one malloc arena, so that no
// thread reserves an arena of its own. Call before any thread starts; does
// nothing without a limit (or on a host whose allocator reserves nothing).
void shareAllocatorUnderLimit();

// How many of wanted threads may run side by side: all where the address
// space is not limited; otherwise as many as keep their stacks, counted twice
// (a batch worker and a pool thread each), within a quarter of the room, at
// least 1.
int32_t threadsAddressSpaceAllows(int32_t wanted);

// The memory a batch of the given threads may hand out: budget, or under a
// limit no more than the room left once the stacks of those threads and of
// as many pool threads are taken.
int64_t memoryBudgetAddressSpaceAllows(int64_t budget, int32_t threads);
