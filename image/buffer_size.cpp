/*
 * Checked size arithmetic in which -1 means the size cannot be held and 0 means an empty buffer.
 */
#include "image/buffer_size.h"

#include <cstdint>

#include "image/codec_limits.h"

int32_t checkedBufferSize(int64_t width, int64_t height, int64_t components) {
    if (width < 0 || height < 0 || components < 0) return -1;
    // Returning here keeps zero out of the divisions below, which divide by height and components.
    if (width == 0 || height == 0 || components == 0) return 0;
    const int64_t largest = largestPictureBytes.value;
    if (width > largest / height) return -1;
    const int64_t pixels = width * height;
    if (pixels > largest / components) return -1;
    return static_cast<int32_t>(pixels * components);
}

int64_t checkedByteSum(int64_t a, int64_t b) {
    if (a < 0 || b < 0 || a > INT64_MAX - b) return -1;
    return a + b;
}
