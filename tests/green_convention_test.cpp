// The green-convention hint: made maps of both conventions, flat maps and
// noise, the real maps of the shared test data; and it never changes a byte.
#include "depth/green_convention.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "image/image.h"
#include "tests/made_surfaces.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// Bricks in a running bond with bevelled edges: mostly ridges along the axes,
// where the mixed slope change that tells the readings apart is small.
double bricks(double x, double y) {
    // Bricks are 32 wide and 16 high, and odd rows are shifted by 16, half a brick, so that
    // upright joints don't line up from row to row.
    const double row = std::floor(y / 16);
    const double u = std::fmod(x + (std::fmod(row, 2) == 0 ? 0 : 16), 32);
    const double v = std::fmod(y, 16);
    // The distance to the nearest joint sets the height: it climbs over the first 3 units and
    // stays at 4 beyond them. At x = 1, y = 8, u is 1 and v is 8, so edge is 1 and the height 4/3.
    const double edge = std::min(std::min(u, 32 - u), std::min(v, 16 - v));
    return 4 * std::min(edge, 3.0) / 3.0;
}

// Only a pointer and the sides are passed on, so pixels must hold side * side * 3 bytes.
GreenConventionHint judge(const Bytes& pixels, int side, bool invertRed = false) {
    return judgeGreenConvention(pixels.data(), side, side, 3, invertRed);
}

}  // namespace

// Each surface is encoded both ways, so a judgement that followed the shape and not the sign of
// green would fail one of the two passes.
TEST(GreenConvention, MadeMapsOfBothConventions) {
    const struct {
        const char* name;
        Height height;
    } surfaces[] = {{"bumps", bumps}, {"bricks", bricks}};
    for (const auto& surface : surfaces) {
        for (bool greenDown : {false, true}) {
            const Bytes map = encodeSurface(128, surface.height, greenDown);
            const GreenConventionHint hint = judge(map, 128);
            EXPECT_EQ(hint.doubt, GreenDoubt::none) << surface.name;
            EXPECT_EQ(hint.direction, greenDown ? GreenDirection::down : GreenDirection::up) << surface.name;
            EXPECT_GT(hint.confidence, 0.5) << surface.name;
            // Inverting red turns the curl-free reading over.
            EXPECT_EQ(judge(map, 128, true).direction, greenDown ? GreenDirection::up : GreenDirection::down)
                << surface.name;
        }
    }
}

// A ramp has the same slope everywhere, and ridges along one axis have no slope along the other,
// so turning green over leaves both free of curl and neither reading can win.
TEST(GreenConvention, FlatMapsAndNoiseCannotTell) {
    const int side = 64;
    // clang-format off
    const struct {
        const char* name;
        Bytes pixels;
        GreenDoubt doubt;
    } cases[] = {
        {"grey", Bytes(side * side * 3, 128), GreenDoubt::noRelief},
        {"facing up", encodeSurface(side, [](double, double) { return 0.0; }, false), GreenDoubt::noRelief},
        {"one ramp", encodeSurface(side, [](double x, double y) { return 0.3 * x - 0.2 * y; }, false),
         GreenDoubt::noRelief},
        {"ridges along one axis", encodeSurface(side, [](double x, double) { return 3 * std::sin(x / 5); }, true),
         GreenDoubt::noRelief},
        {"tiny", Bytes(1 * 1 * 3, 200), GreenDoubt::noRelief},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The one-pixel case holds 3 bytes; calling its side 64 would promise 12288.
        const int mapSide = c.pixels.size() == 3 ? 1 : side;
        const GreenConventionHint hint = judge(c.pixels, mapSide);
        EXPECT_EQ(hint.direction, GreenDirection::unknown) << c.name;
        EXPECT_EQ(hint.doubt, c.doubt) << c.name;
    }
    // Noise of every kind of byte, and noise of small tilts as compression leaves it.
    std::mt19937 random(7);
    // A spread of 256 gives red and green from 0 to 255; 24 gives 116 to 139, close around the
    // middle, with blue held at 250. The generator runs on between trials, so each map differs,
    // yet its fixed seed repeats them in every run.
    for (int spread : {256, 24}) {
        for (int trial = 0; trial < 4; ++trial) {
            Bytes noise;
            for (int i = 0; i < 256 * 256; ++i) {
                noise.push_back(static_cast<uint8_t>(128 - spread / 2 + static_cast<int>(random() % spread)));
                noise.push_back(static_cast<uint8_t>(128 - spread / 2 + static_cast<int>(random() % spread)));
                noise.push_back(spread == 256 ? static_cast<uint8_t>(random() % 256) : 250);
            }
            const GreenConventionHint hint = judge(noise, 256);
            EXPECT_EQ(hint.direction, GreenDirection::unknown) << spread << " " << trial;
            EXPECT_EQ(hint.doubt, GreenDoubt::noClearReading) << spread << " " << trial;
        }
    }
}

TEST(GreenConvention, RealMapsAreGreenDown) {
    if (!testdataAvailable()) GTEST_SKIP() << "no shared test data beside the project";
    const struct {
        const char* file;
        int side;
    } maps[] = {{"normal-height/toy_box_normal.png", 256}, {"normal-height/bricks2_normal.jpg", 512}};
    for (const auto& map : maps) {
        Bytes pixels;
        // A failed decode has to end the test here, since judge relies on pixels being filled for
        // this side.
        ASSERT_TRUE(decodeWithImageMagick(testdataPath(map.file), map.side, map.side, 3, pixels)) << map.file;
        const GreenConventionHint hint = judge(pixels, map.side);
        EXPECT_EQ(hint.direction, GreenDirection::down) << map.file;
        EXPECT_GT(hint.confidence, 0.5) << map.file;
    }
}

TEST(GreenConvention, TheHintChangesNoByteOfTheOutput) {
    TempDir dir;
    const Bytes map = makeTga(64, 64, 3, encodeSurface(64, bumps, true));
    writeFileBytes(dir.file("plain.tga"), map);
    writeFileBytes(dir.file("noted.tga"), map);
    const CommandResult plain = runDunerise({"plain.tga"}, dir.path());
    const CommandResult noted = runDunerise({"-verbose", "1", "noted.tga"}, dir.path());
    EXPECT_EQ(plain.err, "");
    // The first line with its newline; without any newline, npos + 1 wraps to 0 and the empty hint
    // fails the comparison below.
    const std::string hint = noted.err.substr(0, noted.err.find('\n') + 1);
    // The confidence is copied from the hint itself, after its last space, so the wording is
    // checked exactly while the number may vary.
    EXPECT_EQ(hint, "noted.tga: green points down (DirectX convention): -invertflags 6 reads it; confidence " +
                        hint.substr(hint.rfind(' ') + 1));
    EXPECT_EQ(readFileBytes(dir.file("plain.tga")), readFileBytes(dir.file("noted.tga")));
    // This comes after the byte comparison because the run converts noted.tga in place once more;
    // its input is the previous run's result, not the made map.
    const CommandResult up = runDunerise({"-verbose", "1", "-invertflags", "7", "noted.tga"}, dir.path());
    EXPECT_NE(up.err.find("green points up (OpenGL convention): -invertflags 5 reads it, not 7;"), std::string::npos)
        << up.err;
}
