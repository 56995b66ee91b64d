#include "support/address_space.h"

// Windows caps no process's address space the way RLIMIT_AS does (a job
// object's memory limit counts committed memory, not reservations).
AddressSpaceLimit addressSpaceLimit() { return AddressSpaceLimit(); }

void shareAllocatorUnderLimit() {}
