// A folder given as a path (what a file manager passes when a folder is
// dropped on the program): the normal maps directly in it, each with its own
// line; and the summary -verbose ends a run with.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/png_codec.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

const std::string banner = "Dunerise tool\n\n";

// A dropped folder: normal maps by their names, a colour map, a text file,
// and a folder with a map of its own, which is not looked into.
void makeDroppedFolder(const TempDir& dir) {
    ASSERT_EQ(mkdir(dir.file("maps").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("maps/deeper").c_str(), 0777), 0);
    writeFileBytes(dir.file("maps/wall_Normal.png"), png_codec::stripedNormalPng(16));
    writeFileBytes(dir.file("maps/rock_local.tga"), bumpyNormalMap(16, 16, 1));
    writeFileBytes(dir.file("maps/Crate_n.tga"), bumpyNormalMap(16, 16, 2));
    writeFileBytes(dir.file("maps/rock.tga"), bumpyNormalMap(16, 16, 3, 4));
    writeFileBytes(dir.file("maps/readme.txt"), textBytes("colour maps too"));
    writeFileBytes(dir.file("maps/deeper/d_local.tga"), bumpyNormalMap(16, 16, 4));
}

TEST(FolderInput, ConvertsTheNormalMapsDirectlyInsideInByteOrder) {
    TempDir dir;
    makeDroppedFolder(dir);
    const Bytes colour = readFileBytes(dir.file("maps/rock.tga"));
    const Bytes deeper = readFileBytes(dir.file("maps/deeper/d_local.tga"));
    const CommandResult result = runDunerise({"-verbose", "1", "maps"}, dir.path());
    EXPECT_EQ(result.out, banner +
                              "Crate_n.tga - Crate_n.tga\nrock_local.tga - rock_local.tga\n"
                              "wall_Normal.png - wall_Normal.tga\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFileBytes(dir.file("maps/rock.tga")), colour);
    EXPECT_EQ(readFileBytes(dir.file("maps/deeper/d_local.tga")), deeper);
    const std::string passedOver =
        ": passed over: in a folder only normal maps are converted (their names end in _local, _normal, _norm, _nrm or "
        "_n), or with -heightfile 2 every image\n";
    EXPECT_NE(result.err.find("maps/readme.txt" + passedOver), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("maps/rock.tga" + passedOver), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("deeper"), std::string::npos) << result.err;
    EXPECT_EQ(summaryTimeMasked(result.err.substr(result.err.rfind("dunerise: "))),
              "dunerise: 3 maps converted, 0 failed, 2 passed over; 3 files written; (time)\n");
}

TEST(FolderInput, WithTheHeightFileAloneEveryImageAndAnEmptyFolderNoted) {
    TempDir dir;
    makeDroppedFolder(dir);
    ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0777), 0);
    const Bytes colour = readFileBytes(dir.file("maps/rock.tga"));
    const CommandResult result = runDunerise({"-verbose", "1", "-heightfile", "2", "maps", "empty"}, dir.path());
    EXPECT_EQ(result.out, banner +
                              "Crate_n.tga - Crate_n_height.png\nrock.tga - rock_height.png\n"
                              "rock_local.tga - rock_local_height.png\nwall_Normal.png - wall_Normal_height.png\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFileBytes(dir.file("maps/rock.tga")), colour);
    EXPECT_FALSE(fileExists(dir.file("maps/wall_Normal.tga")));
    EXPECT_NE(result.err.find("empty: a folder with no files in it\n"), std::string::npos) << result.err;
    EXPECT_EQ(summaryTimeMasked(result.err.substr(result.err.rfind("dunerise: "))),
              "dunerise: 4 maps converted, 0 failed, 1 passed over; 4 files written; (time)\n");
    // Dropped again: the height files are passed over, and nothing is replaced.
    const CommandResult again = runDunerise({"-heightfile", "2", "maps"}, dir.path());
    EXPECT_NE(again.out.find("rock_height.png - passed over (a height file of this tool)\n"), std::string::npos)
        << again.out;
    EXPECT_EQ(again.exitStatus, 0);
}

TEST(FolderInput, TheSummaryCountsFailuresAndWhatAnArchiveWrote) {
    TempDir dir;
    writeFileBytes(dir.file("good.tga"), bumpyNormalMap(16, 16, 1));
    writeFileBytes(dir.file("bad.tga"), textBytes("no image"));
    ASSERT_TRUE(writeZipArchive(dir.file("pack.pk4"), {{"t/a_local.tga", bumpyNormalMap(16, 16, 2)},
                                                       {"t/a_s.tga", bumpyNormalMap(16, 16, 3)}}));
    const CommandResult result =
        runDunerise({"-verbose", "1", "-heightfile", "1", "good.tga", "bad.tga", "pack.pk4"}, dir.path());
    EXPECT_EQ(result.exitStatus, 1);
    // good.tga and its height file, the specular companion and the archive map's height file.
    EXPECT_EQ(summaryTimeMasked(result.err.substr(result.err.rfind("dunerise: "))),
              "dunerise: 2 maps converted, 1 failed, 0 passed over; 4 files written; (time)\n");
    // Without -verbose there is no summary.
    EXPECT_EQ(runDunerise({"good.tga"}, dir.path()).err, "");
}

}  // namespace
