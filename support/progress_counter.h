#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// How far one thread has come with work that others wait on, alone in its
// cache line so that the threads publishing beside it do not slow it.
struct alignas(64) ProgressCounter {
    std::atomic<int32_t> value{0};
};

// Waits until counter reaches value: spinning briefly, then giving the
// processor away, as the thread waited on may have lost its own.
inline void waitFor(const ProgressCounter& counter, int32_t value) {
    int spins = 0;
    while (counter.value.load(std::memory_order_acquire) < value) {
        if (++spins < 4096) {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

// Publishes what was written before: the acquire load in waitFor sees it.
inline void publish(ProgressCounter& counter, int32_t value) { counter.value.store(value, std::memory_order_release); }
