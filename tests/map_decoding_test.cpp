// Reading the maps users have: the stored value of a zero component, holes
// (black or transparent background), and the figures of how well the solved
// surface fits its normals. The truth is the surface each map was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "depth/map_survey.h"
#include "depth/normals_to_depth.h"
#include "depth/surface_fit.h"
#include "depth/tiled_depth.h"
#include "tests/test_support.h"

namespace {

using testing_support::correlation;
using Surface = std::function<double(double x, double y)>;

// How an encoder rounds a component v in [-1, 1] to a byte: to nearest
// (0 becomes 128) or down (0 becomes 127).
enum class Rounding { nearest, down };

// At v = 0 the scaled value is exactly 127.5, the one place where both roundings must disagree; v
// = -0.5 scales to 63.75 and gives 64 or 63. The clamp keeps the cast to a byte defined if v
// strays slightly past -1 or 1.
uint8_t encodeByte(double v, Rounding rounding) {
    const double scaled = (v + 1.0) * 127.5;
    return static_cast<uint8_t>(
        std::clamp(rounding == Rounding::nearest ? std::round(scaled) : std::floor(scaled), 0.0, 255.0));
}

// Pixel p = y * side + x owns pixels[4p..4p+3], samples[3p..3p+2], truth[p] and inside[p], so the
// byte and 16-bit arrays need different strides.
struct Map {
    int side;
    std::vector<uint8_t> pixels;    // R, G, B, A, rows as the surface's y
    std::vector<uint16_t> samples;  // R, G, B at 16 bits
    std::vector<double> truth;      // the surface's height per pixel
    std::vector<bool> inside;       // false where the map has no surface
};

// The normal map of `surface`, its slopes the central differences of the
// surface; pixels outside `inside` are written as `background` (alpha 0
// with alphaMask, 255 everywhere else).
Map encodeMap(int side, const Surface& surface, Rounding rounding = Rounding::nearest,
              const std::function<bool(int, int)>& insideAt = nullptr, const uint8_t* background = nullptr,
              bool alphaMask = false) {
    Map map{side, {}, {}, {}, {}};
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool inside = !insideAt || insideAt(x, y);
            // The two points are one pixel apart, so the difference is already the slope per pixel
            // and needs no division. The surface is also evaluated half a pixel outside the grid,
            // at -0.5 and side - 0.5.
            const double dx = (surface(x + 0.5, y) - surface(x - 0.5, y));
            const double dy = (surface(x, y + 0.5) - surface(x, y - 0.5));
            const double length = std::sqrt(dx * dx + dy * dy + 1.0);
            // A slope of 0.75 along x alone has length 1.25 and normal (-0.6, 0, 0.8), which
            // rounds to nearest as the bytes 51, 128, 230.
            const double normal[3] = {-dx / length, -dy / length, 1.0 / length};
            for (int c = 0; c < 3; ++c) {
                // Without a background colour, pixels outside still get the surface's normal; only
                // their inside flag tells them apart.
                const uint8_t byte = inside || !background ? encodeByte(normal[c], rounding) : background[c];
                // Zero falls halfway between two values here as well: 32767.5 becomes 32768 to
                // nearest and 32767 down.
                const double wide = (normal[c] + 1.0) * 32767.5;
                map.pixels.push_back(byte);
                // Multiplying by 257 spreads a byte over the full 16 bits, so 255 becomes 65535
                // and 0 stays 0.
                map.samples.push_back(static_cast<uint16_t>(
                    inside || !background ? (rounding == Rounding::nearest ? std::round(wide) : std::floor(wide))
                                          : background[c] * 257));
            }
            map.pixels.push_back(alphaMask && !inside ? 0 : 255);
            map.truth.push_back(surface(x, y));
            map.inside.push_back(inside);
        }
    }
    return map;
}

// Bricks of 24 x 12 pixels with flat tops 6.7 pixels above flat mortar, and
// bevelled edges between: most pixels lie flat.
double bricks(double x, double y) {
    const double rowOf = std::floor(y / 12.0);
    // Every other row is shifted by half a brick. For y = -0.5 the row is -1 and the remainder -1,
    // which still counts as odd, so the pattern goes on unbroken above the first row.
    const double shifted = x + (static_cast<int>(rowOf) % 2 ? 12.0 : 0.0);
    // Subtracting whole periods with floor keeps u in [0, 24) and v in [0, 12) for negative
    // coordinates too, where a plain remainder would turn negative.
    const double u = shifted - 24.0 * std::floor(shifted / 24.0), v = y - 12.0 * rowOf;
    // The distance inward from the nearest brick side, with one pixel of mortar on each side; it
    // is negative in the mortar. At u = 2, v = 6 it is 1, halfway up the two-pixel bevel, for a
    // height of 3.35.
    const double edge = std::min({u - 1.0, 23.0 - u, v - 1.0, 11.0 - v});
    return 6.7 * std::clamp(edge / 2.0, 0.0, 1.0);
}

// The bump fades to almost nothing about 140 pixels from (70, 50), so distant parts of a larger
// map carry only the ripple of height 0.5.
double dome(double x, double y) {
    const double dx = x - 70.0, dy = y - 50.0;
    return 20.0 * std::exp(-(dx * dx + dy * dy) / 1800.0) + 0.5 * std::sin(x / 5.0) * std::cos(y / 7.0);
}

// After a conversion the fourth byte of each pixel holds the 8-bit depth, while wide holds one
// 16-bit depth per pixel.
struct Converted {
    std::vector<uint8_t> pixels;
    std::vector<uint16_t> wide;
    SurfaceFit fit;
};

Converted convert(const Map& map, const NormalDecoding& decoding, bool fromSamples = false, bool tile = false) {
    // The conversion writes into the pixel buffer it is given, so it works on a copy and the map
    // can be converted again and compared with the result.
    Converted result{map.pixels, std::vector<uint16_t>(map.pixels.size() / 4), {}};
    // This holds bare pointers into result and the map, so both must stay in place until the
    // conversion returns. The colour samples are passed only on request; otherwise the bytes are
    // the input.
    DepthPrecision precision;
    if (fromSamples) precision.wideColour = map.samples.data();
    precision.wideDepth = result.wide.data();
    precision.fit = &result.fit;
    if (tile) {
        EXPECT_TRUE(normalsToTiledDepth(result.pixels.data(), map.side, map.side, 4, decoding, nullptr, &precision));
    } else {
        EXPECT_TRUE(normalsToDepth(result.pixels.data(), map.side, map.side, 4, decoding, 50, false, &precision).ok());
    }
    return result;
}

// The correlation of the 16-bit depth with the truth over the pixels inside.
double fitToTruth(const Map& map, const Converted& result) {
    std::vector<double> depth, truth;
    for (size_t p = 0; p < map.truth.size(); ++p) {
        // Depth and truth are skipped together, which keeps entry k of both lists on the same
        // pixel.
        if (!map.inside[p]) continue;
        depth.push_back(result.wide[p]);
        truth.push_back(map.truth[p]);
    }
    return correlation(depth, truth);
}

NormalDecoding withZeroBytes(const Map& map, int32_t invertflags = 4) {
    NormalDecoding decoding(invertflags);
    // Both surveys take a count of pixels, not of array elements, hence the division by 4 here and
    // by 3 for the samples. Filling the byte and the wide zeros lets the decoding serve either
    // input.
    const ZeroValues zero = findZeroBytes(map.pixels.data(), map.pixels.size() / 4, 4);
    decoding.zeroRed = zero.red;
    decoding.zeroGreen = zero.green;
    const ZeroValues wide = findZeroWideSamples(map.samples.data(), map.samples.size() / 3);
    decoding.wideZeroRed = wide.red;
    decoding.wideZeroGreen = wide.green;
    return decoding;
}

TEST(MapDecoding, TheZeroValueIsFoundAmongTheFlatPixelsOrLeftAt128) {
    // The cast truncates toward zero, so x = -0.5 still lands in the flat patch and the pixels at
    // its outer border stay flat. All other pixels off its rim share one slope.
    const auto fewFlat = [](int x, int y) { return x < 4 && y < 4; };  // 16 flat pixels, the rest sloped
    const auto sloped = [](double x, double y) { return 0.3 * x + 0.2 * y; };
    struct Case {
        const char* name;
        Map map;
        int32_t red, green, wideRed, wideGreen;
    };
    // The last map is rounded down, so its flat pixels do store 127, yet 128 is expected: 16 of
    // them among 4096 are too few to go by.
    const Case cases[] = {
        {"rounded to nearest", encodeMap(64, bricks, Rounding::nearest), 128, 128, 32768, 32768},
        {"rounded down", encodeMap(64, bricks, Rounding::down), 127, 127, 32767, 32767},
        {"too few flat pixels",
         encodeMap(
             64,
             [&](double x, double y) { return fewFlat(static_cast<int>(x), static_cast<int>(y)) ? 0.0 : sloped(x, y); },
             Rounding::down),
         128, 128, 32768, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZeroValues zero = findZeroBytes(c.map.pixels.data(), c.map.pixels.size() / 4, 4);
        EXPECT_EQ(zero.red, c.red);
        EXPECT_EQ(zero.green, c.green);
        const ZeroValues wide = findZeroWideSamples(c.map.samples.data(), c.map.samples.size() / 3);
        EXPECT_EQ(wide.red, c.wideRed);
        EXPECT_EQ(wide.green, c.wideGreen);
    }
    // Three-byte pixels are surveyed the same way.
    const Map down = encodeMap(32, bricks, Rounding::down);
    std::vector<uint8_t> rgb;
    // The end pointer is exclusive, so it copies R, G, B and drops alpha.
    for (size_t p = 0; p < down.pixels.size(); p += 4) rgb.insert(rgb.end(), &down.pixels[p], &down.pixels[p + 3]);
    EXPECT_EQ(findZeroBytes(rgb.data(), rgb.size() / 3, 3).red, 127);
}

TEST(MapDecoding, FlatAreasStayLevelWhenTheirStoredZeroDecodesToZero) {
    for (const Rounding rounding : {Rounding::nearest, Rounding::down}) {
        SCOPED_TRACE(rounding == Rounding::nearest ? "nearest" : "down");
        const Map map = encodeMap(256, bricks, rounding);
        // Neither 127 nor 128 inverts to exactly 0 under the encoder's formula: 128 / 127.5 - 1 is
        // about 0.004. Summed over 256 pixels, such a tilt reaches about one pixel of height,
        // against bricks of 6.7.
        const double plain = fitToTruth(map, convert(map, NormalDecoding(4)));
        const double snapped = fitToTruth(map, convert(map, withZeroBytes(map)));
        EXPECT_GT(snapped, 0.98);
        EXPECT_GT(snapped, plain + 0.005) << "without: " << plain;
    }
    // A map of nothing but the flat colour has one depth everywhere.
    Map flat = encodeMap(64, [](double, double) { return 0.0; });
    const Converted level = convert(flat, withZeroBytes(flat));
    // Every depth byte is compared with that of the first pixel.
    for (size_t p = 0; p < level.pixels.size(); p += 4) ASSERT_EQ(level.pixels[p + 3], level.pixels[3]);
    // A map without flat areas converts as before.
    const Map smooth = encodeMap(128, [](double x, double y) { return 3.0 * std::sin(x / 3.1) * std::cos(y / 4.3); });
    EXPECT_NEAR(fitToTruth(smooth, convert(smooth, withZeroBytes(smooth))),
                fitToTruth(smooth, convert(smooth, NormalDecoding(4))), 0.0005);
}

TEST(MapDecoding, HolesAreSolvedLevelLeftOutOfTheRangeAndKeepTheirColour) {
    // Round islands on an empty background.
    const auto island = [](int x, int y) {
        // The three discs neither touch each other nor reach the border, so the background is one
        // connected region around them all.
        const auto in = [&](double cx, double cy, double r) {
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
        };
        return in(60, 60, 45) || in(170, 150, 60) || in(200, 50, 30);
    };
    const uint8_t black[3] = {0, 0, 0};
    const uint8_t flatBlue[3] = {128, 128, 255};
    // The same map with a flat background, read with its zero bytes at 0.
    const Map reference = encodeMap(256, dome, Rounding::nearest, island, flatBlue);
    // The first island cuts the dome off while it is still about 9 pixels high, a step that a flat
    // background cannot follow. Even this reference therefore fits imperfectly, and its own figure
    // is the yardstick for the cases below.
    const double expected = fitToTruth(reference, convert(reference, withZeroBytes(reference)));

    NormalDecoding holes(4);
    holes.blueHoles = true;
    struct Case {
        const char* name;
        Map map;
        NormalDecoding decoding;
    };
    NormalDecoding alphaHoles(4);
    alphaHoles.alphaHoles = true;
    const Case cases[] = {
        {"black background", encodeMap(256, dome, Rounding::nearest, island, black), holes},
        {"transparent background", encodeMap(256, dome, Rounding::nearest, island, black, true), alphaHoles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read without hole handling, the background must spoil the fit clearly; otherwise the
        // next check could pass with the holes ignored.
        EXPECT_LT(fitToTruth(c.map, convert(c.map, NormalDecoding(4))), expected - 0.05);
        const Converted result = convert(c.map, c.decoding);
        EXPECT_NEAR(fitToTruth(c.map, result), expected, 0.003);
        // Starting from the opposite ends lets the first inside pixel replace both. Reaching
        // exactly 0 and 255 inside the islands shows that the holes took no part of the range.
        uint8_t lowest = 255, highest = 0;
        for (size_t p = 0; p < c.map.inside.size(); ++p) {
            const uint8_t* pixel = &result.pixels[p * 4];
            if (c.map.inside[p]) {
                lowest = std::min(lowest, pixel[3]);
                highest = std::max(highest, pixel[3]);
            } else {
                // Only R, G and B are compared, since the fourth byte now carries depth.
                ASSERT_TRUE(std::equal(pixel, pixel + 3, &c.map.pixels[p * 4])) << "hole " << p << " lost its colour";
            }
        }
        EXPECT_EQ(lowest, 0);
        EXPECT_EQ(highest, 255);
    }
}

TEST(MapDecoding, OnlyAnAlphaOfZeroAndFullIsAMask) {
    const auto withAlpha = [](std::vector<uint8_t> alphas) {
        std::vector<uint8_t> pixels;
        for (const uint8_t a : alphas) pixels.insert(pixels.end(), {128, 128, 255, a});
        return pixels;
    };
    struct Case {
        std::vector<uint8_t> alphas;
        bool mask;
    };
    // A mask needs both 0 and 255 and nothing between: a single 128 rules it out, as does an alpha
    // that is the same everywhere. An empty map is no mask either.
    const Case cases[] = {
        {{0, 255, 255, 0}, true}, {{0, 128, 255}, false}, {{255, 255}, false}, {{0, 0}, false}, {{}, false}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> pixels = withAlpha(c.alphas);
        EXPECT_EQ(alphaIsMask(pixels.data(), c.alphas.size()), c.mask) << c.alphas.size() << " alphas";
    }
}

TEST(MapDecoding, TheFitFiguresTellAConsistentMapFromARotationalField) {
    // A shareAbove of -1 sets no lower bound for a share that starts at 0, and the loose upper
    // bounds of the rotational case leave its lower bound of 0.10 as the telling one.
    struct Case {
        const char* name;
        Map map;
        bool tile;
        double angleBelow, shareBelow, shareAbove;
    };
    const int side = 128;
    // Each term runs through whole periods in 128 pixels along both axes, so opposite edges meet
    // without a step, as the tiled solve needs.
    const auto repeating = [](double x, double y) {
        const double t = 6.283185307179586 / 128.0;
        return 6.0 * std::sin(2 * t * x) * std::cos(t * y) + 3.0 * std::cos(t * (3 * x + y));
    };
    // Slopes that go round and round: no surface has them.
    Map rotational = encodeMap(side, [](double, double) { return 0.0; });
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // The slope along y grows by 1/40 per pixel in x, and the slope along x falls by 1/40
            // per pixel in y. Walking round a closed loop thus gains 0.05 times its area in
            // height, which no surface can do.
            const double gx = -(y - side / 2.0) / 40.0, gy = (x - side / 2.0) / 40.0;
            const double length = std::sqrt(gx * gx + gy * gy + 1.0);
            const double normal[3] = {-gx / length, -gy / length, 1.0 / length};
            for (int c = 0; c < 3; ++c) {
                // Only the 16-bit samples are overwritten; the bytes still describe a flat map.
                // The case is rotational only because the conversion below reads the samples.
                rotational.samples[(static_cast<size_t>(y) * side + x) * 3 + c] =
                    static_cast<uint16_t>(std::round((normal[c] + 1.0) * 32767.5));
            }
        }
    }
    const Case cases[] = {
        {"dome", encodeMap(side, dome), false, 2.0, 0.01, -1.0},
        {"repeating, tiled", encodeMap(side, repeating), true, 2.0, 0.01, -1.0},
        {"rotational", rotational, false, 90.0, 1.0, 0.10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted result = convert(c.map, NormalDecoding(4), true, c.tile);
        // The figures mean something only once measured is set, so the test stops here if it is
        // not.
        ASSERT_TRUE(result.fit.measured);
        EXPECT_LT(result.fit.meanAngleDegrees, c.angleBelow);
        EXPECT_LT(result.fit.unexplainedShare, c.shareBelow);
        EXPECT_GT(result.fit.unexplainedShare, c.shareAbove);
    }
}

}  // namespace
