#pragma once

// Normal maps of surfaces given by a formula, for the tests of the depth and
// of the green-convention hint.

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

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

// One period of a surface that repeats every width x height pixels: whole
// periods of sinusoids and bumps wrapped around the edges.
struct RepeatingSurface {
    int width, height;
    double operator()(double x, double y) const {
        const double twoPi = 6.283185307179586;
        const double u = x / width, v = y / height;
        const auto wrapped = [](double d, double period) { return d - period * std::round(d / period); };
        const auto bump = [&](double cx, double cy, double radius, double top) {
            const double dx = wrapped(x - cx * width, width), dy = wrapped(y - cy * height, height);
            return top * std::exp(-(dx * dx + dy * dy) / (radius * radius));
        };
        return 6 * std::sin(twoPi * 2 * u) * std::cos(twoPi * v) + 4 * std::cos(twoPi * (3 * u + 2 * v)) +
               bump(0.1, 0.9, 0.08 * width, 9) + bump(0.6, 0.35, 0.05 * height, -7) + bump(0.95, 0.05, 0.06 * width, 5);
    }
};

// An RGBA normal map of the surface whose slopes carry a net tilt and noise
// per pixel, as real maps do; green points down.
inline Bytes tiltedNoisyMap(const RepeatingSurface& surface, double tiltX, double tiltY, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    const auto byte = [](double v) { return static_cast<uint8_t>(std::lround((v + 1.0) * 127.5)); };
    Bytes pixels;
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            const double gx = (surface(x + 1, y) - surface(x - 1, y)) / 2 + tiltX + noise(random);
            const double gy = (surface(x, y + 1) - surface(x, y - 1)) / 2 + tiltY + noise(random);
            const double length = std::sqrt(gx * gx + gy * gy + 1.0);
            pixels.insert(pixels.end(),
                          {byte(-gx / length), static_cast<uint8_t>(255 - byte(-gy / length)), byte(1.0 / length), 0});
        }
    }
    return pixels;
}

}  // namespace testing_support
