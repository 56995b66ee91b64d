#pragma once

#include <cstdint>

// The byte size of a pixel buffer of width x height pixels of `components`
// bytes, or -1 when a factor is negative or the size exceeds
// largestPictureBytes (image/codec_limits.h). The bound is checked by division before
// each product, so no product can overflow, whatever the factors.
int32_t checkedBufferSize(int64_t width, int64_t height, int64_t components);

// a + b for byte counts that are not negative, or -1 when the sum would pass
// INT64_MAX (or a term is negative): sizes an archive's records announce can
// be anything up to 2^64 - 1.
int64_t checkedByteSum(int64_t a, int64_t b);
