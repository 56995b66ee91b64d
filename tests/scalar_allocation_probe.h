#pragma once

#include <cstddef>

// Fails chosen scalar allocations of a test executable. Linking it replaces
// every plain (not array, not aligned) form of operator new and delete, all on
// malloc and free; only the executables that use it link it.
namespace scalar_allocation_probe {

// While one lives, every throwing scalar allocation of exactly `size` bytes
// made on another thread than the one that made it throws std::bad_alloc, as
// when memory runs out: the works of a batch fail, the thread that hands them
// on does not. Ends with its scope.
class FailOnOtherThreads {
public:
    explicit FailOnOtherThreads(std::size_t size);
    ~FailOnOtherThreads();
    FailOnOtherThreads(const FailOnOtherThreads&) = delete;
    FailOnOtherThreads& operator=(const FailOnOtherThreads&) = delete;

    // How many allocations failed so far.
    static int failures();
};

}  // namespace scalar_allocation_probe
