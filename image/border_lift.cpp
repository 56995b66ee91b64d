#include "image/border_lift.h"

#include <cstddef>

namespace {

// Ease-out ramp: v reaches 255 at k = band and falls off quickly inward.
int32_t rampValue(int32_t k, int32_t band) {
    const int32_t f = 255 * k / band;
    return 255 - (255 - f) * (255 - f) / 255;
}

// The same ramp at 16 bits, from the same position f scaled by 257.
int32_t wideRampValue(int32_t k, int32_t band) {
    const int64_t f = int64_t{257} * (255 * k / band);
    return static_cast<int32_t>(65535 - (65535 - f) * (65535 - f) / 65535);
}

template <class Value, class Raised>
void raiseTo(Value& depth, Raised value) {
    if (depth < value) depth = static_cast<Value>(value);
}

// Raises the values at(x, y) of a width x height picture to ramp(k, band)
// in the band along its four edges.
template <class At, class Ramp>
void liftBand(int32_t width, int32_t height, int32_t band, const At& at, const Ramp& ramp) {
    for (int32_t k = 1; k <= band; ++k) {
        const auto value = ramp(k, band);
        const int32_t bottom = band - k;
        const int32_t top = height - band + k - 1;
        for (int32_t x = 0; x < width; ++x) {
            raiseTo(at(x, bottom), value);
            raiseTo(at(x, top), value);
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t k = 1; k <= band; ++k) {
            const auto value = ramp(k, band);
            raiseTo(at(band - k, y), value);
            raiseTo(at(width - band + k - 1, y), value);
        }
    }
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
    const auto at = [&](int32_t x, int32_t y) -> uint8_t& {
        return depth[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * pixelBytes];
    };
    liftBand(image.width, image.height, band, at, rampValue);
}

void liftHeightBorder(HeightField& field, int32_t liftborder) {
    if (liftborder < 1 || !field.values) return;
    int32_t band = liftborder;
    if (band > field.width / 2) band = field.width / 2;
    if (band > field.height / 2) band = field.height / 2;
    const size_t rowValues = static_cast<size_t>(field.width);
    const auto at = [&](int32_t x, int32_t y) -> uint16_t& {
        return field.values[static_cast<size_t>(y) * rowValues + static_cast<size_t>(x)];
    };
    liftBand(field.width, field.height, band, at, wideRampValue);
    if (!field.heights) return;
    // The heights before quantisation take the same ramp, as heights.
    const auto height = [&](int32_t x, int32_t y) -> float& {
        return field.heights[static_cast<size_t>(y) * rowValues + static_cast<size_t>(x)];
    };
    const double range = field.range;
    liftBand(field.width, field.height, band, height, [range](int32_t k, int32_t b) {
        return static_cast<float>(wideRampValue(k, b) * range / 65535.0);
    });
}
