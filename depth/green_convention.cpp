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

// The slopes of the map's rows, decoded as they are first asked for and kept
// in a ring of four, which holds every row the 3 x 3 means of two neighbouring
// rows take: memory for four rows whatever the map's size.
class SlopeRows {
public:
    SlopeRows(const uint8_t* pixels, int32_t width, int32_t height, int32_t components, const NormalDecoding& decoding)
        : pixels_(pixels),
          width_(width),
          height_(height),
          components_(components),
          decoding_(decoding),
          slopes_(allocateArray<float>(static_cast<std::size_t>(width) * 2 * ringSize)) {}

    bool held() const { return slopes_ != nullptr; }

    // The slopes along (gx) and across (gy) the rows of row y, rows beyond
    // the edges repeating the edge rows.
    void row(int32_t y, const float*& gx, const float*& gy) {
        y = std::min(std::max(y, 0), height_ - 1);
        float* slot = slopes_.get() + static_cast<std::size_t>(y % ringSize) * 2 * static_cast<std::size_t>(width_);
        if (rowIn_[y % ringSize] != y) {
            decode(y, slot, slot + width_);
            rowIn_[y % ringSize] = y;
        }
        gx = slot;
        gy = slot + width_;
    }

private:
    static constexpr int32_t ringSize = 4;

    void decode(int32_t y, float* gx, float* gy) const {
        const uint8_t* pixel = pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) *
                                             static_cast<std::size_t>(components_);
        const bool invertRed = (decoding_.invertflags & 1) != 0;
        for (int32_t x = 0; x < width_; ++x, pixel += components_) {
            // Green as stored: the judgement is of which way it points.
            const bool hole =
                (decoding_.alphaHoles && components_ == 4 && pixel[3] == 0) || (decoding_.blueHoles && pixel[2] <= 127);
            const DecodedNormal normal =
                hole ? DecodedNormal{0.0f, 0.0f, 1.0f, true}
                     : normalOf(decodeStoredByte(pixel[0], decoding_.zeroRed, invertRed),
                                decodeStoredByte(pixel[1], decoding_.zeroGreen, false), decodeNormalByte(pixel[2]));
            gx[x] = std::min(std::max(slopeAlongRow(normal), -slopeLimit), slopeLimit);
            gy[x] = std::min(std::max(slopeAcrossRows(normal), -slopeLimit), slopeLimit);
        }
    }

    const uint8_t* pixels_;
    int32_t width_, height_, components_;
    NormalDecoding decoding_;
    std::unique_ptr<float[]> slopes_;  // ringSize slots of a gx row and a gy row
    int32_t rowIn_[ringSize] = {-1, -1, -1, -1};
};

// The 3 x 3 means of gx and gy around each pixel of row y, edges repeated. They
// take out most of the pixel-to-pixel noise of 8-bit and compressed maps,
// which has curl in both readings alike.
void boxMeanRow(SlopeRows& rows, int32_t width, int32_t y, double* meanX, double* meanY) {
    const float* gx[3];
    const float* gy[3];
    for (int32_t k = 0; k < 3; ++k) rows.row(y + k - 1, gx[k], gy[k]);
    const auto column = [&](const float* const* field, int32_t x) {
        const int32_t at = std::min(std::max(x, 0), width - 1);
        return static_cast<double>(field[0][at]) + field[1][at] + field[2][at];
    };
    for (int32_t x = 0; x < width; ++x) {
        meanX[x] = (column(gx, x - 1) + column(gx, x) + column(gx, x + 1)) / 9.0;
        meanY[x] = (column(gy, x - 1) + column(gy, x) + column(gy, x + 1)) / 9.0;
    }
}

}  // namespace

GreenConventionHint judgeGreenConvention(const uint8_t* pixels, int32_t width, int32_t height, int32_t components,
                                         const NormalDecoding& decoding) {
    GreenConventionHint hint;
    hint.doubt = GreenDoubt::noRelief;
    if (!pixels || (components != 3 && components != 4) || width < 2 || height < 2) return hint;

    SlopeRows rows(pixels, width, height, components, decoding);
    std::unique_ptr<double[]> smoothed = allocateArray<double>(static_cast<std::size_t>(width) * 4);
    if (!rows.held() || !smoothed) {
        hint.doubt = GreenDoubt::outOfMemory;
        return hint;
    }

    // Per cell of four pixels: a, the change of gy along the row, and b, the
    // change of gx across the rows, each the mean of the cell's two edges.
    // Green read as up has the curl a - b, read as down -a - b, so
    // E_down - E_up = 4 sum(ab) and E_up + E_down = 2 sum(a^2 + b^2).
    double* lowerX = smoothed.get();
    double* upperX = lowerX + width;
    double* lowerY = upperX + width;
    double* upperY = lowerY + width;
    boxMeanRow(rows, width, 0, lowerX, lowerY);
    double products = 0.0;
    double squaredProducts = 0.0;
    double energy = 0.0;
    for (int32_t y = 0; y + 1 < height; ++y) {
        boxMeanRow(rows, width, y + 1, upperX, upperY);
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
