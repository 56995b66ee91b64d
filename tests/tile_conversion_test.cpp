// End-to-end runs with -tile 1: any size converts at its own size, the
// options act as in the default mode (-liftborder afterwards, -saveflags and
// the companions of an archive), and -tile 0 goes back to the default mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map_conversion.h"
#include "app/settings.h"
#include "image/depth_transfer.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "tests/made_surfaces.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

// The image a TGA file decodes to, converted by the pipeline with -tile 1 and
// the -liftborder given.
bool tiledImage(const Bytes& tga, Image& image, int32_t liftborder = 0) {
    // Only these two settings differ from the defaults. The image is converted in place, and the
    // result is false when either step fails; a map that could not be decoded never reaches
    // convertMap. The tests use it as the reference for what the program writes.
    Settings values;
    values.tile = 1;
    values.liftborder = liftborder;
    PoissonSolver solver;
    return readTga(image, tga.data(), static_cast<int32_t>(tga.size())).ok() &&
           convertMap(image, values, solver).converted();
}

}  // namespace

TEST(TileConversion, AnySizeConvertsAtItsOwnSize) {
    TempDir dir;
    const Bytes wide = bumpyNormalMap(1000, 600, 1);
    const Bytes prime = bumpyNormalMap(37, 11, 2);
    writeFileBytes(dir.file("wide.tga"), wide);
    writeFileBytes(dir.file("prime.tga"), prime);
    // Without the option these sizes are refused as before.
    CommandResult result = runDunerise({"wide.tga", "prime.tga"}, dir.path());
    // Both maps are reported as errors, and the refused file must keep its bytes, since the next
    // run converts the same file.
    EXPECT_EQ(result.out, banner + "wide.tga - ERROR\nprime.tga - ERROR\n");
    EXPECT_TRUE(readFileBytes(dir.file("wide.tga")) == wide);

    // An option acts on the paths after it: wide.tga is converted with -tile 1 alone, prime.tga
    // with -tile 1 and a border lift of 6.
    result = runDunerise({"-tile", "1", "wide.tga", "-liftborder", "6", "prime.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "wide.tga - wide.tga\nprime.tga - prime.tga\n");
    EXPECT_EQ(result.err, "");
    Image expected;
    // The reference is computed from the bytes in memory, because the file on disk has been
    // replaced by the result.
    ASSERT_TRUE(tiledImage(wide, expected));
    EXPECT_TRUE(holdsImage(dir.file("wide.tga"), expected));
    // -liftborder works on the tiled depth as on any other.
    ASSERT_TRUE(tiledImage(prime, expected, 6));
    EXPECT_TRUE(holdsImage(dir.file("prime.tga"), expected));
}

TEST(TileConversion, TileZeroGoesBackToTheDefaultMode) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(64, 32, 3);
    for (const char* name : {"a.tga", "b.tga", "c.tga"}) writeFileBytes(dir.file(name), map);
    // The same map is converted three times in one run, and only b.tga stands between -tile 1 and
    // -tile 0.
    const CommandResult result = runDunerise({"a.tga", "-tile", "1", "b.tga", "-tile", "0", "c.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "a.tga - a.tga\nb.tga - b.tga\nc.tga - c.tga\n");
    // Equal bytes for a.tga and c.tga show that -tile 0 leaves no trace of the earlier option. The
    // difference from b.tga shows that the option had an effect at all.
    EXPECT_TRUE(readFileBytes(dir.file("a.tga")) == readFileBytes(dir.file("c.tga")));
    EXPECT_FALSE(readFileBytes(dir.file("a.tga")) == readFileBytes(dir.file("b.tga")));
    Image expected;
    ASSERT_TRUE(tiledImage(map, expected));
    EXPECT_TRUE(holdsImage(dir.file("b.tga"), expected));
}

TEST(TileConversion, ArchiveMapsOfAnySizeAndTheirCompanions) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(96, 60, 4);
    Bytes colour;
    // 96 * 60 * 3 = 17280 bytes, one per colour channel; the cast wraps the values at 256.
    for (int i = 0; i < 96 * 60 * 3; ++i) colour.push_back(static_cast<uint8_t>(i * 7));
    // Both companions in the archive get this same picture, so a single expected image serves for
    // the two.
    const Bytes diffuse = makeTga(96, 60, 3, colour);
    ASSERT_TRUE(writeZipArchive(dir.file("t.pk4"),
                                {{"w/wall_local.tga", map}, {"w/wall_d.tga", diffuse}, {"w/wall_s.tga", diffuse}}));
    const CommandResult result = runDunerise({"-tile", "1", "-saveflags", "7", "t.pk4"}, dir.path());
    EXPECT_EQ(result.out, banner + "t.pk4\n0001 w/wall_local.tga - (96,60) - (2) OK\n");
    Image expected, companion;
    ASSERT_TRUE(tiledImage(map, expected));
    EXPECT_TRUE(holdsImage(dir.file("w/wall_local.tga"), expected));
    ASSERT_TRUE(readTga(companion, diffuse.data(), static_cast<int32_t>(diffuse.size())).ok());
    // The depth is taken from the converted map, so expected has to be complete before this call.
    // companion is changed in place and then stands for both files.
    ASSERT_TRUE(transferDepth(expected, companion));
    EXPECT_TRUE(holdsImage(dir.file("w/wall_d.tga"), companion));
    EXPECT_TRUE(holdsImage(dir.file("w/wall_s.tga"), companion));

    // Under -verbose the map's line is followed by the slope taken out.
    const CommandResult noted = runDunerise({"-verbose", "1", "-tile", "1", "t.pk4"}, dir.path());
    EXPECT_EQ(noted.out, banner + "t.pk4\n0001 w/wall_local.tga - (96,60) - (1) OK\n");
    // Only the start of the note is compared, as the slope of this map is not fixed by the test.
    EXPECT_NE(noted.err.find("w/wall_local.tga: -tile 1: mean slope taken out: "), std::string::npos) << noted.err;
}

TEST(TileConversion, VerboseNotesTheSlopeTakenOutAndMapsThatRepeat) {
    TempDir dir;
    // The tilt of 0.03 and -0.02 returns in the note checked at the end, where the total is the
    // square root of 0.0009 + 0.0004, about 0.036.
    const Bytes repeating = makeTga(256, 128, 4, tiltedNoisyMap(RepeatingSurface{256, 128}, 0.03, -0.02, 7));
    writeFileBytes(dir.file("repeat.tga"), repeating);
    writeFileBytes(dir.file("again.tga"), repeating);
    // A counterexample: this map must not be taken for a repeating texture.
    writeFileBytes(dir.file("decal.tga"), makeTga(128, 128, 3, encodeSurface(128, bumps, true)));
    const CommandResult result =
        runDunerise({"-verbose", "1", "repeat.tga", "decal.tga", "-tile", "1", "again.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "repeat.tga - repeat.tga\ndecal.tga - decal.tga\nagain.tga - again.tga\n");
    const std::string note =
        "its opposite borders match as a repeating texture's do: -tile 1 gives it a seamless depth";
    // repeat.tga comes before -tile 1 on the command line and so is converted in the default mode,
    // where the hint is useful.
    EXPECT_NE(result.err.find("repeat.tga: " + note + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("decal.tga: " + note), std::string::npos) << result.err;
    // again.tga holds the same bytes as repeat.tga but is already converted with -tile 1, so the
    // hint must not appear.
    EXPECT_EQ(result.err.find("again.tga: " + note), std::string::npos) << result.err;
    // The tilt the map was made with, read back from its bytes.
    EXPECT_NE(result.err.find("again.tga: -tile 1: mean slope taken out: 0.036 (0.030 to the right, -0.020 up)\n"),
              std::string::npos)
        << result.err;
}
