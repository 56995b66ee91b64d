// The depth at more than a byte's precision: normals decoded from 16-bit
// samples, and the depth quantised to 16 bits beside the byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "depth/normals_to_depth.h"
#include "image/image.h"

namespace {

struct WideMap {
    int side;
    std::vector<uint8_t> pixels;    // R, G, B, A: the samples rounded to bytes
    std::vector<uint16_t> samples;  // R, G, B at 16 bits
};

// The normal map of the surface height(x, y), at 16 bits a sample, its
// bytes rounded from the samples; row y of the buffer is row y of the surface.
template <class Height>
WideMap mapOfSurface(int side, const Height& height) {
    WideMap map{side, {}, {}};
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double dx = (height(x + 0.5, y) - height(x - 0.5, y));
            const double dy = (height(x, y + 0.5) - height(x, y - 0.5));
            const double length = std::sqrt(dx * dx + dy * dy + 1.0);
            const double normal[3] = {-dx / length, -dy / length, 1.0 / length};
            for (const double n : normal) {
                const uint16_t v = static_cast<uint16_t>(std::lround((n + 1.0) * 32767.5));
                map.samples.push_back(v);
                map.pixels.push_back(static_cast<uint8_t>((v * 255u + 32767u) / 65535u));
            }
            map.pixels.push_back(0);
        }
    }
    return map;
}

// A bumpy surface with slopes in every direction.
WideMap bumpyMap(int side) {
    return mapOfSurface(side, [](double x, double y) { return 3.0 * std::sin(x / 3.1) * std::cos(y / 4.3) + x / 9.0; });
}

struct Result {
    std::vector<uint8_t> pixels;
    std::vector<uint16_t> wide;
    float range;
};

Result convert(const WideMap& map, int invertflags, bool fromSamples = true) {
    Result result{map.pixels, std::vector<uint16_t>(map.pixels.size() / 4), 0};
    DepthPrecision precision;
    if (fromSamples) precision.wideColour = map.samples.data();
    precision.wideDepth = result.wide.data();
    EXPECT_TRUE(normalsToDepth(result.pixels.data(), map.side, map.side, 4, invertflags, 50, false, &precision).ok());
    result.range = precision.heightRange;
    return result;
}

}  // namespace

TEST(WideDepth, RedAndGreenSamplesAreInvertedAs65535MinusV) {
    const WideMap map = bumpyMap(32);
    WideMap inverted = map;
    for (size_t p = 0; p < map.samples.size(); p += 3) {
        inverted.samples[p] = static_cast<uint16_t>(65535 - map.samples[p]);
        inverted.samples[p + 1] = static_cast<uint16_t>(65535 - map.samples[p + 1]);
    }
    const Result byFlags = convert(map, 7);
    const Result byHand = convert(inverted, 4);
    EXPECT_EQ(byFlags.wide, byHand.wide);
    for (size_t p = 0; p < map.pixels.size(); p += 4) EXPECT_EQ(byFlags.pixels[p + 3], byHand.pixels[p + 3]) << p;
}

TEST(WideDepth, SixteenBitDepthAgreesWithTheByte) {
    const WideMap map = bumpyMap(64);
    for (const int invertflags : {0, 4, 6}) {
        SCOPED_TRACE(invertflags);
        const Result result = convert(map, invertflags);
        EXPECT_GT(result.range, 1.0f);
        bool spansAll = false;
        for (size_t p = 0; p < result.wide.size(); ++p) {
            const double scaled = result.wide[p] / 257.0;
            EXPECT_LT(std::fabs(scaled - result.pixels[p * 4 + 3]), 1.0) << p;
            spansAll = spansAll || result.wide[p] == 65535;
        }
        EXPECT_TRUE(spansAll);
        // Bit 4 inverts the 16-bit value as it inverts the byte.
        const Result other = convert(map, invertflags ^ 4);
        for (size_t p = 0; p < result.wide.size(); ++p) ASSERT_EQ(result.wide[p], 65535 - other.wide[p]) << p;
    }
}

TEST(WideDepth, FlatMapGivesTheMiddleValue) {
    // Every pixel grey: all of them flat.
    WideMap map = mapOfSurface(16, [](double, double) { return 0.0; });
    for (uint16_t& sample : map.samples) sample = wideMiddleSample;
    for (const int invertflags : {0, 4}) {
        const Result result = convert(map, invertflags);
        EXPECT_EQ(result.range, 0.0f);
        for (size_t p = 0; p < result.wide.size(); ++p) {
            ASSERT_EQ(result.wide[p], invertflags ? 32768 : 32767);
            ASSERT_EQ(result.pixels[p * 4 + 3], invertflags ? 128 : 127);
        }
    }
}

// A smooth surface read from 16-bit samples comes closer to the truth than
// the same map rounded to 8 bits, and its depth has thousands of levels.
TEST(WideDepth, SmoothSurfaceIsCloserToTheTruthFromSixteenBits) {
    const int side = 1024;
    const auto dome = [&](double x, double y) {
        const double u = (x - side / 2.0) / side;
        const double v = (y - side / 2.0) / side;
        return 4.0 * std::exp(-8.0 * (u * u + v * v));
    };
    const WideMap map = mapOfSurface(side, dome);
    const Result wide = convert(map, 4);
    const Result bytes = convert(map, 4, false);

    // How far a depth lies from the surface once both are brought to one
    // scale and offset (least squares), relative to the surface's spread.
    const auto misfit = [&](const Result& result) {
        double st = 0, sd = 0, stt = 0, std2 = 0, count = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const double t = dome(x, y);
                const double d = result.wide[static_cast<size_t>(y) * side + x];
                st += t, sd += d, stt += t * t, std2 += t * d, count += 1;
            }
        }
        const double a = (std2 - st * sd / count) / (stt - st * st / count);
        const double b = (sd - a * st) / count;
        double squares = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const double e = result.wide[static_cast<size_t>(y) * side + x] - (a * dome(x, y) + b);
                squares += e * e;
            }
        }
        return std::sqrt(squares / count) / std::fabs(a * std::sqrt(stt / count - (st / count) * (st / count)));
    };
    const double fromWide = misfit(wide);
    const double fromBytes = misfit(bytes);
    EXPECT_LT(fromWide, fromBytes * 0.25) << fromWide << " against " << fromBytes;

    const std::set<uint16_t> levels(wide.wide.begin(), wide.wide.end());
    EXPECT_GE(levels.size(), 5000u);
    // The range is in pixels: the dome rises 4 pixels above its corners' 0.07.
    EXPECT_NEAR(wide.range, 4.0 - 4.0 * std::exp(-4.0), 0.1);
}
