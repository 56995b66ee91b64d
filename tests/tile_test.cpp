// -tile 1: a map taken as one period of a repeating surface comes out as that
// surface, with seams like the interior and the same depth when laid out
// 2 x 2; any size converts; the bytes do not depend on the threads; without
// the option nothing changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/settings.h"
#include "depth/normals_to_depth.h"
#include "depth/repeat_detection.h"
#include "depth/solver_schedule.h"
#include "depth/tiled_depth.h"
#include "image/image.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"
#include "tests/made_surfaces.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// The default -invertflags: green read as pointing down, higher surface brighter.
constexpr int32_t greenDownFlags = 6;

// The map laid out columns x rows times.
Bytes laidOut(const Bytes& pixels, int width, int height, int columns, int rows) {
    Bytes out;
    for (int y = 0; y < height * rows; ++y)
        for (int x = 0; x < width * columns; ++x) {
            const size_t from = (static_cast<size_t>(y % height) * width + x % width) * 4;
            out.insert(out.end(), pixels.begin() + from, pixels.begin() + from + 4);
        }
    return out;
}

std::vector<double> depthBytes(const Bytes& pixels) {
    std::vector<double> depth;
    for (size_t p = 3; p < pixels.size(); p += 4) depth.push_back(pixels[p]);
    return depth;
}

Bytes tiledDepthOf(Bytes pixels, int width, int height, int32_t invertflags = greenDownFlags) {
    EXPECT_TRUE(normalsToTiledDepth(pixels.data(), width, height, 4, invertflags));
    return pixels;
}

// Mean step between neighbours across the seams, and inside, along one axis.
struct Steps {
    double seam, inside;
};
Steps stepsAlong(const std::vector<double>& d, int width, int height, bool acrossRows) {
    double seam = 0, inside = 0;
    const int lines = acrossRows ? width : height, length = acrossRows ? height : width;
    const auto at = [&](int line, int k) { return acrossRows ? d[k * width + line] : d[line * width + k]; };
    for (int line = 0; line < lines; ++line) {
        seam += std::fabs(at(line, 0) - at(line, length - 1));
        for (int k = 0; k + 1 < length; ++k) inside += std::fabs(at(line, k + 1) - at(line, k));
    }
    return {seam / lines, inside / (static_cast<double>(lines) * (length - 1))};
}

}  // namespace

TEST(Tile, RepeatingSurfacesWithTiltAndNoiseComeBackSeamless) {
    for (const RepeatingSurface surface :
         {RepeatingSurface{256, 256}, RepeatingSurface{512, 256}, RepeatingSurface{1000, 600}}) {
        const int w = surface.width, h = surface.height;
        const std::string shape = std::to_string(w) + " x " + std::to_string(h);
        const Bytes map = tiltedNoisyMap(surface, 0.03, -0.02, static_cast<uint32_t>(w + h));
        const std::vector<double> depth = depthBytes(tiledDepthOf(map, w, h));
        std::vector<double> truth;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) truth.push_back(surface(x, y));
        EXPECT_GE(correlation(depth, truth), 0.9999) << shape;

        for (bool acrossRows : {false, true}) {
            const Steps steps = stepsAlong(depth, w, h, acrossRows);
            EXPECT_LE(steps.seam, 1.25 * steps.inside + 0.5) << shape << (acrossRows ? " rows" : " columns");
        }

        // Laid out 2 x 2 and converted as one image: each quadrant is the map's
        // own depth.
        const std::vector<double> layout = depthBytes(tiledDepthOf(laidOut(map, w, h, 2, 2), 2 * w, 2 * h));
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            int64_t close = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t at = static_cast<size_t>(y + quadrant / 2 * h) * 2 * w + x + quadrant % 2 * w;
                    if (std::fabs(layout[at] - depth[static_cast<size_t>(y) * w + x]) <= 1) ++close;
                }
            EXPECT_GE(static_cast<double>(close) / (w * h), 0.999) << shape << " quadrant " << quadrant;
        }
    }
}

TEST(Tile, SmallConstantAndNonRepeatingMapsConvert) {
    const auto convertsInRange = [](Bytes pixels, int w, int h, const char* what) {
        EXPECT_TRUE(normalsToTiledDepth(pixels.data(), w, h, 4, greenDownFlags)) << what;
        return pixels;
    };
    // Sides 1 and 2: one pixel, lines, 2 x 2.
    const struct { int w, h; } small[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 9}, {9, 1}, {2, 3}, {3, 2}};
    for (const auto& s : small) {
        const Bytes pixels = tiltedNoisyMap(RepeatingSurface{s.w, s.h}, 0.0, 0.0, 3);
        const Bytes out = convertsInRange(pixels, s.w, s.h, "small");
        for (size_t p = 0; p < pixels.size(); p += 4) EXPECT_EQ(out[p + 2], pixels[p + 2]) << s.w << " x " << s.h;
    }
    // A constant map, tilted or flat, has nothing but its mean slope: every
    // pixel the middle byte (the default output inversion gives 128).
    for (const Bytes& pixel : {Bytes{160, 100, 230, 0}, Bytes{128, 128, 128, 0}}) {
        Bytes map;
        for (int p = 0; p < 48 * 20; ++p) map.insert(map.end(), pixel.begin(), pixel.end());
        const Bytes out = convertsInRange(map, 48, 20, "constant");
        for (size_t p = 3; p < out.size(); p += 4) ASSERT_EQ(out[p], 128);
    }
    // A map that does not repeat: a ramp and a bump off the middle.
    Bytes decal;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 70; ++x)
            decal.insert(decal.end(), {static_cast<uint8_t>(100 + x), static_cast<uint8_t>(200 - 2 * y), 220, 0});
    const Bytes out = convertsInRange(decal, 70, 40, "decal");
    const std::vector<double> depth = depthBytes(out);
    EXPECT_GT(*std::max_element(depth.begin(), depth.end()), *std::min_element(depth.begin(), depth.end()));
}

TEST(Tile, FlatPixelsAndInversionsAsInTheDefaultMode) {
    const RepeatingSurface surface{96, 64};
    Bytes map = tiltedNoisyMap(surface, 0.0, 0.0, 9);
    // A near-grey pixel is flat: its colour becomes 128, 128, 128.
    map[(10 * 96 + 20) * 4 + 0] = 120;
    map[(10 * 96 + 20) * 4 + 1] = 130;
    map[(10 * 96 + 20) * 4 + 2] = 135;
    const Bytes plain = tiledDepthOf(map, 96, 64, greenDownFlags);
    EXPECT_EQ(Bytes(plain.begin() + (10 * 96 + 20) * 4, plain.begin() + (10 * 96 + 20) * 4 + 3),
              (Bytes{128, 128, 128}));
    // Bit 4 alone turns every byte b into 255 - b.
    const Bytes inverted = tiledDepthOf(map, 96, 64, greenDownFlags & ~4);
    for (size_t p = 3; p < plain.size(); p += 4) ASSERT_EQ(inverted[p], 255 - plain[p]);
    // Bit 1 reads a map flipped left to right as the map itself: the same
    // depth, flipped.
    Bytes mirrored(map.size());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            for (int c = 0; c < 4; ++c) mirrored[(y * 96 + 95 - x) * 4 + c] = map[(y * 96 + x) * 4 + c];
    const Bytes flipped = tiledDepthOf(mirrored, 96, 64, greenDownFlags ^ 1);
    int64_t differ = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            if (std::abs(flipped[(y * 96 + 95 - x) * 4 + 3] - plain[(y * 96 + x) * 4 + 3]) > 1) ++differ;
    EXPECT_EQ(differ, 0);
}

TEST(Tile, SameBytesOnEveryThreadCount) {
    const testing_support::ProcessStateGuard guard;
    const RepeatingSurface surface{1000, 600};
    const Bytes map = tiltedNoisyMap(surface, 0.03, -0.02, 1);
    // The reference on the calling thread alone.
    ThreadPool::shared().setThreadCount(1);
    const Bytes reference = tiledDepthOf(map, 1000, 600);
    for (int32_t threads : {1, 2, 3, usableProcessorCount()}) {
        ThreadPool::shared().setThreadCount(threads);
        EXPECT_TRUE(tiledDepthOf(map, 1000, 600) == reference) << threads << " threads";
    }
}

TEST(Tile, RepeatingBordersAreToldFromDecalsAndNoise) {
    const auto rgb = [](const Bytes& rgba) {
        Bytes out;
        for (size_t p = 0; p < rgba.size(); p += 4) out.insert(out.end(), {rgba[p], rgba[p + 1], rgba[p + 2]});
        return out;
    };
    // Waves whose periods do not fit the map.
    const Height waves = [](double x, double y) { return 8 * std::sin(x / 13.0) + 6 * std::cos(y / 9.0 + x / 31.0); };
    Bytes noise;
    for (int p = 0; p < 96 * 96; ++p) {
        noise.insert(noise.end(),
                     {static_cast<uint8_t>(98 + p * 37 % 61), static_cast<uint8_t>(102 + p * 29 % 53), 220});
    }
    const struct {
        const char* what;
        Bytes pixels;
        int width, height;
        bool repeats;
    } cases[] = {
        {"repeating, tilted and noisy", rgb(tiltedNoisyMap(RepeatingSurface{192, 128}, 0.03, -0.02, 7)), 192, 128,
         true},
        {"repeating, 1000 x 600", rgb(tiltedNoisyMap(RepeatingSurface{1000, 600}, 0.0, 0.0, 8)), 1000, 600, true},
        {"bumps on a level ground", encodeSurface(128, bumps, true), 128, 128, false},
        {"waves that do not fit", encodeSurface(128, waves, true), 128, 128, false},
        {"noise", noise, 96, 96, false},
        {"three pixels a side", rgb(tiltedNoisyMap(RepeatingSurface{3, 3}, 0.0, 0.0, 9)), 3, 3, false},
    };
    for (const auto& c : cases) EXPECT_EQ(bordersRepeat(c.pixels.data(), c.width, c.height, 3), c.repeats) << c.what;
}

// The bytes, the 16-bit depth, the mean slope and the height range of a few
// maps, pinned to the bit, so that a change in how the slopes are read shows:
// one pixel, single rows and columns, odd sizes, flat pixels, both
// inversions, and 16-bit samples.
TEST(Tile, ResultsAreFixedToTheBit) {
    struct Case {
        int32_t width, height, invertflags;
        bool wide;
        uint32_t hash;
    };
    const Case cases[] = {
        {1, 1, 6, false, 0xdf2cba73u},     {1, 7, 6, false, 0x0555faadu},    {7, 1, 1, false, 0xde331d98u},
        {2, 2, 6, true, 0x909ef4e4u},      {37, 5, 6, false, 0x55dc449au},   {64, 64, 3, true, 0x514bddc1u},
        {300, 203, 6, false, 0xe836b4afu}, {257, 130, 0, true, 0xe19d9f2du},
    };
    std::mt19937 random(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", invertflags " << c.invertflags
                                        << (c.wide ? ", 16-bit" : ""));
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
        MeanSlope mean;
        ASSERT_TRUE(normalsToTiledDepth(pixels.data(), c.width, c.height, 4, c.invertflags, &mean, &precision));
        uint32_t hash = 2166136261u;
        const auto add = [&](const void* data, size_t size) {
            for (size_t k = 0; k < size; ++k) hash = (hash ^ static_cast<const uint8_t*>(data)[k]) * 16777619u;
        };
        add(pixels.data(), pixels.size());
        add(wideDepth.data(), wideDepth.size() * sizeof(uint16_t));
        add(&mean.alongRows, sizeof mean.alongRows);
        add(&mean.acrossRows, sizeof mean.acrossRows);
        add(&precision.heightRange, sizeof precision.heightRange);
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}
