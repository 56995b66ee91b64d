/*
 * Turns a fresh reading of the address-space limit into a thread count and a memory budget,
 * handing requests back unchanged where no limit holds.
 */
#include "support/address_space.h"

#include <algorithm>

int32_t threadsAddressSpaceAllows(int32_t wanted) {
    const AddressSpaceLimit limit = addressSpaceLimit();
    if (!limit.limited || limit.stackBytes <= 0) return wanted;
    // With 512 MiB of room and 8 MiB stacks, 512 / 64 allows 8 threads.
    const int64_t allowed = limit.room / (8 * limit.stackBytes);
    return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(wanted, allowed)));
}

int64_t memoryBudgetAddressSpaceAllows(int64_t budget, int32_t threads) {
    const AddressSpaceLimit limit = addressSpaceLimit();
    if (!limit.limited) return budget;
    const int64_t stacks = 2 * static_cast<int64_t>(std::max<int32_t>(threads, 1)) * limit.stackBytes;
    return std::max<int64_t>(0, std::min(budget, limit.room - stacks));
}
