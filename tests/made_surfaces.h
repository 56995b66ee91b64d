#pragma once

// Normal maps of surfaces given by a formula, for the tests of the depth and
// of the green-convention hint.

#include <cmath>
#include <cstdint>
#include <functional>

#include "tests/test_support.h"

namespace testing_support {

using Height = std::function<double(double x, double y)>;

// A normal map of the surface, rows bottom first, R, G, B; with greenDown the
// green byte points toward the bottom row.
inline Bytes encodeSurface(int side, const Height& height, bool greenDown) {
    Bytes pixels;
    const auto byte = [](double v) { return static_cast<uint8_t>(std::lround((v + 1.0) * 127.5)); };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double gx = (height(x + 1, y) - height(x - 1, y)) / 2.0;
            const double gy = (height(x, y + 1) - height(x, y - 1)) / 2.0;
            const double length = std::sqrt(gx * gx + gy * gy + 1.0);
            const uint8_t green = byte(-gy / length);
            pixels.push_back(byte(-gx / length));
            pixels.push_back(greenDown ? static_cast<uint8_t>(255 - green) : green);
            pixels.push_back(byte(1.0 / length));
        }
    }
    return pixels;
}

inline double bumps(double x, double y) {
    const auto bump = [&](double cx, double cy, double radius, double top) {
        return top * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (radius * radius));
    };
    return bump(40, 70, 18, 12) + bump(90, 30, 10, -6) + bump(100, 100, 25, 9);
}

}  // namespace testing_support
