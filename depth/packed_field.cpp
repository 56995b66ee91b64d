/*
 * Allocates the zeroed storage; the dimensions are set only once the memory is held, so a failed
 * call leaves a 0 x 0 field.
 */
#include "depth/packed_field.h"

#include "support/allocation.h"

bool PackedField::allocate(int32_t width, int32_t height) {
    values_.reset();
    width_ = 0;
    height_ = 0;
    if (width < 1 || height < 1) return false;
    // Widened before the addition so that the largest height cannot overflow; a height of 5 gives
    // 3 pairs.
    const int64_t pairs = (height + int64_t{1}) / 2;
    values_ = allocateZeroedArray<Complex>(static_cast<std::size_t>(pairs * width));
    if (!values_) return false;
    width_ = width;
    height_ = height;
    return true;
}
