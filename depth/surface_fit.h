#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "depth/normal_decoding.h"
#include "depth/solver_schedule.h"
#include "support/allocation.h"

// How well a solved surface fits the normals it was solved from: a map whose
// slopes come from a surface fits closely, a painted or damaged one does not.
struct SurfaceFit {
    bool measured = false;
    // The mean angle, in degrees, between each input normal and the normal of
    // the surface, (-dh/dx, -dh/dy, 1) normalised, by forward differences.
    double meanAngleDegrees = 0.0;
    // The share of the slope field that the surface leaves unexplained,
    // sum |g - grad h|^2 / sum |g|^2 (0 where every slope is 0).
    double unexplainedShare = 0.0;
};

// The fit of the surface heightAt(row, column), in pixels of height, to the
// normals of the map's width x height four-byte pixels decoded as the solver
// decoded them, over the pixels that flat marks as normals (PixelKind) and
// that have a pixel after them along and across the rows. Sums are kept per
// row and added in row order, so the figures do not depend on the thread
// count. Leaves `measured` false when memory runs out.
template <class HeightAt>
SurfaceFit measureSurfaceFit(const uint8_t* pixels, const uint16_t* wideColour, int32_t width, int32_t height,
                             const NormalDecoding& decoding, const uint8_t* flat, const HeightAt& heightAt) {
    SurfaceFit fit;
    if (width < 2 || height < 2) {
        fit.measured = true;
        return fit;
    }
    // Per row: the angle sum, the pixel count, the unexplained and the whole slope energy.
    constexpr std::size_t sumsPerRow = 4;
    std::unique_ptr<double[]> sums = allocateArray<double>(static_cast<std::size_t>(height) * sumsPerRow);
    if (!sums) return fit;
    const std::size_t rowPixels = static_cast<std::size_t>(width);
    const double degreesPerRadian = 180.0 / 3.14159265358979323846;
    forEachRange(height - 1, 16, [&](int64_t firstRow, int64_t endRow) {
        for (int64_t i = firstRow; i < endRow; ++i) {
            double angles = 0.0, pixelsMeasured = 0.0, unexplained = 0.0, energy = 0.0;
            for (std::size_t j = 0; j + 1 < rowPixels; ++j) {
                const std::size_t p = static_cast<std::size_t>(i) * rowPixels + j;
                if (flat[p] != pixelNormal) continue;
                PixelKind kind;
                const DecodedNormal n = decodeMapPixel(decoding, pixels, wideColour, p, kind);
                const double here = heightAt(i, j);
                const double dx = static_cast<double>(heightAt(i, j + 1)) - here;
                const double dy = static_cast<double>(heightAt(i + 1, j)) - here;
                const double length = std::sqrt(dx * dx + dy * dy + 1.0);
                const double cosine = (-dx * n.x - dy * n.y + static_cast<double>(n.z)) / length;
                angles += std::acos(std::fmax(-1.0, std::fmin(1.0, cosine)));
                pixelsMeasured += 1.0;
                const double gx = slopeAlongRow(n);
                const double gy = slopeAcrossRows(n);
                unexplained += (gx - dx) * (gx - dx) + (gy - dy) * (gy - dy);
                energy += gx * gx + gy * gy;
            }
            double* row = sums.get() + static_cast<std::size_t>(i) * sumsPerRow;
            row[0] = angles;
            row[1] = pixelsMeasured;
            row[2] = unexplained;
            row[3] = energy;
        }
    });
    double angles = 0.0, pixelsMeasured = 0.0, unexplained = 0.0, energy = 0.0;
    for (int64_t i = 0; i + 1 < height; ++i) {
        const double* row = sums.get() + static_cast<std::size_t>(i) * sumsPerRow;
        angles += row[0];
        pixelsMeasured += row[1];
        unexplained += row[2];
        energy += row[3];
    }
    fit.measured = true;
    fit.meanAngleDegrees = pixelsMeasured > 0.0 ? angles / pixelsMeasured * degreesPerRadian : 0.0;
    fit.unexplainedShare = energy > 0.0 ? unexplained / energy : 0.0;
    return fit;
}
