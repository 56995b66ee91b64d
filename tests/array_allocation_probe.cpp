/*
 * Each array allocation records its size in one shared atomic; the nothrow form then compares it
 * with a second, which FailArraysOfSize sets and restores.
 */
#include "tests/array_allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Atomic: the solver's threads allocate too.
std::atomic<std::size_t> largestArrayRequest{0};
// Zero means that no size is set to fail.
std::atomic<std::size_t> failingArraySize{0};

void recordRequest(std::size_t size) {
    std::size_t largest = largestArrayRequest.load();
    // A failed exchange reloads `largest`, so a bigger size stored by another thread ends the
    // loop.
    while (size > largest && !largestArrayRequest.compare_exchange_weak(largest, size)) {}
}

}  // namespace

namespace array_allocation_probe {

std::size_t largestRequest() { return largestArrayRequest.load(); }
void resetLargestRequest() { largestArrayRequest.store(0); }

// Nested scopes restore the outer size: 128 inside 64 fails only 128, then 64 again.
FailArraysOfSize::FailArraysOfSize(std::size_t size) : previous_(failingArraySize.exchange(size)) {}
FailArraysOfSize::~FailArraysOfSize() { failingArraySize.store(previous_); }

}  // namespace array_allocation_probe

void* operator new[](std::size_t size) {
    recordRequest(size);
    // malloc(0) may return null, which would look like exhaustion.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    // Recorded first, so a refused request counts too.
    recordRequest(size);
    const std::size_t failing = failingArraySize.load();
    if (failing != 0 && size == failing) return nullptr;
    return std::malloc(size ? size : 1);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
