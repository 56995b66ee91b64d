// -flatbytes, -holes and -green through the program: what each changes in the
// written files, what -verbose says of it, and that a map they do not concern
// converts as without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/made_surfaces.h"
#include "tests/png_codec.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

// The bytes of `map` (a TGA) converted with `options`, in a folder of its own.
Bytes convertedWith(const Bytes& map, const std::vector<std::string>& options, const std::string& name = "m.tga",
                    std::string* err = nullptr) {
    TempDir dir;
    writeFileBytes(dir.file(name), map);
    std::vector<std::string> args = options;
    args.push_back(name);
    const CommandResult result = runDunerise(args, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    if (err) *err = result.err;
    const std::string stem = name.substr(0, name.rfind('.'));
    return readFileBytes(dir.file(stem + ".tga"));
}

Bytes noiseMap(int side) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(90, 165);
    Bytes pixels;
    for (int p = 0; p < side * side; ++p)
        pixels.insert(pixels.end(), {static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)), 230});
    return makeTga(side, side, 3, pixels);
}

TEST(DecodingOptions, GreenFollowsTheHintOnlyWhereItIsSure) {
    const Bytes up = makeTga(64, 64, 3, encodeSurface(64, bumps, false));
    const Bytes down = makeTga(64, 64, 3, encodeSurface(64, bumps, true));
    struct Case {
        const char* name;
        Bytes map;
        std::vector<std::string> equivalent;  // the options -green 1 must give the same bytes as
    };
    const Case cases[] = {
        {"green up", up, {"-invertflags", "4"}},
        {"green down", down, {}},
        {"noise", noiseMap(64), {}},
        {"flat", makeTga(16, 16, 3, Bytes(16 * 16 * 3, 128)), {}},
        {"one pixel", makeTga(1, 1, 3, Bytes{200, 60, 220}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convertedWith(c.map, {"-green", "1"}), convertedWith(c.map, c.equivalent));
    }
    // The other bits of -invertflags stay as given.
    EXPECT_EQ(convertedWith(up, {"-invertflags", "2", "-green", "1"}), convertedWith(up, {"-invertflags", "0"}));
    EXPECT_EQ(convertedWith(down, {"-invertflags", "4", "-green", "1"}), convertedWith(down, {"-invertflags", "6"}));

    std::string err;
    convertedWith(up, {"-verbose", "1", "-green", "1"}, "m.tga", &err);
    EXPECT_NE(err.find("m.tga: -green 1: green read as pointing up, as the hint says (confidence "), std::string::npos)
        << err;
    EXPECT_NE(err.find("): -invertflags 4\n"), std::string::npos) << err;
    convertedWith(noiseMap(64), {"-verbose", "1", "-green", "1"}, "m.tga", &err);
    EXPECT_NE(err.find("m.tga: -green 1: the hint cannot tell which way green points; -invertflags 6 as given\n"),
              std::string::npos)
        << err;
}

TEST(DecodingOptions, FlatBytesKeepAFlatMapLevelAndSayWhatTheyFound) {
    // Flat blue as an 8-bit encoder writes it: without the option its 128s
    // read as a slight slope, a ramp over the whole map.
    const Bytes flat = makeTga(32, 32, 3, [] {
        Bytes pixels;
        for (int p = 0; p < 32 * 32; ++p) pixels.insert(pixels.end(), {128, 128, 255});
        return pixels;
    }());
    const Bytes ramp = convertedWith(flat, {});
    const Bytes level = convertedWith(flat, {"-flatbytes", "1"});
    const auto alphas = [](const Bytes& tga) {
        std::vector<uint8_t> values;
        for (size_t at = 18 + 3; at < tga.size(); at += 4) values.push_back(tga[at]);
        return values;
    };
    const std::vector<uint8_t> rampAlpha = alphas(ramp), levelAlpha = alphas(level);
    EXPECT_NE(*std::min_element(rampAlpha.begin(), rampAlpha.end()),
              *std::max_element(rampAlpha.begin(), rampAlpha.end()));
    EXPECT_EQ(*std::min_element(levelAlpha.begin(), levelAlpha.end()),
              *std::max_element(levelAlpha.begin(), levelAlpha.end()));

    std::string err;
    convertedWith(flat, {"-verbose", "1", "-flatbytes", "1"}, "m.tga", &err);
    EXPECT_NE(err.find("m.tga: -flatbytes: a zero component is stored as red 128, green 128\n"), std::string::npos)
        << err;
    // A map of one byte per channel short of the middle: found as 127.
    const Bytes low = makeTga(16, 16, 3, [] {
        Bytes pixels;
        for (int p = 0; p < 16 * 16; ++p) pixels.insert(pixels.end(), {127, 127, 255});
        return pixels;
    }());
    convertedWith(low, {"-verbose", "1", "-flatbytes", "1"}, "m.tga", &err);
    EXPECT_NE(err.find("m.tga: -flatbytes: a zero component is stored as red 127, green 127\n"), std::string::npos)
        << err;
}

// A PNG of the bumps surface inside a disc; outside it black, or with alpha
// (0 outside, 255 inside, or graded).
Bytes discPng(int side, bool black, int alphaKind) {
    const Bytes surface = encodeSurface(side, bumps, true);
    std::vector<uint16_t> samples;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool inside = (x - 64) * (x - 64) + (y - 64) * (y - 64) < 50 * 50;
            for (int c = 0; c < 3; ++c) {
                const uint8_t byte = surface[(static_cast<size_t>(y) * side + x) * 3 + c];
                samples.push_back(inside || !black ? byte : 0);
            }
            const int alpha = alphaKind == 1 ? (inside ? 255 : 0) : (x * 255) / (side - 1);
            samples.push_back(static_cast<uint16_t>(alpha));
        }
    }
    png_codec::EncodeRequest request;
    request.width = side;
    request.height = side;
    request.colourType = 6;
    request.bitDepth = 8;
    return png_codec::encodePng(request, samples);
}

// The depth bytes of a TGA's pixels inside the disc of discPng.
std::vector<uint8_t> depthInsideDisc(const Bytes& tga, int side) {
    std::vector<uint8_t> depth;
    for (int row = 0; row < side; ++row) {
        // Rows bottom first in the TGA, top first in the PNG.
        const int y = side - 1 - row;
        for (int x = 0; x < side; ++x) {
            if ((x - 64) * (x - 64) + (y - 64) * (y - 64) >= 50 * 50) continue;
            depth.push_back(tga[18 + (static_cast<size_t>(row) * side + x) * 4 + 3]);
        }
    }
    return depth;
}

TEST(DecodingOptions, HolesAreLeftOutOfTheRangeAndOnlyAZeroOrFullAlphaMarksThem) {
    struct Case {
        const char* name;
        bool black;
        int alphaKind;     // 1: a mask, 2: graded
        bool sameAsPlain;  // -holes changes nothing
    };
    const Case cases[] = {
        {"black background", true, 2, false},
        {"alpha mask", false, 1, false},
        {"graded alpha, no holes", false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = discPng(128, c.black, c.alphaKind);
        std::string err;
        const Bytes plain = convertedWith(png, {}, "m.png");
        const Bytes holes = convertedWith(png, {"-verbose", "1", "-holes", "1"}, "m.png", &err);
        EXPECT_EQ(holes == plain, c.sameAsPlain);
        EXPECT_NE(err.find("m.png: -holes: "), std::string::npos) << err;
        if (c.sameAsPlain) continue;
        // The disc's depth spans the whole range: the holes took no part in it.
        const std::vector<uint8_t> inside = depthInsideDisc(holes, 128);
        EXPECT_EQ(*std::min_element(inside.begin(), inside.end()), 0);
        EXPECT_EQ(*std::max_element(inside.begin(), inside.end()), 255);
    }
}

}  // namespace
