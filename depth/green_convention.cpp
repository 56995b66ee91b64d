#include "depth/green_convention.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "depth/normal_decoding.h"
#include "support/allocation.h"

namespace {

// A normal almost in the image plane gives a slope without bound; a few such
// pixels would outweigh the rest of the map.
constexpr float slopeLimit = 16.0f;

// Below these the readings are taken as alike: the relative difference of
// their curl energies, and how many standard errors the difference lies from
// zero. Uncorrelated noise stays far below both; the real maps measured lie
// well above (see the README).
constexpr double leastConfidence = 0.1;
constexpr double leastSignificance = 10.0;

// The 3 x 3 mean of field around each pixel of row y, edges repeated. It
// takes out most of the pixel-to-pixel noise of 8-bit and compressed maps,
// which has curl in both readings alike.
void boxMeanRow(const float* field, int32_t width, int32_t height, int32_t y, double* out) {
    const float* rows[3];
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t row = std::min(std::max(y + k - 1, 0), height - 1);
        rows[k] = field + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    }
    const auto column = [&](int32_t x) {
        const int32_t at = std::min(std::max(x, 0), width - 1);
        return static_cast<double>(rows[0][at]) + rows[1][at] + rows[2][at];
    };
    for (int32_t x = 0; x < width; ++x) out[x] = (column(x - 1) + column(x) + column(x + 1)) / 9.0;
}

}  // namespace

GreenConventionHint judgeGreenConvention(const uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                                         bool invertRed) {
    GreenConventionHint hint;
    hint.doubt = GreenDoubt::noRelief;
    if (!pixels || (components != 3 && components != 4) || width < 2 || height < 2) return hint;

    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::unique_ptr<float[]> gx = allocateArray<float>(count);
    std::unique_ptr<float[]> gy = allocateArray<float>(count);
    std::unique_ptr<double[]> smoothed = allocateArray<double>(static_cast<std::size_t>(width) * 4);
    if (!gx || !gy || !smoothed) {
        hint.doubt = GreenDoubt::outOfMemory;
        return hint;
    }
    for (std::size_t p = 0; p < count; ++p) {
        const uint8_t* pixel = pixels + p * static_cast<std::size_t>(components);
        const DecodedNormal normal = decodeNormal(invertRed ? 255 - pixel[0] : pixel[0], pixel[1], pixel[2]);
        gx[p] = std::min(std::max(slopeAlongRow(normal), -slopeLimit), slopeLimit);
        gy[p] = std::min(std::max(slopeAcrossRows(normal), -slopeLimit), slopeLimit);
    }

    // Per cell of four pixels: a, the change of gy along the row, and b, the
    // change of gx across the rows, each the mean of the cell's two edges.
    // Green read as up has the curl a - b, read as down -a - b, so
    // E_down - E_up = 4 sum(ab) and E_up + E_down = 2 sum(a^2 + b^2).
    double* lowerX = smoothed.get();
    double* upperX = lowerX + width;
    double* lowerY = upperX + width;
    double* upperY = lowerY + width;
    boxMeanRow(gx.get(), width, height, 0, lowerX);
    boxMeanRow(gy.get(), width, height, 0, lowerY);
    double products = 0.0;
    double squaredProducts = 0.0;
    double energy = 0.0;
    for (int32_t y = 0; y + 1 < height; ++y) {
        boxMeanRow(gx.get(), width, height, y + 1, upperX);
        boxMeanRow(gy.get(), width, height, y + 1, upperY);
        for (int32_t x = 0; x + 1 < width; ++x) {
            const double a = ((lowerY[x + 1] - lowerY[x]) + (upperY[x + 1] - upperY[x])) / 2.0;
            const double b = ((upperX[x] - lowerX[x]) + (upperX[x + 1] - lowerX[x + 1])) / 2.0;
            products += a * b;
            squaredProducts += (a * b) * (a * b);
            energy += a * a + b * b;
        }
        std::swap(lowerX, upperX);
        std::swap(lowerY, upperY);
    }

    // Without a cell whose slopes change both ways, both readings are free of curl.
    if (!(squaredProducts > 0.0) || !(energy > 0.0)) return hint;
    const double balance = 2.0 * products / energy;  // (E_down - E_up) / (E_up + E_down)
    const double significance = products / std::sqrt(squaredProducts);
    hint.confidence = std::fabs(balance);
    if (hint.confidence < leastConfidence || std::fabs(significance) < leastSignificance) {
        hint.doubt = GreenDoubt::noClearReading;
        return hint;
    }
    hint.doubt = GreenDoubt::none;
    hint.direction = balance > 0.0 ? GreenDirection::up : GreenDirection::down;
    return hint;
}
