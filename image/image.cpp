/*
 * Reshapes a picture in memory: adding a fourth channel, padding to a square, cropping and
 * flipping. Each reshaping function checks the request and the new byte size, fills a new buffer,
 * and only then moves it into the Image with the new fields, so an early return leaves the picture
 * as it was. Where 16-bit samples are present, padding, cropping and flipping treat them alongside
 * the bytes, because both share one pixel order. Rows are stored bottom first, so keeping the
 * first rows keeps the bottom of the picture.
 */
#include "image/image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "image/buffer_size.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

// Pixels per thread below which spreading a pass over threads costs more than
// it saves.
constexpr int64_t pixelsPerThread = 65536;
constexpr size_t wideSamples = wideSamplesPerPixel;

// The wide samples of a width x height picture as a newWidth x newHeight
// one: its bottom-left block kept, what lies beyond the old picture filled as
// padding fills bytes. Null when out of memory.
std::unique_ptr<uint16_t[]> reshapedWide(const uint16_t* from, int32_t width, int32_t height, int32_t newWidth,
                                         int32_t newHeight) {
    const size_t newRow = static_cast<size_t>(newWidth) * wideSamples;
    const size_t oldRow = static_cast<size_t>(width) * wideSamples;
    // A result with a zero side still asks for one sample, so that null is left to mean a failed
    // allocation.
    std::unique_ptr<uint16_t[]> to =
        allocateArray<uint16_t>(std::max<size_t>(1, newRow * static_cast<size_t>(newHeight)));
    if (!to) return to;
    // Serves both directions. Padding a width of 3 to 5 gives rows of 9 and 15 samples: 9 are
    // copied and 6 filled. Cropping makes newRow the smaller, so the fill below has nothing to do.
    const size_t kept = std::min(newRow, oldRow);
    for (int32_t row = 0; row < newHeight; ++row) {
        uint16_t* out = to.get() + static_cast<size_t>(row) * newRow;
        // Rows above the old picture have no source to copy from and are filled whole.
        const size_t copied = row < height ? kept : 0;
        if (copied > 0)
            std::copy(from + static_cast<size_t>(row) * oldRow, from + static_cast<size_t>(row) * oldRow + copied, out);
        std::fill(out + copied, out + newRow, wideMiddleSample);
    }
    return to;
}

// A record whose fields announce pixels it does not hold cannot be reshaped.
bool holdsItsPixels(const Image& image) {
    // A picture with a zero field has no bytes to hold, so a null buffer is valid there; the copy
    // loops below must then not touch it.
    return image.pixels || image.width == 0 || image.height == 0 || image.components == 0;
}

}  // namespace

// The width, height and components stay as they were, which leaves a record that holdsItsPixels
// turns away until pixels are set again.
void Image::releasePixels() {
    pixels.reset();
    wideColour.reset();
}

void Image::flipVertical() {
    if (!pixels) return;
    // Swapping the rows byte range by byte range needs no temporary row, so
    // the flip cannot fail for want of memory.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(components);
    // Stops at the middle: of 5 rows, 0 swaps with 4 and 1 with 3, while row 2 stays in place.
    for (int32_t i = 0; i < height / 2; ++i) {
        uint8_t* lower = pixels.get() + static_cast<size_t>(i) * rowBytes;
        uint8_t* upper = pixels.get() + static_cast<size_t>(height - 1 - i) * rowBytes;
        std::swap_ranges(lower, lower + rowBytes, upper);
    }
    if (!wideColour) return;
    const size_t rowSamples = static_cast<size_t>(width) * wideSamples;
    for (int32_t i = 0; i < height / 2; ++i) {
        uint16_t* lower = wideColour.get() + static_cast<size_t>(i) * rowSamples;
        uint16_t* upper = wideColour.get() + static_cast<size_t>(height - 1 - i) * rowSamples;
        std::swap_ranges(lower, lower + rowSamples, upper);
    }
}

int32_t imageBytes(const Image& image) { return checkedBufferSize(image.width, image.height, image.components); }

// A power of two has a single bit set, which subtracting 1 clears: 8 & 7 is 0, but 6 & 5 is 4. The
// first test is needed because 0 would pass the second.
bool isPowerOfTwo(int32_t value) { return value >= 1 && (value & (value - 1)) == 0; }

bool addAlpha(Image& image) {
    if (image.components != 3 || !holdsItsPixels(image)) return false;
    // The fourth channel makes the buffer a third larger, so a picture that fitted with three can
    // exceed the limit here.
    const int32_t newSize = checkedBufferSize(image.width, image.height, 4);
    if (newSize < 0) return false;
    std::unique_ptr<uint8_t[]> rgba = allocateArray<uint8_t>(static_cast<size_t>(newSize));
    if (!rgba) return false;

    const int64_t pixelCount = newSize / 4;
    const uint8_t* from = image.pixels.get();
    uint8_t* to = rgba.get();
    // Each pixel is written from its own index alone, so the ranges can run on separate threads
    // without locking. The wide samples need no change, as they stay three to a pixel whatever the
    // components.
    ThreadPool::current().parallelFor(pixelCount, pixelsPerThread, [&](int64_t first, int64_t end) {
        for (size_t i = static_cast<size_t>(first); i < static_cast<size_t>(end); ++i) {
            to[i * 4] = from[i * 3];
            to[i * 4 + 1] = from[i * 3 + 1];
            to[i * 4 + 2] = from[i * 3 + 2];
            to[i * 4 + 3] = 0;
        }
    });

    image.pixels = std::move(rgba);
    image.components = 4;
    return true;
}

bool padToSquare(Image& image) {
    // False here means that nothing had to change; a failed allocation gives the same result.
    if (image.width == image.height) return false;
    return padToSquareOfSide(image, std::max(image.width, image.height));
}

bool padToSquareOfSide(Image& image, int32_t side) {
    if ((side == image.width && side == image.height) || side < image.width || side < image.height ||
        !holdsItsPixels(image)) {
        return false;
    }
    const int32_t newSize = checkedBufferSize(side, side, image.components);
    if (newSize < 0) return false;
    std::unique_ptr<uint8_t[]> square = allocateArray<uint8_t>(static_cast<size_t>(newSize));
    if (!square) return false;
    // Allocated before any field changes, so that running out of memory here cannot leave the
    // bytes padded and the wide samples not.
    std::unique_ptr<uint16_t[]> wideSquare;
    if (image.wideColour) {
        wideSquare = reshapedWide(image.wideColour.get(), image.width, image.height, side, side);
        if (!wideSquare) return false;
    }

    const size_t pixelBytes = static_cast<size_t>(image.components);
    const size_t oldRowBytes = static_cast<size_t>(image.width) * pixelBytes;
    const size_t newRowBytes = static_cast<size_t>(side) * pixelBytes;
    // The missing columns form the right of the picture, the missing rows its top.
    for (int32_t row = 0; row < image.height; ++row) {
        uint8_t* to = square.get() + static_cast<size_t>(row) * newRowBytes;
        // With a width of 0 the source may be null, which memcpy must not be given even for zero
        // bytes.
        if (oldRowBytes > 0) std::memcpy(to, image.pixels.get() + static_cast<size_t>(row) * oldRowBytes, oldRowBytes);
        std::memset(to + oldRowBytes, 128, newRowBytes - oldRowBytes);
    }
    // For 3 x 2 pixels of 4 bytes padded to side 4, each kept row takes 12 old bytes and 4 of
    // padding. The two rows fill 32 of the 64 bytes, and the other 32 are the new rows on top.
    const size_t keptBytes = newRowBytes * static_cast<size_t>(image.height);
    std::memset(square.get() + keptBytes, 128, static_cast<size_t>(newSize) - keptBytes);
    image.width = side;
    image.height = side;

    image.pixels = std::move(square);
    if (wideSquare) image.wideColour = std::move(wideSquare);
    return true;
}

bool cropTo(Image& image, int32_t w, int32_t h) {
    if (w == image.width && h == image.height) return false;
    if (w < 0 || h < 0 || !holdsItsPixels(image)) return false;
    // Cropping never enlarges: a 100 x 50 picture asked for 80 x 60 becomes 80 x 50.
    w = std::min(w, image.width);
    h = std::min(h, image.height);
    const int32_t newSize = checkedBufferSize(w, h, image.components);
    if (newSize < 0) return false;
    std::unique_ptr<uint8_t[]> cropped = allocateArray<uint8_t>(static_cast<size_t>(newSize));
    if (!cropped) return false;
    std::unique_ptr<uint16_t[]> wideCropped;
    if (image.wideColour) {
        wideCropped = reshapedWide(image.wideColour.get(), image.width, image.height, w, h);
        if (!wideCropped) return false;
    }

    const size_t pixelBytes = static_cast<size_t>(image.components);
    const size_t oldRowBytes = static_cast<size_t>(image.width) * pixelBytes;
    const size_t newRowBytes = static_cast<size_t>(w) * pixelBytes;
    // Rows of no bytes are skipped, since the source may then be null.
    if (newRowBytes > 0) {
        for (int32_t row = 0; row < h; ++row) {
            std::memcpy(cropped.get() + static_cast<size_t>(row) * newRowBytes,
                        image.pixels.get() + static_cast<size_t>(row) * oldRowBytes, newRowBytes);
        }
    }

    image.pixels = std::move(cropped);
    if (wideCropped) image.wideColour = std::move(wideCropped);
    image.height = h;
    image.width = w;
    return true;
}
