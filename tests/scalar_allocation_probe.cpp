#include "tests/scalar_allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> failingSize{0};
std::atomic<int> failureCount{0};
// The thread that armed the failure, which allocates as usual.
thread_local bool armingThread = false;

}  // namespace

namespace scalar_allocation_probe {

FailOnOtherThreads::FailOnOtherThreads(std::size_t size) {
    armingThread = true;
    failingSize.store(size);
}

FailOnOtherThreads::~FailOnOtherThreads() {
    failingSize.store(0);
    armingThread = false;
}

int FailOnOtherThreads::failures() { return failureCount.load(); }

}  // namespace scalar_allocation_probe

void* operator new(std::size_t size) {
    const std::size_t failing = failingSize.load();
    if (failing != 0 && size == failing && !armingThread) {
        failureCount.fetch_add(1);
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Every other plain form goes to malloc and free too, so that whatever one of
// them allocates another may release, in the sanitizer builds as well.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
