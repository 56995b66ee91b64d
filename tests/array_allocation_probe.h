#pragma once

#include <cstddef>

// Watches and fails the array allocations of a test executable. Linking it
// replaces every array form of operator new and delete, all on malloc and
// free, so that whatever one of them allocates another may release, in the
// sanitizer builds too; only the executables that use it link it.
namespace array_allocation_probe {

// The largest array asked for since the last reset.
std::size_t largestRequest();
void resetLargestRequest();

// While one lives, every nothrow array allocation of exactly `size` bytes
// fails. Ends with its scope, whatever way the test leaves it.
class FailArraysOfSize {
public:
    explicit FailArraysOfSize(std::size_t size);
    ~FailArraysOfSize();
    FailArraysOfSize(const FailArraysOfSize&) = delete;
    FailArraysOfSize& operator=(const FailArraysOfSize&) = delete;

private:
    std::size_t previous_;
};

}  // namespace array_allocation_probe
