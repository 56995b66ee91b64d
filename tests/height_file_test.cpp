// End-to-end runs with -heightfile: the 16-bit height PNG beside the TGA, its
// values against the alpha byte, its range chunk and name, a failed write,
// and everything else as without the option.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image.h"
#include "tests/height_files.h"
#include "tests/png_codec.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

// The alpha bytes of a written TGA, bottom row first.
Bytes alphaOf(const std::string& path) {
    Image image;
    Bytes alpha;
    if (!loadTga(image, path.c_str()).ok() || image.components != 4) return alpha;
    for (int32_t p = 0; p < image.width * image.height; ++p)
        alpha.push_back(image.pixels[static_cast<size_t>(p) * 4 + 3]);
    return alpha;
}

// The assertions here end only this helper; the calling test goes on after a mismatch.
void expectAgreesWithAlpha(const HeightPng& heights, const Bytes& alpha) {
    ASSERT_EQ(heights.values.size(), alpha.size());
    for (size_t p = 0; p < alpha.size(); ++p) {
        // 257 is 65535 / 255, so the division brings a height onto the byte's scale. A height of
        // 32768 becomes about 127.5, which accepts an alpha of 127 or 128 and refuses 126 or 129;
        // the two may thus round differently but not drift apart by a whole step.
        ASSERT_LT(std::fabs(heights.values[p] / 257.0 - alpha[p]), 1.0) << p;
    }
}

}  // namespace

// Under -anysize the solver works on the map padded to a power of two on each
// side: the 16-bit depth is made at that size too and cut back like the byte
// (a buffer of the map's longer side squared would be overrun).
TEST(HeightFile, AMapPaddedByAnysizeKeepsItsOwnSize) {
    TempDir dir;
    writeFileBytes(dir.file("odd.tga"), bumpyNormalMap(100, 60, 5));
    const CommandResult result = runDunerise({"-anysize", "1", "-heightfile", "1", "odd.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "odd.tga - odd.tga\n");
    EXPECT_EQ(result.exitStatus, 0);
    HeightPng heights;
    ASSERT_TRUE(readHeightPng(dir.file("odd_height.png"), heights));
    EXPECT_EQ(heights.width, 100);
    EXPECT_EQ(heights.height, 60);
    expectAgreesWithAlpha(heights, alphaOf(dir.file("odd.tga")));
}

// -exact solves the map at its own size, as the height file has it.
TEST(HeightFile, AMapSolvedExactlyKeepsItsOwnSize) {
    TempDir dir;
    writeFileBytes(dir.file("odd.tga"), bumpyNormalMap(90, 50, 5));
    const CommandResult result = runDunerise({"-exact", "1", "-heightfile", "1", "odd.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "odd.tga - odd.tga\n");
    HeightPng heights;
    ASSERT_TRUE(readHeightPng(dir.file("odd_height.png"), heights));
    EXPECT_EQ(heights.width, 90);
    EXPECT_EQ(heights.height, 50);
    expectAgreesWithAlpha(heights, alphaOf(dir.file("odd.tga")));
}

TEST(HeightFile, HoldsTheDepthAtSixteenBitsBesideTheTga) {
    TempDir plain;
    TempDir with;
    // The same map goes into two folders, so that the run without the option gives a reference for
    // the printed lines and for the TGA's bytes.
    for (const TempDir* dir : {&plain, &with}) writeFileBytes(dir->file("wall.tga"), bumpyNormalMap(64, 32, 3));
    const CommandResult without = runDunerise({"wall.tga"}, plain.path());
    const CommandResult result = runDunerise({"-heightfile", "1", "wall.tga"}, with.path());
    EXPECT_EQ(result.out, without.out);
    EXPECT_EQ(result.out, banner + "wall.tga - wall.tga\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFileBytes(with.file("wall.tga")), readFileBytes(plain.file("wall.tga")));
    EXPECT_EQ(listFilesRecursively(with.path()), (std::vector<std::string>{"wall.tga", "wall_height.png"}));

    HeightPng heights;
    ASSERT_TRUE(readHeightPng(with.file("wall_height.png"), heights));
    EXPECT_EQ(heights.width, 64);
    EXPECT_EQ(heights.height, 32);
    expectAgreesWithAlpha(heights, alphaOf(with.file("wall.tga")));
    // Full use of the 16 bits: both ends, and far more levels than a byte has.
    std::vector<bool> seen(65536, false);
    int levels = 0;
    // Counts distinct values, so the look at seen has to come before the mark. The map has 64 * 32
    // = 2048 pixels, which is the most levels there can be; a height merely widened from a byte
    // would stop at 256.
    for (const uint16_t v : heights.values) {
        if (!seen[v]) ++levels;
        seen[v] = true;
    }
    EXPECT_TRUE(seen[0] && seen[65535]);
    EXPECT_GT(levels, 1000);
    // Text that does not start with a number reads as 0, so a missing or garbled range fails the
    // lower bound.
    const double range = std::atof(heights.range.c_str());
    EXPECT_GT(range, 0.5) << heights.range;
    EXPECT_LT(range, 100.0) << heights.range;

    // -verbose prints the range; bit 4 inverts the values as it inverts the byte.
    const CommandResult verbose =
        runDunerise({"-verbose", "1", "-invertflags", "2", "-heightfile", "1", "wall.tga"}, with.path());
    EXPECT_EQ(verbose.out, without.out);
    EXPECT_NE(verbose.err.find("wall_height.png: height file written; its values 0 to 65535 span a height range of "),
              std::string::npos)
        << verbose.err;
    HeightPng inverted;
    ASSERT_TRUE(readHeightPng(with.file("wall_height.png"), inverted));
    ASSERT_EQ(inverted.values.size(), heights.values.size());
    // This run read the wall.tga that the first run had written, so an exact mirror also needs the
    // normals in it to have come through that conversion unchanged.
    for (size_t p = 0; p < heights.values.size(); ++p) ASSERT_EQ(inverted.values[p], 65535 - heights.values[p]) << p;
    // Inversion swaps the ends of the scale but not the distance between them.
    EXPECT_EQ(inverted.range, heights.range);
}

TEST(HeightFile, FlatMapAndTheBorderLift) {
    TempDir dir;
    writeFileBytes(dir.file("flat.tga"), makeTga(16, 16, 3, Bytes(16 * 16 * 3, 128)));
    writeFileBytes(dir.file("even.tga"), makeTga(16, 16, 3, Bytes(16 * 16 * 3, 128)));
    writeFileBytes(dir.file("lifted.tga"), bumpyNormalMap(32, 32, 5));
    // Options apply to the arguments after them: flat.tga runs with the defaults, even.tga without
    // bit 4, and lifted.tga with bit 4 set again and the border lift added.
    const CommandResult result = runDunerise({"-heightfile", "1", "flat.tga", "-invertflags", "2", "even.tga",
                                              "-invertflags", "6", "-liftborder", "5", "lifted.tga"},
                                             dir.path());
    EXPECT_EQ(result.exitStatus, 0);
    HeightPng flat;
    HeightPng even;
    ASSERT_TRUE(readHeightPng(dir.file("flat_height.png"), flat));
    ASSERT_TRUE(readHeightPng(dir.file("even_height.png"), even));
    // A map with one normal throughout has no range to stretch, so every pixel takes the middle
    // value. Without bit 4 that is mirrored like any other height: 65535 - 32768 = 32767.
    EXPECT_EQ(flat.values, std::vector<uint16_t>(256, 32768));
    EXPECT_EQ(even.values, std::vector<uint16_t>(256, 32767));
    EXPECT_EQ(flat.range, "0");

    HeightPng lifted;
    ASSERT_TRUE(readHeightPng(dir.file("lifted_height.png"), lifted));
    // The lift has to reach the 16-bit heights and the alpha byte alike, or the two would part
    // near the border.
    expectAgreesWithAlpha(lifted, alphaOf(dir.file("lifted.tga")));
    // The outermost ring is lifted all the way; the band reaches 5 pixels in.
    for (int i = 0; i < 32; ++i) {
        // With the bottom row first, index i walks along the bottom row and i * 32 up the left
        // column; i = 31 gives 31, the bottom right corner, and 992, the top left one.
        EXPECT_EQ(lifted.values[i], 65535) << i;
        EXPECT_EQ(lifted.values[static_cast<size_t>(i) * 32], 65535) << i;
    }
}

TEST(HeightFile, NamedAfterTheMapForEveryKindOfInput) {
    TempDir dir;
    writeFileBytes(dir.file("a.tga"), bumpyNormalMap(16, 16, 1));
    writeFileBytes(dir.file("b.PNG"), png_codec::stripedNormalPng(16));
    writeFileBytes(dir.file("grey.tga"), makeTga(16, 16, 1, Bytes(256, 9)));
    const CommandResult result = runDunerise({"-heightfile", "1", "a.tga", "b.PNG", "grey.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "a.tga - a.tga\nb.PNG - b.tga\ngrey.tga - ERROR\n");
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"a.tga", "a_height.png", "b.PNG", "b.tga", "b_height.png", "grey.tga"}));
}

TEST(HeightFile, ArchiveMapsGetOneEachBesideThemAndCompanionsNone) {
    TempDir dir;
    // b_s.tga is a companion, not a normal map. c_local.tga is 3 by 5 (45 bytes in three
    // channels), and as -anysize is not given, no height file is expected for it.
    ASSERT_TRUE(writeZipArchive(dir.file("maps.pk4"), {{"textures/a/b_local.tga", bumpyNormalMap(16, 16, 2)},
                                                       {"textures/a/b_s.tga", bumpyNormalMap(16, 16, 7, 4)},
                                                       {"textures/a/c_local.tga", makeTga(3, 5, 3, Bytes(45, 100))}}));
    for (const char* saveflags : {"0", "5"}) {
        SCOPED_TRACE(saveflags);
        const CommandResult without = runDunerise({"-saveflags", saveflags, "maps.pk4"}, dir.path());
        const CommandResult result = runDunerise({"-heightfile", "1", "-saveflags", saveflags, "maps.pk4"}, dir.path());
        EXPECT_EQ(result.out, without.out);
        EXPECT_TRUE(fileExists(dir.file("textures/a/b_local_height.png")));
        EXPECT_FALSE(fileExists(dir.file("textures/a/b_s_height.png")));
        EXPECT_FALSE(fileExists(dir.file("textures/a/c_local_height.png")));
        // Under 0 the extracted map is gone after the run, under 5 it stays; only then is there an
        // alpha channel to compare the heights with.
        EXPECT_EQ(fileExists(dir.file("textures/a/b_local.tga")), std::string(saveflags) == "5");
        HeightPng heights;
        ASSERT_TRUE(readHeightPng(dir.file("textures/a/b_local_height.png"), heights));
        EXPECT_EQ(heights.width, 16);
        if (std::string(saveflags) == "5") expectAgreesWithAlpha(heights, alphaOf(dir.file("textures/a/b_local.tga")));
        // Both rounds share the folder, so the height file of the first has to go, or it could
        // satisfy the existence check of the second.
        std::remove(dir.file("textures/a/b_local_height.png").c_str());
    }
}

TEST(HeightFile, AFailedWriteChangesNoLineButTheExitStatus) {
    TempDir dir;
    writeFileBytes(dir.file("wall.tga"), bumpyNormalMap(16, 16, 4));
    // A folder where the height file would go: it cannot be replaced.
    ASSERT_EQ(mkdir(dir.file("wall_height.png").c_str(), 0777), 0);
    // The file inside keeps the folder from being empty, so it cannot simply be removed or renamed
    // over. It also makes the folder show up in the listing below, which names files and not empty
    // folders.
    writeFileBytes(dir.file("wall_height.png/keep"), Bytes{1, 2, 3});
    const CommandResult quiet = runDunerise({"-heightfile", "1", "wall.tga"}, dir.path());
    EXPECT_EQ(quiet.out, banner + "wall.tga - wall.tga\n");
    EXPECT_EQ(quiet.err, "");
    // The map itself converted and its line says so; without -verbose the exit status is the only
    // sign of the lost height file.
    EXPECT_EQ(quiet.exitStatus, 1);
    const CommandResult verbose = runDunerise({"-verbose", "1", "-heightfile", "1", "wall.tga"}, dir.path());
    EXPECT_EQ(verbose.out, quiet.out);
    EXPECT_EQ(verbose.exitStatus, 1);
    // The comparison stops before the reason, whose wording comes from the system.
    EXPECT_NE(verbose.err.find("wall_height.png: height file not written: cannot write it: "), std::string::npos)
        << verbose.err;
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"wall.tga", "wall_height.png/keep"}));
}

// A height file takes the place only of nothing or of an earlier height file
// of ours (known by its range chunk); a user's file of that name stays, and
// the exit status says the height file was not written.
TEST(HeightFile, ReplacesOnlyNothingOrAnEarlierHeightFile) {
    const auto png = [](int colourType, int bitDepth, int channels, const std::string& heightRange) {
        png_codec::EncodeRequest request;
        request.width = request.height = 4;
        request.colourType = colourType;
        request.bitDepth = bitDepth;
        request.heightRange = heightRange;
        return png_codec::encodePng(request, std::vector<uint16_t>(16 * channels, 100));
    };
    struct Existing {
        const char* what;
        Bytes bytes;  // empty: no file there
        bool replaced;
    };
    const std::vector<Existing> cases = {
        {"nothing", {}, true},
        {"an earlier height file", png(SPNG_COLOR_TYPE_GRAYSCALE, 16, 1, "1.5"), true},
        {"a user's normal map", png(SPNG_COLOR_TYPE_TRUECOLOR, 8, 3, ""), false},
        {"a grey picture without the chunk", png(SPNG_COLOR_TYPE_GRAYSCALE, 16, 1, ""), false},
        {"no PNG at all", textBytes("notes"), false},
    };
    for (const Existing& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFileBytes(dir.file("wall.tga"), bumpyNormalMap(16, 16, 4));
        if (!c.bytes.empty()) writeFileBytes(dir.file("wall_height.png"), c.bytes);
        const CommandResult result = runDunerise({"-verbose", "1", "-heightfile", "1", "wall.tga"}, dir.path());
        EXPECT_EQ(result.out, banner + "wall.tga - wall.tga\n");
        EXPECT_EQ(result.exitStatus, c.replaced ? 0 : 1);
        HeightPng heights;
        EXPECT_EQ(readHeightPng(dir.file("wall_height.png"), heights) && heights.width == 16, c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(readFileBytes(dir.file("wall_height.png")), c.bytes);
            EXPECT_NE(result.err.find("wall_height.png: height file not written: a file of that name is there that "
                                      "is no height file of this program"),
                      std::string::npos)
                << result.err;
        }
    }
}

// The solver works on a padded square (a rectangle, or -anysize) or at the
// map's own size (-tile): the height file has the map's size either way.
TEST(HeightFile, PaddedAndTiledMapsKeepTheirOwnSize) {
    struct Case {
        std::string name;
        int width;
        int height;
        std::vector<std::string> options;
    };
    // The first two have power-of-two sides and need no option; 48 by 20 relies on -anysize, and
    // 30 by 18 on -tile alone.
    const std::vector<Case> cases = {
        {"wide", 64, 16, {}},
        {"tall", 8, 32, {}},
        {"odd", 48, 20, {"-anysize", "1"}},
        {"tiled", 30, 18, {"-tile", "1"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(dir.file(c.name + ".tga"), bumpyNormalMap(c.width, c.height, c.width));
        std::vector<std::string> args = c.options;
        // The options go in front of the file name, since they act only on the arguments that
        // follow them.
        args.insert(args.end(), {"-heightfile", "1", c.name + ".tga"});
        const CommandResult result = runDunerise(args, dir.path());
        EXPECT_EQ(result.out, banner + c.name + ".tga - " + c.name + ".tga\n");
        EXPECT_EQ(result.exitStatus, 0);
        HeightPng heights;
        ASSERT_TRUE(readHeightPng(dir.file(c.name + "_height.png"), heights));
        // Both sides are checked because the pixel count alone would not notice them swapped: 64
        // by 16 and 16 by 64 both hold 1024 values.
        EXPECT_EQ(heights.width, c.width);
        EXPECT_EQ(heights.height, c.height);
        expectAgreesWithAlpha(heights, alphaOf(dir.file(c.name + ".tga")));
    }
}

// Under -heightfile 2 the height file is the one result: the line names it, no
// TGA is written beside any input or over a TGA input, and of an archive only
// the maps' height files appear. Run again, the height files are passed over.
TEST(HeightFile, TwoWritesTheHeightFileAloneForEveryKindOfInput) {
    TempDir dir;
    writeFileBytes(dir.file("a.tga"), bumpyNormalMap(16, 16, 1));
    writeFileBytes(dir.file("brick.png"), png_codec::stripedNormalPng(16));
    // The artist's colour map beside the normal map stays as it is.
    writeFileBytes(dir.file("brick.tga"), textBytes("the colour map"));
    writeFileBytes(dir.file("grey.tga"), makeTga(16, 16, 1, Bytes(256, 9)));
    ASSERT_TRUE(writeZipArchive(dir.file("maps.pk4"), {{"t/b_local.tga", bumpyNormalMap(16, 16, 2)},
                                                       {"t/b_d.tga", bumpyNormalMap(16, 16, 7, 4)}}));
    // A file of the map's name from before stays too.
    ASSERT_EQ(mkdir(dir.file("t").c_str(), 0777), 0);
    writeFileBytes(dir.file("t/b_local.tga"), textBytes("mine"));
    const Bytes tgaInput = readFileBytes(dir.file("a.tga"));

    const CommandResult result =
        runDunerise({"-heightfile", "2", "-saveflags", "7", "a.tga", "brick.png", "grey.tga", "maps.pk4"}, dir.path());
    EXPECT_EQ(result.out, banner +
                              "a.tga - a_height.png\nbrick.png - brick_height.png\ngrey.tga - ERROR\nmaps.pk4\n"
                              "0001 t/b_local.tga - (16,16) - (0) OK\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"a.tga", "a_height.png", "brick.png", "brick.tga", "brick_height.png",
                                        "grey.tga", "maps.pk4", "t/b_local.tga", "t/b_local_height.png"}));
    EXPECT_EQ(readFileBytes(dir.file("a.tga")), tgaInput);
    EXPECT_EQ(readFileBytes(dir.file("brick.tga")), textBytes("the colour map"));
    EXPECT_EQ(readFileBytes(dir.file("t/b_local.tga")), textBytes("mine"));
    HeightPng heights;
    ASSERT_TRUE(readHeightPng(dir.file("brick_height.png"), heights));
    EXPECT_EQ(heights.width, 16);

    // The same heights as -heightfile 1 gives beside its TGA.
    TempDir beside;
    writeFileBytes(beside.file("brick.png"), readFileBytes(dir.file("brick.png")));
    runDunerise({"-heightfile", "1", "brick.png"}, beside.path());
    EXPECT_EQ(readFileBytes(beside.file("brick_height.png")), readFileBytes(dir.file("brick_height.png")));

    // Run again over everything: the program's own height files are no inputs.
    const CommandResult again = runDunerise({"-heightfile", "2", "brick.png", "brick_height.png"}, dir.path());
    EXPECT_EQ(again.out,
              banner + "brick.png - brick_height.png\nbrick_height.png - passed over (a height file of this tool)\n");
    EXPECT_EQ(again.exitStatus, 0);
}

// Alone, the EXR takes the PNG's place when it is asked for.
TEST(HeightFile, TwoWithTheExrWritesTheExrAlone) {
    TempDir dir;
    writeFileBytes(dir.file("a.tga"), bumpyNormalMap(16, 16, 1));
    const CommandResult result = runDunerise({"-heightfile", "2", "-heightexr", "1", "a.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "a.tga - a_height.exr\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"a.tga", "a_height.exr"}));
}
