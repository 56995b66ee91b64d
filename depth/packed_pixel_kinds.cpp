/*
 * Packs kinds four to a byte, the leftmost pixel in the lowest two bits; allocate fixes the row
 * size by which setRun and unpackRows both step.
 */
#include "depth/packed_pixel_kinds.h"

#include "support/allocation.h"

namespace {

constexpr int kindBits = 2;
constexpr uint8_t kindMask = 3;

}  // namespace

bool PackedPixelKinds::allocate(int32_t width, int32_t height) {
    width_ = width > 0 ? static_cast<std::size_t>(width) : 0;
    // Rounded up to whole bytes: a width of 5 takes 2 bytes a row.
    rowBytes_ = (width_ + kindsPerByte - 1) / kindsPerByte;
    bits_ = allocateArray<uint8_t>(rowBytes_ * static_cast<std::size_t>(height > 0 ? height : 0));
    return bits_ != nullptr;
}

// Bytes are overwritten, not merged: kinds 1, 2, 0, 3 pack to 1 + 8 + 0 + 192 = 201, and a run
// that ends within a byte leaves its remaining slots zero.
void PackedPixelKinds::setRun(int64_t row, std::size_t column, std::size_t count, const uint8_t* kinds) {
    uint8_t* bytes = bits_.get() + static_cast<std::size_t>(row) * rowBytes_ + column / kindsPerByte;
    for (std::size_t k = 0; k < count; k += kindsPerByte) {
        uint8_t packed = 0;
        for (std::size_t i = 0; i < kindsPerByte && k + i < count; ++i)
            packed = static_cast<uint8_t>(packed | (kinds[k + i] & kindMask) << (kindBits * i));
        bytes[k / kindsPerByte] = packed;
    }
}

void PackedPixelKinds::unpackRows(int64_t firstRow, int64_t endRow, uint8_t* kinds) const {
    for (int64_t row = firstRow; row < endRow; ++row) {
        const uint8_t* bytes = bits_.get() + static_cast<std::size_t>(row) * rowBytes_;
        uint8_t* out = kinds + static_cast<std::size_t>(row) * width_;
        for (std::size_t j = 0; j < width_; ++j)
            out[j] = static_cast<uint8_t>(bytes[j / kindsPerByte] >> (kindBits * (j % kindsPerByte)) & kindMask);
    }
}
