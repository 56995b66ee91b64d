#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "depth/normal_decoding.h"

// The PixelKind of every pixel of an image at two bits a pixel, a quarter of
// a byte array's size: what the decoding marks while the solver's grids are
// the largest buffers held, turned into a byte a pixel once they are done.
// Each row has whole bytes of its own, so that rows can be set from several
// threads at once.
class PackedPixelKinds {
public:
    static constexpr std::size_t kindsPerByte = 4;

    // Room for width x height kinds; false when the memory cannot be had.
    bool allocate(int32_t width, int32_t height);
    // count kinds of row `row` from column on, a byte each; column is a
    // multiple of kindsPerByte, and count too unless the run ends the row.
    void setRun(int64_t row, std::size_t column, std::size_t count, const uint8_t* kinds);
    // Rows [firstRow, endRow) into kinds, a byte a pixel, from the first
    // pixel of the image on.
    void unpackRows(int64_t firstRow, int64_t endRow, uint8_t* kinds) const;
    void release() { bits_.reset(); }

private:
    std::unique_ptr<uint8_t[]> bits_;
    std::size_t width_ = 0;
    std::size_t rowBytes_ = 0;
};
