// Normal decoding and depth quantisation: the refusals, the flat rule, the
// orientation of the result, and agreement with known height fields.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "depth/normals_to_depth.h"
#include "image/image.h"
#include "support/thread_pool.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A four-component n x n buffer, rows bottom first; alpha starts at 77.
Bytes makePixels(int n, const std::function<Rgb(int row, int column)>& colour) {
    Bytes pixels;
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            const Rgb c = colour(row, column);
            pixels.insert(pixels.end(), {c.r, c.g, c.b, 77});
        }
    }
    return pixels;
}

Bytes uniformPixels(int n, Rgb colour) {
    return makePixels(n, [&](int, int) { return colour; });
}

std::vector<int> depthBytes(const Bytes& pixels) {
    std::vector<int> depth;
    for (size_t p = 0; p < pixels.size(); p += 4) depth.push_back(pixels[p + depthChannel]);
    return depth;
}

// Under the default options unless told otherwise.
bool convert(Bytes& pixels, int n, int32_t invertflags = 6, int32_t smoothsteps = 50) {
    return normalsToDepth(pixels.data(), n, n, 4, invertflags, smoothsteps).ok();
}

uint8_t encodeComponent(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(127.5 * (value + 1.0)), 0L, 255L));
}

// The normal map of height field H(row, column), rows counted from the bottom,
// as the default invertflags (6) read it. The surface's normal is
// (-dH/dcolumn, -dH/drow, 1), normalised; red carries its X as is, and since
// green is read inverted, green carries minus its Y. The solver's U then falls
// where H rises, and the inverted output turns that into larger bytes for
// higher ground.
Bytes normalMapOf(int n, const std::function<void(double row, double column, double& dRow, double& dColumn)>& slope) {
    return makePixels(n, [&](int row, int column) {
        double dRow = 0, dColumn = 0;
        slope(row, column, dRow, dColumn);
        const double length = std::sqrt(dRow * dRow + dColumn * dColumn + 1.0);
        const double nx = -dColumn / length, ny = -dRow / length, nz = 1.0 / length;
        return Rgb{encodeComponent(nx), encodeComponent(-ny), encodeComponent(nz)};
    });
}

std::vector<double> ranksOf(const std::vector<double>& values) {
    std::vector<size_t> order(values.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::vector<double> ranks(values.size());
    for (size_t start = 0; start < order.size();) {
        size_t end = start;
        while (end + 1 < order.size() && values[order[end + 1]] == values[order[start]]) ++end;
        const double tiedRank = (static_cast<double>(start) + static_cast<double>(end)) / 2.0;
        for (size_t k = start; k <= end; ++k) ranks[order[k]] = tiedRank;
        start = end + 1;
    }
    return ranks;
}

// Spearman's rank correlation, ties sharing their mean rank.
double rankCorrelation(const std::vector<double>& a, const std::vector<double>& b) {
    return correlation(ranksOf(a), ranksOf(b));
}

std::vector<double> asDoubles(const std::vector<int>& values) {
    return std::vector<double>(values.begin(), values.end());
}

}  // namespace

TEST(NormalsToDepth, RefusesBuffersThatAreNotFourComponentOrNotSquarePowersOfTwo) {
    struct Case {
        int width, height, components;
    };
    for (const Case& c : {Case{4, 4, 3}, Case{4, 4, 1}, Case{6, 6, 4}, Case{8, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.components);
        Bytes pixels(static_cast<size_t>(c.width * c.height * c.components), 120);
        const Bytes before = pixels;
        EXPECT_EQ(normalsToDepth(pixels.data(), c.width, c.height, c.components, 6, 50).reason.kind,
                  FailureKind::unsupportedBuffer);
        EXPECT_EQ(pixels, before);
    }
}

TEST(NormalsToDepth, ImagesWithoutSlopeGetTheMiddleByte) {
    struct Case {
        const char* what;
        int n;
        Rgb colour;
        int32_t invertflags;
        int32_t smoothsteps;
        int expected;
    };
    const Case cases[] = {
        {"grey, default flags", 16, {128, 128, 128}, 6, 50, 128},
        {"grey, invertflags 2", 16, {128, 128, 128}, 2, 50, 127},
        {"flat by the rule", 16, {120, 130, 135}, 0, 50, 127},
        {"tilted but no sweeps", 16, {160, 128, 230}, 6, 0, 128},
        {"tilted, side 2", 2, {160, 128, 230}, 6, 50, 128},
        {"tilted, side 1", 1, {160, 128, 230}, 6, 50, 128},
        {"grey, side 1", 1, {128, 128, 128}, 0, 50, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes pixels = uniformPixels(c.n, c.colour);
        ASSERT_TRUE(convert(pixels, c.n, c.invertflags, c.smoothsteps));
        EXPECT_EQ(depthBytes(pixels), std::vector<int>(static_cast<size_t>(c.n * c.n), c.expected));
    }
}

TEST(NormalsToDepth, FlatRuleRewritesNearGreyColoursOnly) {
    struct Case {
        Rgb colour;
        int32_t invertflags;
        bool flat;
    };
    // clang-format off
    const Case cases[] = {
        {{120, 130, 135}, 0, true},
        {{120, 130, 135}, 2, true},   // green decodes as 125
        {{128, 128, 128}, 6, true},
        {{128, 128, 255}, 0, false},  // normal about (0.004, 0.004, 1)
        {{141, 128, 128}, 0, false},  // 13.5 from the grey centre: just outside
        {{140, 128, 128}, 0, true},   // 12.5: just inside
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b)
                                        << " flags " << c.invertflags);
        // The pixel under test sits in the left column of a tilted map, so
        // that a pixel that takes part in the range has somewhere to land.
        const int n = 8;
        Bytes pixels = makePixels(n, [&](int, int column) { return column == 0 ? c.colour : Rgb{150, 128, 240}; });
        ASSERT_TRUE(convert(pixels, n, c.invertflags));
        const Rgb expected = c.flat ? Rgb{128, 128, 128} : c.colour;
        for (int row = 0; row < n; ++row) {
            const uint8_t* pixel = &pixels[static_cast<size_t>(row * n) * 4];
            EXPECT_EQ(pixel[0], expected.r);
            EXPECT_EQ(pixel[1], expected.g);
            EXPECT_EQ(pixel[2], expected.b);
        }
        const uint8_t* right = &pixels[static_cast<size_t>(n - 1) * 4];
        EXPECT_EQ(right[0], 150);
    }
}

TEST(NormalsToDepth, OutputInversionTurnsEveryByteAround) {
    const int n = 32;
    const Bytes source = makePixels(n, [](int row, int column) {
        return Rgb{static_cast<uint8_t>(100 + (row * 13 + column * 7) % 60),
                   static_cast<uint8_t>(110 + (row * column) % 40), static_cast<uint8_t>(200 + column)};
    });
    for (int32_t flags : {0, 1, 2, 3}) {
        SCOPED_TRACE(flags);
        Bytes plain = source;
        ASSERT_TRUE(convert(plain, n, flags));
        Bytes inverted = source;
        ASSERT_TRUE(convert(inverted, n, flags | 4));
        const std::vector<int> a = depthBytes(plain), b = depthBytes(inverted);
        EXPECT_EQ(*std::min_element(a.begin(), a.end()), 0);
        EXPECT_EQ(*std::max_element(a.begin(), a.end()), 255);
        for (size_t p = 0; p < a.size(); ++p) ASSERT_EQ(b[p], 255 - a[p]) << p;
        for (size_t p = 0; p < source.size(); p += 4) ASSERT_TRUE(std::equal(&plain[p], &plain[p + 3], &source[p]));
    }
}

TEST(NormalsToDepth, HalfTiltedMapFallsAcrossItsLeftHalf) {
    const int n = 8;
    const Bytes source = makePixels(n, [&](int, int column) {
        return Rgb{uint8_t(column < n / 2 ? 160 : 128), 128, 230};
    });
    Bytes high = source;
    ASSERT_TRUE(convert(high, n, 4));
    const std::vector<int> depth = depthBytes(high);
    for (int row = 0; row < n; ++row) {
        SCOPED_TRACE(row);
        const int* line = &depth[static_cast<size_t>(row * n)];
        EXPECT_GE(line[0], 240);
        for (int column = 1; column <= n / 2; ++column) EXPECT_LT(line[column], line[column - 1]);
        for (int column = n / 2; column < n; ++column) EXPECT_LE(line[column], 20);
    }
    Bytes low = source;
    ASSERT_TRUE(convert(low, n, 0));
    for (size_t p = 0; p < depth.size(); ++p) EXPECT_EQ(depthBytes(low)[p], 255 - depth[p]);
}

TEST(NormalsToDepth, DepthFollowsKnownHeightFields) {
    const int n = 128;
    const double centre = (n - 1) / 2.0;
    const double pi = std::acos(-1.0);
    struct Case {
        const char* name;
        std::function<double(double, double)> height;
        std::function<void(double, double, double&, double&)> slope;
    };
    const double capRadius = 1.0 * n, rippleAmplitude = 6.0, rippleWave = 32.0;
    auto radius = [=](double row, double column) { return std::hypot(row - centre, column - centre); };
    const Case cases[] = {
        {"dome",
         [=](double row, double column) { return std::sqrt(capRadius * capRadius - std::pow(radius(row, column), 2)); },
         [=](double row, double column, double& dRow, double& dColumn) {
             const double h = std::sqrt(capRadius * capRadius - std::pow(radius(row, column), 2));
             dRow = -(row - centre) / h;
             dColumn = -(column - centre) / h;
         }},
        {"ramp", [](double row, double column) { return 0.3 * column + 0.15 * row; },
         [](double, double, double& dRow, double& dColumn) {
             dRow = 0.15;
             dColumn = 0.3;
         }},
        {"ripple",
         [=](double row, double column) {
             return rippleAmplitude * std::sin(2 * pi * radius(row, column) / rippleWave);
         },
         [=](double row, double column, double& dRow, double& dColumn) {
             const double r = std::max(radius(row, column), 1e-9);
             const double dr = rippleAmplitude * 2 * pi / rippleWave * std::cos(2 * pi * r / rippleWave);
             dRow = dr * (row - centre) / r;
             dColumn = dr * (column - centre) / r;
         }},
    };
    // Measured: 0.99998 (dome), 0.99997 (ramp), 0.99989 (ripple); what is
    // missing comes from the normals' byte precision. 0.99 leaves room for
    // that and still catches a flipped axis or sign (the ramp read with Y
    // reversed already falls to 0.6) and a solve that misses the low frequencies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels = normalMapOf(n, c.slope);
        ASSERT_TRUE(convert(pixels, n));
        std::vector<double> heights;
        for (int row = 0; row < n; ++row)
            for (int column = 0; column < n; ++column) heights.push_back(c.height(row, column));
        const double correlation = rankCorrelation(asDoubles(depthBytes(pixels)), heights);
        EXPECT_GT(correlation, 0.99);
    }
}

// Pinned results, checked against a separate implementation of the same
// arithmetic written independently (every float of every level agreed).
TEST(NormalsToDepth, ResultsAreFixedToTheBit) {
    const int n = 8;
    Bytes half = makePixels(n, [&](int, int column) { return Rgb{uint8_t(column < n / 2 ? 160 : 128), 128, 230}; });
    ASSERT_TRUE(convert(half, n, 4));
    const std::vector<int> expected = {
        255, 186, 116, 47, 11, 10, 9, 8,  //
        254, 185, 115, 46, 10, 9,  8, 7,  //
        253, 184, 114, 44, 9,  8,  7, 6,  //
        252, 183, 113, 43, 8,  7,  6, 5,  //
        251, 182, 112, 42, 7,  6,  5, 4,  //
        250, 180, 111, 41, 6,  5,  4, 3,  //
        249, 179, 110, 40, 5,  4,  3, 2,  //
        248, 178, 109, 39, 4,  3,  2, 0,  // the top row
    };
    EXPECT_EQ(depthBytes(half), expected);

    // Noise exercises every rounding: random bytes under the default options.
    const int m = 32;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    Bytes noise = makePixels(m, [&](int, int) {
        const uint8_t r = next(), g = next(), b = next();
        return Rgb{r, g, b};
    });
    ASSERT_TRUE(convert(noise, m));
    uint32_t hash = 2166136261u;
    for (int value : depthBytes(noise)) hash = (hash ^ static_cast<uint32_t>(value)) * 16777619u;
    EXPECT_EQ(hash, 0xa346c501u);
}

// A solver kept from one image to the next (as a batch's worker keeps its
// own) reuses its levels, and each image still starts from zero.
TEST(NormalsToDepth, AKeptSolverStartsEachImageFromScratch) {
    const int n = 16;
    const Bytes first = makePixels(n, [](int row, int column) {
        return Rgb{uint8_t(100 + row * 4), uint8_t(90 + column * 5), 220};
    });
    const Bytes second = makePixels(n, [](int row, int column) {
        return Rgb{uint8_t(170 - column * 3), uint8_t(140 - row), 230};
    });
    Bytes alone = second;
    ASSERT_TRUE(convert(alone, n));
    PoissonSolver solver;
    for (int previousSide : {n, 4}) {
        SCOPED_TRACE(previousSide);
        Bytes before = makePixels(previousSide, [&](int row, int column) {
            return Rgb{first[(row * n + column) * 4], 150, 220};
        });
        ASSERT_TRUE(normalsToDepth(solver, before.data(), previousSide, previousSide, 4, 6, 50).ok());
        Bytes after = second;
        ASSERT_TRUE(normalsToDepth(solver, after.data(), n, n, 4, 6, 50).ok());
        EXPECT_EQ(after, alone);
    }
}

// Out of memory at any stage: the result is false and the pixels are as they
// were, or the conversion completes; it never aborts. Each attempt runs in a
// child process whose address space is capped a little above what it holds.
TEST(NormalsToDepth, OutOfMemoryLeavesThePixelsUnchanged) {
    if (!testing_support::addressSpaceCanBeCapped)
        GTEST_SKIP() << "address-space limits do not work under the sanitizers";
    const int n = 512;
    const Bytes source = makePixels(n, [](int row, int column) { return Rgb{uint8_t(row), uint8_t(column), 200}; });
    int failures = 0, successes = 0;
    for (long headroomKb : {128, 1024, 2048, 4096, 6144, 8192, 65536}) {
        SCOPED_TRACE(headroomKb);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Bytes pixels = source;
            ThreadPool::shared();  // its threads take address space: start them before the cap
            const long inUse = testing_support::addressSpaceInUse();
            rlimit limit{static_cast<rlim_t>(inUse + headroomKb * 1024),
                         static_cast<rlim_t>(inUse + headroomKb * 1024)};
            if (inUse < 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            const Status converted = normalsToDepth(pixels.data(), n, n, 4, 6, 50);
            if (converted.ok()) _exit(pixels[3] == 77 ? 4 : 1);
            _exit(pixels == source && converted.reason.kind == FailureKind::outOfMemory ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit normally";
        const int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || code == 1) << "exit code " << code;
        (code == 0 ? failures : successes) += 1;
    }
    // The smaller caps fail in turn at the flat marks and at the pyramids'
    // levels (about 1 MiB each for the finest); the largest leaves room for
    // everything.
    EXPECT_GE(failures, 3);
    EXPECT_GE(successes, 1);
}

// Real normal maps with the height maps they came from. Authored pairs agree
// only roughly, so this mainly measures and reports. Their red rises with
// the grey map's slope to the right and their green with its slope down the
// picture: the grey maps are depth (white is deep) and the normal maps have Y
// pointing down the picture, which is what the default invertflags 6 reads.
// So under the defaults our bytes, larger for higher ground, run against
// the grey maps (measured: -0.76 for the bricks, -0.60 for the toy box; more
// sweeps change that by less than 0.01, the rest is the authoring). Read with
// Y up (invertflags 4) the agreement falls apart (0.20 and 0.03).
TEST(NormalsToDepth, RealNormalMapsAgreeWithTheirHeightMaps) {
    if (!testdataAvailable()) GTEST_SKIP() << "no shared test data beside the project";
    if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    struct Case {
        const char* normal;
        const char* height;
        int n;
    };
    const Case cases[] = {
        {"normal-height/bricks2_normal.jpg", "normal-height/bricks2_disp.jpg", 512},
        {"normal-height/toy_box_normal.png", "normal-height/toy_box_disp.png", 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.normal);
        Bytes rgb;
        Bytes grey;
        ASSERT_TRUE(decodeWithImageMagick(testdataPath(c.normal), c.n, c.n, 3, rgb)) << c.normal;
        ASSERT_TRUE(decodeWithImageMagick(testdataPath(c.height), c.n, c.n, 1, grey)) << c.height;
        ASSERT_EQ(rgb.size(), static_cast<size_t>(c.n * c.n * 3));
        ASSERT_EQ(grey.size(), static_cast<size_t>(c.n * c.n));
        const std::vector<double> heights(grey.begin(), grey.end());
        double correlationOf[7] = {};
        for (int32_t flags : {6, 4}) {
            Bytes pixels = makePixels(c.n, [&](int row, int column) {
                const uint8_t* p = &rgb[static_cast<size_t>(row * c.n + column) * 3];
                return Rgb{p[0], p[1], p[2]};
            });
            ASSERT_TRUE(convert(pixels, c.n, flags));
            const double correlation = rankCorrelation(asDoubles(depthBytes(pixels)), heights);
            std::cout << c.normal << " invertflags " << flags << ": rank correlation with the height map "
                      << correlation << "\n";
            correlationOf[flags] = correlation;
        }
        EXPECT_LT(correlationOf[6], -0.5);
        // With Y read the other way the relief does not follow the height map:
        // far weaker agreement, so bit 2 of -invertflags does turn Y around.
        EXPECT_LT(std::fabs(correlationOf[4]), std::fabs(correlationOf[6]) / 2);
    }
}
