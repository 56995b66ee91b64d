// The TGA reader and writer against programs we did not write: GIMP's files
// with the pictures they were made from, files that ImageMagick wrote, and
// ImageMagick reading what we write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "image/image.h"
#include "tests/test_support.h"

namespace {

using testing_support::Bytes;
using testing_support::loadTga;
using testing_support::rawFormat;
using testing_support::reversedRows;
using testing_support::runConvert;
using testing_support::shellQuoted;
using testing_support::TempDir;
using testing_support::writeTga;

// ImageMagick's decode as 8-bit samples, top row first. Without -auto-orient
// it hands a TGA's rows over in file order and leaves the origin to a tag.
bool magickSamples(const std::string& path, int components, Bytes& samples) {
    return runConvert(shellQuoted(path) + " -auto-orient -depth 8 " + rawFormat(components) + ":-", samples);
}

// The record keeps the bottom row first; the raw decodes give the top row first.
Bytes topRowFirst(const Image& image) {
    return reversedRows(image.pixels.get(), image.width, image.height, image.components);
}

::testing::AssertionResult samePicture(const Bytes& actual, const Bytes& expected, int width, int components) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " samples where " << expected.size() << " were expected";
    }
    const size_t rowBytes = static_cast<size_t>(width) * components;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            return ::testing::AssertionFailure()
                   << "pixel (" << i % rowBytes / components << ", " << i / rowBytes << " from the top), channel "
                   << i % components << ": " << int(actual[i]) << " where " << int(expected[i]) << " was expected";
        }
    }
    return ::testing::AssertionSuccess();
}

class TgaInterop : public ::testing::Test {
protected:
    void SetUp() override {
        Bytes ignored;
        if (!runConvert("-version >/dev/null 2>&1", ignored)) {
            GTEST_SKIP() << "ImageMagick's convert is not on the PATH (scripts/install-deps.sh installs it)";
        }
    }
};

TEST_F(TgaInterop, GimpFilesDecodeToTheirPicturesOrAreRefused) {
    const std::string folder = testing_support::testdataPath("tga-gimp");
    if (!testing_support::testdataAvailable())
        GTEST_SKIP() << "no shared test data beside the project: GIMP's TGA files not checked";
    ASSERT_TRUE(testing_support::fileExists(folder)) << folder;

    struct Case {
        const char* picture;
        const char* compression;
        int components;  // 0: refused
    };
    // clang-format off
    const Case cases[] = {
        {"1x1_l", "raw", 1},
        {"1x1_l", "rle", 0},  // run-length grey (type 11) is not among the types read
        {"200x32_l", "raw", 1},
        {"200x32_l", "rle", 0},
        {"200x32_la", "raw", 0},  // grey and alpha in 16 bits
        {"200x32_la", "rle", 0},
        {"200x32_p", "raw", 0},  // colour-mapped (types 1 and 9)
        {"200x32_p", "rle", 0},
        {"200x32_rgb", "raw", 3},  // GIMP wrote this one's top-left variant run-length encoded all the same
        {"200x32_rgb", "rle", 3},
        {"200x32_rgba", "raw", 4},
        {"200x32_rgba", "rle", 4},
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const char* origin : {"bl", "tl"}) {
            const std::string name = std::string(c.picture) + "_" + origin + "_" + c.compression + ".tga";
            SCOPED_TRACE(name);
            const std::string path = folder + "/" + name;
            ASSERT_TRUE(testing_support::fileExists(path));
            Image image;
            const int result = loadTga(image, path.c_str()).ok();
            if (c.components == 0) {
                EXPECT_EQ(0, result);
                EXPECT_EQ(nullptr, image.pixels);
                EXPECT_EQ(0, image.width);
                EXPECT_EQ(0, image.height);
                continue;
            }
            ASSERT_EQ(1, result);
            ASSERT_EQ(c.components, image.components);
            Bytes expected;
            ASSERT_TRUE(magickSamples(folder + "/" + c.picture + ".png", c.components, expected));
            EXPECT_TRUE(samePicture(topRowFirst(image), expected, image.width, c.components));
        }
    }
}

// tests/fixtures/tga/make_fixtures.sh says how ImageMagick wrote each file.
TEST_F(TgaInterop, ImageMagickFilesDecodeAsImageMagickDecodesThem) {
    struct Case {
        const char* file;
        int components;
    };
    const Case cases[] = {
        {"rgb_rle_id.tga", 3},    {"rgb_rle_top_left.tga", 3},
        {"rgb_top_right.tga", 3}, {"rgba_rle_bottom_right.tga", 4},
        {"grey_top_left.tga", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = testing_support::sourcePath(std::string("tests/fixtures/tga/") + c.file);
        Image image;
        ASSERT_TRUE(loadTga(image, path.c_str()).ok());
        ASSERT_EQ(c.components, image.components);
        EXPECT_EQ(141, image.width);
        EXPECT_EQ(5, image.height);
        Bytes expected;
        ASSERT_TRUE(magickSamples(path, c.components, expected));
        EXPECT_TRUE(samePicture(topRowFirst(image), expected, image.width, c.components));
    }
}

// dunerise's own output, and the writer's files with one and three components,
// which the program never writes but the writer supports.
TEST_F(TgaInterop, WrittenFilesReadBackByImageMagick) {
    struct Case {
        const char* how;
        int components;  // of the picture written, or converted
        bool throughDunerise;
    };
    const Case cases[] = {
        {"dunerise, from a 24-bit normal map", 3, true},
        {"writeTga, grey", 1, false},
        {"writeTga, RGB", 3, false},
        {"writeTga, RGBA", 4, false},
    };
    // Powers of two, wider than high so that a transposed picture shows; a blue
    // near 255 keeps every normal off the flat rule, so dunerise keeps the colours.
    const int width = 16;
    const int height = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Bytes picture;  // top row first
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int channel = 0; channel < c.components; ++channel) {
                    picture.push_back(
                        static_cast<uint8_t>(channel == 2 ? 255 - y : 11 * x + 29 * y + 70 * channel + 3));
                }
            }
        }
        const Bytes stored = reversedRows(picture.data(), width, height, c.components);

        TempDir dir;
        const std::string path = dir.file("map.tga");
        if (c.throughDunerise) {
            testing_support::writeFileBytes(path, testing_support::makeTga(width, height, c.components, stored));
            const testing_support::CommandResult run = testing_support::runDunerise({"map.tga"}, dir.path());
            ASSERT_EQ(0, run.exitStatus) << run.out;
        } else {
            Image source;
            source.width = width;
            source.height = height;
            source.components = c.components;
            source.pixels = std::make_unique<uint8_t[]>(stored.size());
            std::copy(stored.begin(), stored.end(), source.pixels.get());
            ASSERT_TRUE(writeTga(source, path.c_str()).ok());
        }

        Image ours;
        ASSERT_TRUE(loadTga(ours, path.c_str()).ok());
        const int written = ours.components;
        EXPECT_EQ(c.throughDunerise ? 4 : c.components, written);
        Bytes size;
        ASSERT_TRUE(runConvert(shellQuoted(path) + " -format '%w %h' info:", size));
        EXPECT_EQ("16 8", std::string(size.begin(), size.end()));
        // ImageMagick and our reader agree on every sample, and the picture's
        // own channels are there the right way up.
        Bytes magick;
        ASSERT_TRUE(magickSamples(path, written, magick));
        EXPECT_TRUE(samePicture(magick, topRowFirst(ours), width, written));
        ASSERT_TRUE(magickSamples(path, c.components, magick));
        EXPECT_TRUE(samePicture(magick, picture, width, c.components));
    }
}

}  // namespace
