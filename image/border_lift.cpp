#include "image/border_lift.h"

#include <cstddef>

namespace {

// Ease-out ramp: v reaches 255 at k = band and falls off quickly inward.
int32_t rampValue(int32_t k, int32_t band) {
    const int32_t f = 255 * k / band;
    return 255 - (255 - f) * (255 - f) / 255;
}

void raise(uint8_t& depth, int32_t value) {
    if (depth < value) depth = static_cast<uint8_t>(value);
}

}  // namespace

void liftImageBorder(Image& image, int32_t channel, int32_t& liftborder) {
    int32_t band = liftborder;
    if (band < 1) return;
    if (channel < 0 || image.components <= channel || !image.pixels) return;

    // The band can be at most half of either side; the lowered width holds for
    // the rest of the run.
    if (band > image.width / 2) {
        band = image.width / 2;
        liftborder = band;
    }
    if (band > image.height / 2) {
        band = image.height / 2;
        liftborder = band;
    }

    const size_t pixelBytes = static_cast<size_t>(image.components);
    const size_t rowBytes = static_cast<size_t>(image.width) * pixelBytes;
    uint8_t* depth = image.pixels.get() + channel;
    auto at = [&](int32_t x, int32_t y) -> uint8_t& {
        return depth[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * pixelBytes];
    };

    for (int32_t k = 1; k <= band; ++k) {
        const int32_t value = rampValue(k, band);
        const int32_t bottom = band - k;
        const int32_t top = image.height - band + k - 1;
        for (int32_t x = 0; x < image.width; ++x) {
            raise(at(x, bottom), value);
            raise(at(x, top), value);
        }
    }
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t k = 1; k <= band; ++k) {
            const int32_t value = rampValue(k, band);
            raise(at(band - k, y), value);
            raise(at(image.width - band + k - 1, y), value);
        }
    }
}
