// End-to-end runs with -heightexr: the 32-bit float EXR beside the TGA, its
// values against the 16-bit height PNG's, its name and placement, and the
// files it does not write over.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/exr_reading.h"
#include "tests/height_files.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

// The EXR holds what the PNG holds before quantisation: each value within one
// 16-bit step of the PNG's sample times its range / 65535, the same range.
void expectAgreesWithPng(const std::string& exrPath, const std::string& pngPath) {
    exr_reading::HeightExr exr;
    HeightPng png;
    ASSERT_TRUE(exr_reading::readHeightExr(exrPath, exr)) << exrPath;
    ASSERT_TRUE(readHeightPng(pngPath, png)) << pngPath;
    ASSERT_EQ(exr.width, png.width);
    ASSERT_EQ(exr.height, png.height);
    EXPECT_TRUE(exr.oneFloatChannelY && exr.windowsAgree && exr.zip && exr.increasingY && exr.scanLines);
    const float range = std::strtof(png.range.c_str(), nullptr);
    EXPECT_EQ(exr.range, range);
    // One step, and the rounding of a value of up to range to a float.
    const double step = range / 65535.0;
    const double allowed = step + range * FLT_EPSILON;
    for (size_t p = 0; p < exr.values.size(); ++p) {
        ASSERT_LE(std::fabs(exr.values[p] - png.values[p] * step), allowed) << exrPath << " pixel " << p;
    }
}

}  // namespace

TEST(HeightExr, HoldsTheHeightsOfTheSixteenBitFileBeforeQuantisation) {
    TempDir dir;
    writeFileBytes(dir.file("wall.tga"), bumpyNormalMap(64, 64, 1));
    writeFileBytes(dir.file("lifted.tga"), bumpyNormalMap(32, 32, 2));
    writeFileBytes(dir.file("wide.tga"), bumpyNormalMap(64, 16, 3));
    writeFileBytes(dir.file("odd.tga"), bumpyNormalMap(40, 24, 4));
    writeFileBytes(dir.file("seam.tga"), bumpyNormalMap(48, 20, 5));
    const CommandResult result = runDunerise({"-heightfile", "1", "-heightexr", "1", "wall.tga", "-liftborder", "6",
                                              "-invertflags", "2", "lifted.tga", "wide.tga", "-liftborder", "0",
                                              "-anysize", "1", "odd.tga", "-anysize", "0", "-tile", "1", "seam.tga"},
                                             dir.path());
    EXPECT_EQ(result.out, banner +
                              "wall.tga - wall.tga\nlifted.tga - lifted.tga\nwide.tga - wide.tga\n"
                              "odd.tga - odd.tga\nseam.tga - seam.tga\n");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (const std::string name : {"wall", "lifted", "wide", "odd", "seam"}) {
        SCOPED_TRACE(name);
        expectAgreesWithPng(dir.file(name + "_height.exr"), dir.file(name + "_height.png"));
    }
}

TEST(HeightExr, AloneItWritesTheExrAndNoPngAndItsNameFollowsTheResult) {
    TempDir dir;
    writeFileBytes(dir.file("a.tga"), bumpyNormalMap(32, 32, 1));
    writeFileBytes(dir.file("b.PNG"), Bytes());
    ASSERT_EQ(std::system(("mkdir " + dir.file("out")).c_str()), 0);
    const CommandResult result = runDunerise({"-heightexr", "1", "a.tga", "-outdir", "out", "a.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "a.tga - a.tga\na.tga - a.tga\n");
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"a.tga", "a_height.exr", "b.PNG", "out/a.tga", "out/a_height.exr"}));
}

// A file of the EXR's name that no run of ours wrote stays as it was; the
// line is as always, the exit status and -verbose say so.
TEST(HeightExr, AForeignFileOfItsNameStays) {
    TempDir dir;
    writeFileBytes(dir.file("wall.tga"), bumpyNormalMap(32, 32, 1));
    exr_reading::writeForeignExr(dir.file("wall_height.exr"), 32, 32);
    const Bytes foreign = readFileBytes(dir.file("wall_height.exr"));
    const CommandResult result = runDunerise({"-verbose", "1", "-heightexr", "1", "wall.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "wall.tga - wall.tga\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("wall_height.exr: height file not written: a file of that name is there that is no "
                              "height file of this program (it carries no dunerise:HeightRange attribute): it stays "
                              "as it is\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readFileBytes(dir.file("wall_height.exr")), foreign);

    // One of ours is replaced by the next run.
    ASSERT_EQ(std::remove(dir.file("wall_height.exr").c_str()), 0);
    EXPECT_EQ(runDunerise({"-heightexr", "1", "wall.tga"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(runDunerise({"-heightexr", "1", "-invertflags", "0", "wall.tga"}, dir.path()).exitStatus, 0);
}

// An archive's normal maps get theirs beside them, below the archive's folder.
TEST(HeightExr, ArchiveMapsGetOneEachBesideThem) {
    TempDir dir;
    ASSERT_TRUE(writeZipArchive(dir.file("maps.pk4"), {{"textures/a/b_local.tga", bumpyNormalMap(16, 16, 2)},
                                                       {"textures/a/b_s.tga", bumpyNormalMap(16, 16, 7, 4)}}));
    const CommandResult without = runDunerise({"maps.pk4"}, dir.path());
    const CommandResult result = runDunerise({"-heightfile", "1", "-heightexr", "1", "maps.pk4"}, dir.path());
    EXPECT_EQ(result.out, without.out);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(fileExists(dir.file("textures/a/b_s_height.exr")));
    expectAgreesWithPng(dir.file("textures/a/b_local_height.exr"), dir.file("textures/a/b_local_height.png"));
    // A file of its name that is no height file of ours stays.
    writeFileBytes(dir.file("textures/a/b_local_height.exr"), textBytes("mine"));
    EXPECT_EQ(runDunerise({"-heightexr", "1", "maps.pk4"}, dir.path()).exitStatus, 1);
    EXPECT_EQ(readFileBytes(dir.file("textures/a/b_local_height.exr")), textBytes("mine"));
}
