// -detilt 1: a map whose slopes have a net bias comes out as its surface, not
// as the surface on a ramp; without the option every byte stays as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "depth/normals_to_depth.h"
#include "tests/made_surfaces.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// The default -invertflags: green read as pointing down, higher surface brighter.
constexpr int32_t greenDownFlags = 6;

// The depth bytes of a normal map (R, G, B, rows bottom first).
std::vector<double> depthOf(const Bytes& rgb, int side, bool detilt) {
    Bytes pixels;
    for (size_t p = 0; p < rgb.size(); p += 3) pixels.insert(pixels.end(), {rgb[p], rgb[p + 1], rgb[p + 2], 0});
    EXPECT_TRUE(normalsToDepth(pixels.data(), side, side, 4, greenDownFlags, 50, detilt).ok());
    std::vector<double> depth;
    for (size_t p = 3; p < pixels.size(); p += 4) depth.push_back(pixels[p]);
    return depth;
}

std::vector<double> sampled(int side, const Height& height) {
    std::vector<double> values;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) values.push_back(height(x, y));
    return values;
}

}  // namespace

TEST(Detilt, ASurfaceOnARampComesBackWithoutIt) {
    const int side = 128;
    // A dome in the middle among dimples, even about the middle both ways, so
    // that no plane fits it better than a level one.
    const Height surface = [](double x, double y) {
        const double u = x - 63.5, v = y - 63.5;
        return 10 * std::exp(-(u * u + v * v) / 400) + 2 * std::cos(u / 6) * std::cos(v / 6);
    };
    const Height onRamp = [&](double x, double y) { return surface(x, y) + 0.12 * x - 0.08 * y; };
    const Bytes map = encodeSurface(side, onRamp, true);
    const std::vector<double> expected = sampled(side, surface);
    const auto detilted = depthOf(map, side, true);
    EXPECT_LT(correlation(depthOf(map, side, false), expected), 0.8);
    EXPECT_GT(correlation(detilted, expected), 0.99);
    // And it is the depth of the surface without the ramp, within rounding.
    EXPECT_GT(correlation(detilted, depthOf(encodeSurface(side, surface, true), side, false)), 0.99);
}

TEST(Detilt, RealMapsReachTheirAuthoredHeight) {
    if (!testdataAvailable()) GTEST_SKIP() << "no shared test data beside the project";
    const struct {
        const char* normal;
        const char* height;
        int side;
        double plain;     // at most, without the option
        double detilted;  // at least, with it
    } pairs[] = {
        {"normal-height/toy_box_normal.png", "normal-height/toy_box_disp.png", 256, 0.65, 0.9},
        {"normal-height/bricks2_normal.jpg", "normal-height/bricks2_disp.jpg", 512, 0.96, 0.99},
    };
    for (const auto& pair : pairs) {
        Bytes rgb, grey;
        ASSERT_TRUE(decodeWithImageMagick(testdataPath(pair.normal), pair.side, pair.side, 3, rgb)) << pair.normal;
        ASSERT_TRUE(decodeWithImageMagick(testdataPath(pair.height), pair.side, pair.side, 1, grey)) << pair.height;
        // Both height maps are white where the surface is deep.
        std::vector<double> height;
        for (uint8_t value : grey) height.push_back(-static_cast<double>(value));
        EXPECT_LT(correlation(depthOf(rgb, pair.side, false), height), pair.plain) << pair.normal;
        EXPECT_GT(correlation(depthOf(rgb, pair.side, true), height), pair.detilted) << pair.normal;
    }
}

TEST(Detilt, TheOptionAloneChangesTheBytes) {
    TempDir dir;
    const Bytes map = makeTga(64, 64, 3,
                              encodeSurface(
                                  64, [](double x, double y) { return bumps(x, y) + 0.1 * x; }, true));
    for (const char* name : {"plain.tga", "zero.tga", "word.tga", "one.tga"}) writeFileBytes(dir.file(name), map);
    const CommandResult result = runDunerise(
        {"plain.tga", "-detilt", "0", "zero.tga", "-detilt", "x", "word.tga", "-detilt", "1", "one.tga"}, dir.path());
    EXPECT_EQ(result.out,
              banner + "plain.tga - plain.tga\nzero.tga - zero.tga\nword.tga - word.tga\none.tga - one.tga\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFileBytes(dir.file("zero.tga")), readFileBytes(dir.file("plain.tga")));
    EXPECT_EQ(readFileBytes(dir.file("word.tga")), readFileBytes(dir.file("plain.tga")));
    EXPECT_NE(readFileBytes(dir.file("one.tga")), readFileBytes(dir.file("plain.tga")));
}
