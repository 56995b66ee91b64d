// -exact 1: the depth of known surfaces that do not repeat is the
// least-squares surface of their slopes to the 16-bit level, at the borders
// as inside; one pixel and single rows and columns integrate exactly; flat
// pixels, the inversions and -detilt act as in the default mode; the bytes do
// not depend on the threads, and are pinned to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "depth/depth_bytes.h"
#include "depth/exact_depth.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"
#include "tests/least_squares_reference.h"
#include "tests/made_surfaces.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// The default -invertflags: green read as pointing down, higher surface brighter.
constexpr int32_t greenDownFlags = 6;

// A map of 16-bit samples and the bytes beside them, as a 16-bit PNG gives them.
struct WideMap {
    int32_t width, height;
    std::vector<uint16_t> samples;  // three a pixel
    Bytes pixels;                   // four a pixel: the samples' high bytes, alpha 0
};

// The slopes given (along the rows, and across them toward later rows) as
// 16-bit normals, green pointing down.
WideMap wideMapOf(int32_t w, int32_t h, const std::function<void(double x, double y, double& gx, double& gy)>& slope) {
    WideMap map{w, h, {}, {}};
    const auto sample = [](double v) { return static_cast<uint16_t>(std::lround((v + 1.0) * 32767.5)); };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double gx = 0, gy = 0;
            slope(x, y, gx, gy);
            const double length = std::sqrt(gx * gx + gy * gy + 1.0);
            const uint16_t rgb[3] = {sample(-gx / length), static_cast<uint16_t>(65535 - sample(-gy / length)),
                                     sample(1.0 / length)};
            for (uint16_t v : rgb) {
                map.samples.push_back(v);
                map.pixels.push_back(static_cast<uint8_t>(v >> 8));
            }
            map.pixels.push_back(0);
        }
    return map;
}

// The central slopes of a height function.
std::function<void(double, double, double&, double&)> slopesOf(const Height& height) {
    return [height](double x, double y, double& gx, double& gy) {
        gx = (height(x + 1, y) - height(x - 1, y)) / 2;
        gy = (height(x, y + 1) - height(x, y - 1)) / 2;
    };
}

// Pixels whose depth is more than `band` pixels from every border, and the others.
struct Deviation {
    double interior, border;
};

}  // namespace

TEST(ExactDepth, KnownSurfacesAreTheLeastSquaresSurfaceToTheSixteenBitLevel) {
    const int32_t side = 256;
    const Height dome = [](double x, double y) {
        const double r2 = ((x - 128) * (x - 128) + (y - 120) * (y - 120)) / (100.0 * 100.0);
        return r2 < 1 ? 40 * (1 - r2) * (1 - r2) : 0.0;
    };
    // Bumps whose middles lie near or beyond the borders, cut by them.
    const Height cut = [](double x, double y) {
        const auto bump = [&](double cx, double cy, double radius, double top) {
            return top * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (radius * radius));
        };
        return bump(-10, 80, 40, 25) + bump(200, 262, 30, -15) + bump(250, 20, 50, 30) + bump(120, 130, 20, 8);
    };
    const auto swirled = [&](double x, double y, double& gx, double& gy) {
        slopesOf(cut)(x, y, gx, gy);
        // A rotational part that no surface has: the least squares leave it out.
        gx += -0.15 * std::sin((y - 100) / 30);
        gy += 0.15 * std::sin((x - 60) / 40);
    };
    const struct {
        const char* what;
        WideMap map;
    } cases[] = {{"dome", wideMapOf(side, side, slopesOf(dome))},
                 {"bumps cut by the borders", wideMapOf(side, side, slopesOf(cut))},
                 {"bumps with a swirl", wideMapOf(side, side, swirled)},
                 {"bumps, 300 x 170", wideMapOf(300, 170, slopesOf(cut))}};
    for (const auto& c : cases) {
        const int32_t w = c.map.width, h = c.map.height;
        const size_t count = static_cast<size_t>(w) * h;
        // The least-squares surface of the slopes as the conversion decodes them.
        std::vector<float> gx(count), gy(count);
        Bytes flat(count);
        decodeSlopeRun(c.map.pixels.data(), 0, count, greenDownFlags, flat.data(), gx.data(), gy.data(),
                       c.map.samples.data());
        const std::vector<double> u = conjugateGradient(fluxOf(gx, gy, w, h), w, h);
        double low = 1e300, high = -1e300;
        for (size_t p = 0; p < count; ++p) {
            if (flat[p]) continue;
            low = std::min(low, u[p]);
            high = std::max(high, u[p]);
        }

        Bytes pixels = c.map.pixels;
        std::vector<uint16_t> wideDepth(count);
        DepthPrecision precision;
        precision.wideColour = c.map.samples.data();
        precision.wideDepth = wideDepth.data();
        ASSERT_TRUE(normalsToExactDepth(pixels.data(), w, h, 4, greenDownFlags, false, &precision)) << c.what;

        // Levels away from the surface's own 16-bit depth, before truncation.
        double sums[2] = {0, 0};
        int64_t counts[2] = {0, 0};
        for (int32_t i = 0; i < h; ++i)
            for (int32_t j = 0; j < w; ++j) {
                const size_t p = static_cast<size_t>(i) * w + j;
                const double level = wideDepthTop - (u[p] - low) * wideDepthTop / (high - low);
                const double off = wideDepth[p] - level;
                const bool border = std::min({i, j, h - 1 - i, w - 1 - j}) < 16;
                sums[border] += off * off;
                ++counts[border];
            }
        const Deviation rms{std::sqrt(sums[0] / counts[0]), std::sqrt(sums[1] / counts[1])};
        EXPECT_LE(rms.interior, 1.0) << c.what;
        EXPECT_LE(rms.border, 1.0) << c.what;
        EXPECT_LE(rms.border, 1.1 * rms.interior) << c.what;
        EXPECT_NEAR(precision.heightRange, high - low, 1e-4 * (high - low)) << c.what;
    }
}

TEST(ExactDepth, OnePixelAndSingleRowsAndColumnsIntegrateTheirSlopes) {
    // One pixel has no slope to show: the middle byte.
    Bytes one = {170, 90, 220, 0};
    ASSERT_TRUE(normalsToExactDepth(one.data(), 1, 1, 4, greenDownFlags));
    EXPECT_EQ(one[3], 128);

    // Along a line each step is the mean of its two pixels' slopes, exactly.
    std::mt19937 random(4);
    for (const bool column : {false, true}) {
        for (const int32_t n : {2, 3, 37, 256, 1000}) {
            Bytes pixels;
            for (int32_t k = 0; k < n; ++k) {
                const uint8_t tilt = static_cast<uint8_t>(128 + 40 * std::sin(k / 7.0) + random() % 9);
                pixels.insert(pixels.end(), {column ? uint8_t{140} : tilt, column ? tilt : uint8_t{110}, 215, 0});
            }
            Bytes flat(static_cast<size_t>(n));
            std::vector<float> gx(static_cast<size_t>(n)), gy(gx.size());
            decodeSlopeRun(pixels.data(), 0, static_cast<size_t>(n), greenDownFlags, flat.data(), gx.data(), gy.data());
            const std::vector<float>& g = column ? gy : gx;
            std::vector<double> u(static_cast<size_t>(n), 0.0);
            for (int32_t k = 1; k < n; ++k) u[k] = u[k - 1] - 0.5 * (g[k - 1] + static_cast<double>(g[k]));
            const double low = *std::min_element(u.begin(), u.end()), high = *std::max_element(u.begin(), u.end());
            ASSERT_TRUE(normalsToExactDepth(pixels.data(), column ? 1 : n, column ? n : 1, 4, greenDownFlags));
            for (int32_t k = 0; k < n; ++k) {
                const double expected = 255 - (u[k] - low) * 255 / (high - low);
                EXPECT_NEAR(pixels[static_cast<size_t>(k) * 4 + 3], expected, 1.0)
                    << (column ? "1 x " : "") << n << (column ? "" : " x 1") << ", pixel " << k;
            }
        }
    }
}

TEST(ExactDepth, FlatPixelsInversionsAndDetiltAsInTheDefaultMode) {
    const int32_t w = 90, h = 70;
    const Height bump = [](double x, double y) {
        return 12 * std::exp(-((x - 44.5) * (x - 44.5) + (y - 34.5) * (y - 34.5)) / 300.0);
    };
    Bytes map = wideMapOf(w, h, slopesOf(bump)).pixels;
    const auto depthOf = [&](Bytes pixels, int32_t flags, bool detilt = false) {
        EXPECT_TRUE(normalsToExactDepth(pixels.data(), w, h, 4, flags, detilt));
        return pixels;
    };
    // A near-grey pixel is flat: its colour becomes 128, 128, 128.
    const size_t grey = (10 * w + 20) * 4;
    map[grey] = 120;
    map[grey + 1] = 130;
    map[grey + 2] = 135;
    const Bytes plain = depthOf(map, greenDownFlags);
    EXPECT_EQ(Bytes(plain.begin() + grey, plain.begin() + grey + 3), (Bytes{128, 128, 128}));
    // Bit 4 alone turns every byte b into 255 - b.
    const Bytes inverted = depthOf(map, greenDownFlags & ~4);
    for (size_t p = 3; p < plain.size(); p += 4) ASSERT_EQ(inverted[p], 255 - plain[p]);
    // Bit 1 reads a map flipped left to right as the map itself: the same
    // depth, flipped.
    Bytes mirrored(map.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                mirrored[(static_cast<size_t>(y) * w + w - 1 - x) * 4 + c] =
                    map[(static_cast<size_t>(y) * w + x) * 4 + c];
    const Bytes flipped = depthOf(mirrored, greenDownFlags ^ 1);
    int64_t differ = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (std::abs(flipped[(static_cast<size_t>(y) * w + w - 1 - x) * 4 + 3] -
                         plain[(static_cast<size_t>(y) * w + x) * 4 + 3]) > 1)
                ++differ;
    EXPECT_EQ(differ, 0);

    // -detilt takes a tilt added to the slopes back out: the bump comes back.
    const Bytes tilted = wideMapOf(w, h, [&](double x, double y, double& gx, double& gy) {
                             slopesOf(bump)(x, y, gx, gy);
                             gx += 0.2;
                             gy -= 0.1;
                         }).pixels;
    const Bytes level = depthOf(wideMapOf(w, h, slopesOf(bump)).pixels, greenDownFlags);
    const Bytes detilted = depthOf(tilted, greenDownFlags, true);
    const Bytes kept = depthOf(tilted, greenDownFlags);
    double detiltedOff = 0, keptOff = 0;
    for (size_t p = 3; p < level.size(); p += 4) {
        detiltedOff = std::max(detiltedOff, std::fabs(detilted[p] - static_cast<double>(level[p])));
        keptOff = std::max(keptOff, std::fabs(kept[p] - static_cast<double>(level[p])));
    }
    EXPECT_LE(detiltedOff, 3.0);
    EXPECT_GE(keptOff, 50.0);
}

TEST(ExactDepth, SameBytesOnEveryThreadCount) {
    const ProcessStateGuard guard;
    const Bytes map = tiltedNoisyMap(RepeatingSurface{1000, 600}, 0.03, -0.02, 1);
    const auto depthOf = [&] {
        Bytes pixels = map;
        EXPECT_TRUE(normalsToExactDepth(pixels.data(), 1000, 600, 4, greenDownFlags));
        return pixels;
    };
    // The reference on the calling thread alone.
    ThreadPool::shared().setThreadCount(1);
    const Bytes reference = depthOf();
    for (int32_t threads : {1, 2, 3, usableProcessorCount()}) {
        ThreadPool::shared().setThreadCount(threads);
        EXPECT_TRUE(depthOf() == reference) << threads << " threads";
    }
}

// The bytes, the 16-bit depth and the height range of a few maps, pinned to
// the bit, so that a change in the transforms or in how the slopes are read
// shows, and so that the Windows build is held to the same bits: one pixel,
// single rows and columns, odd sizes and primes above the direct radices,
// flat pixels, both inversions, -detilt and 16-bit samples.
TEST(ExactDepth, ResultsAreFixedToTheBit) {
    struct Case {
        int32_t width, height, invertflags;
        bool wide, detilt;
        uint32_t hash;
    };
    const Case cases[] = {
        {1, 1, 6, false, false, 0x2fa7d8d4u},     {1, 7, 6, false, false, 0xc92924c5u},
        {7, 1, 1, false, true, 0x356fd20bu},      {2, 2, 6, true, false, 0x896eeb0eu},
        {37, 5, 6, false, true, 0xfcc00e0du},     {64, 64, 3, true, false, 0x003c8abfu},
        {300, 203, 6, false, false, 0x6e8806aau}, {257, 130, 0, true, true, 0x1649f27du},
        {211, 97, 6, true, false, 0x59c9ac4du},
    };
    std::mt19937 random(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", invertflags " << c.invertflags
                                        << (c.wide ? ", 16-bit" : "") << (c.detilt ? ", detilt" : ""));
        const size_t count = static_cast<size_t>(c.width) * c.height;
        Bytes pixels(count * 4);
        std::vector<uint16_t> wide(count * 3);
        std::vector<uint16_t> wideDepth(count);
        for (size_t p = 0; p < count; ++p) {
            const bool grey = random() % 11 == 0;
            for (int k = 0; k < 3; ++k) {
                wide[p * 3 + k] = grey ? 32768 : static_cast<uint16_t>(k == 2 ? 50000 + random() % 15000 : random());
                pixels[p * 4 + k] = static_cast<uint8_t>(wide[p * 3 + k] >> 8);
            }
        }
        DepthPrecision precision;
        precision.wideColour = c.wide ? wide.data() : nullptr;
        precision.wideDepth = wideDepth.data();
        ASSERT_TRUE(normalsToExactDepth(pixels.data(), c.width, c.height, 4, c.invertflags, c.detilt, &precision));
        uint32_t hash = 2166136261u;
        const auto add = [&](const void* data, size_t size) {
            for (size_t k = 0; k < size; ++k) hash = (hash ^ static_cast<const uint8_t*>(data)[k]) * 16777619u;
        };
        add(pixels.data(), pixels.size());
        add(wideDepth.data(), wideDepth.size() * sizeof(uint16_t));
        add(&precision.heightRange, sizeof precision.heightRange);
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}
