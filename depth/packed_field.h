#pragma once

#include <cstdint>
#include <memory>

#include "depth/fourier_transform.h"

// A real width x height field held two rows to a complex value: row 2r in the
// real parts of complex row r, row 2r + 1 in its imaginary parts (zero past
// the last row of an odd height), so that one complex transform of a row
// transforms two real rows. 8 bytes a value.
class PackedField {
public:
    // A zeroed field; false when it cannot be allocated.
    bool allocate(int32_t width, int32_t height);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    double& at(int64_t row, int64_t column) {
        Complex& pair = values_[static_cast<std::size_t>(row / 2 * width_ + column)];
        return row % 2 == 0 ? pair.re : pair.im;
    }
    double at(int64_t row, int64_t column) const {
        const Complex& pair = values_[static_cast<std::size_t>(row / 2 * width_ + column)];
        return row % 2 == 0 ? pair.re : pair.im;
    }
    Complex* pairRow(int64_t pairIndex) { return values_.get() + pairIndex * width_; }
    int64_t pairRows() const { return (height_ + int64_t{1}) / 2; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::unique_ptr<Complex[]> values_;
};
