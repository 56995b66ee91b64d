#pragma once

#include <cstddef>
#include <memory>
#include <new>

// Arrays whose allocation failure is a result, not an exception: a null
// pointer comes back when the memory cannot be had.
template <typename T>
std::unique_ptr<T[]> allocateArray(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// As allocateArray, with every element value-initialised (zero for numbers).
template <typename T>
std::unique_ptr<T[]> allocateZeroedArray(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}
