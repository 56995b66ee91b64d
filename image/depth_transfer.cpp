#include "image/depth_transfer.h"

#include <cstddef>

namespace {

constexpr size_t depthByte = depthChannel;

bool hasPixels(const Image& image) { return image.pixels && image.width > 0 && image.height > 0; }

}  // namespace

bool transferDepth(const Image& source, Image& target) {
    if (source.components != 4) return false;
    if (target.components != 3 && target.components != 4) return false;
    const bool targetEmpty = target.width <= 0 || target.height <= 0;
    // Without pixels on both sides there is nothing to sample from or into,
    // except for a target without rows, which needs nothing.
    if (!targetEmpty && (!hasPixels(source) || !target.pixels)) return false;
    if (target.components == 3 && !addAlpha(target)) return false;
    if (targetEmpty) return true;

    const uint8_t* from = source.pixels.get();
    uint8_t* to = target.pixels.get();
    if (source.width == target.width && source.height == target.height) {
        const size_t pixelCount = static_cast<size_t>(target.width) * static_cast<size_t>(target.height);
        for (size_t i = 0; i < pixelCount; ++i) to[4 * i + depthByte] = from[4 * i + depthByte];
        return true;
    }

    // Nearest neighbour; the products are taken in 64 bits before dividing.
    for (int32_t y = 0; y < target.height; ++y) {
        const int64_t sy = static_cast<int64_t>(y) * source.height / target.height;
        for (int32_t x = 0; x < target.width; ++x) {
            const int64_t sx = static_cast<int64_t>(source.width) * x / target.width;
            const size_t targetIndex =
                static_cast<size_t>(y) * static_cast<size_t>(target.width) + static_cast<size_t>(x);
            const size_t sourceIndex = static_cast<size_t>(sy * source.width + sx);
            to[targetIndex * 4 + depthByte] = from[sourceIndex * 4 + depthByte];
        }
    }
    return true;
}
