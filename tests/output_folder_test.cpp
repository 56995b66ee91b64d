// Paths under -outdir: what a result may replace there. The inputs stay as
// they were, whatever name the folder is given or however a result's name
// reaches the input's own file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

struct OutdirCase {
    const char* what;
    std::function<bool(const TempDir&)> setup;  // after maps/wall.tga is written
    std::vector<std::string> args;
    std::string out;                     // after the banner
    int exitStatus;
    std::vector<std::string> unchanged;  // files whose bytes the run must not touch
};

bool makeFolder(const TempDir& dir, const std::string& name) { return mkdir(dir.file(name).c_str(), 0777) == 0; }

}  // namespace

TEST(OutputFolder, ResultsNeverReplaceTheirInputs) {
    const std::vector<OutdirCase> cases = {
        {"the input's folder", [](const TempDir&) { return true; }, {"-outdir", "maps", "maps/wall.tga"},
         "wall.tga - ERROR\n", 1, {"maps/wall.tga"}},
        {"the input's folder by another name", [](const TempDir&) { return true; },
         {"-outdir", "./maps/../maps/", "maps/wall.tga"}, "wall.tga - ERROR\n", 1, {"maps/wall.tga"}},
        {"the input's folder through a link",
         [](const TempDir& dir) { return symlink("maps", dir.file("alias").c_str()) == 0; },
         {"-outdir", "alias", "maps/wall.tga"}, "wall.tga - ERROR\n", 1, {"maps/wall.tga"}},
        {"a hard link to the input at the result's name",
         [](const TempDir& dir) {
             return makeFolder(dir, "out") && link(dir.file("maps/wall.tga").c_str(), dir.file("out/wall.tga").c_str()) == 0;
         },
         {"-outdir", "out", "maps/wall.tga"}, "wall.tga - ERROR\n", 1, {"maps/wall.tga"}},
        {"another folder", [](const TempDir&) { return true; }, {"-outdir", "out", "maps/wall.tga"},
         "wall.tga - wall.tga\n", 0, {"maps/wall.tga"}},
    };
    for (const OutdirCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(makeFolder(dir, "maps"));
        writeFileBytes(dir.file("maps/wall.tga"), bumpyNormalMap(8, 8));
        ASSERT_TRUE(c.setup(dir));
        std::map<std::string, Bytes> before;
        for (const std::string& name : c.unchanged) before[name] = readFileBytes(dir.file(name));

        std::vector<std::string> args = {"-verbose", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult result = runDunerise(args, dir.path());
        EXPECT_EQ(result.out, banner + c.out);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        for (const auto& [name, bytes] : before) EXPECT_EQ(readFileBytes(dir.file(name)), bytes) << name;
        if (c.exitStatus != 0) {
            EXPECT_NE(result.err.find("maps/wall.tga: its result under -outdir would be the input's own file"),
                      std::string::npos)
                << result.err;
        }
    }
}

// What -outdir makes, and the folder named where it cannot be made: "name/.."
// makes no folder on the way, and a file in its place is named as the folder
// that cannot be made, for an archive as for an image.
TEST(OutputFolder, OnlyTheFolderNamedIsMadeAndOneThatCannotBeIsNamed) {
    TempDir dir;
    writeFileBytes(dir.file("w.tga"), bumpyNormalMap(8, 8));
    writeFileBytes(dir.file("afile"), textBytes("in the way"));
    ASSERT_TRUE(makeFolder(dir, "base"));
    ASSERT_TRUE(writeZipArchive(dir.file("base/t.pk4"), {{"w_local.tga", bumpyNormalMap(8, 8)}}));

    const CommandResult folded = runDunerise({"-outdir", "out/../out2/./x/..", "w.tga"}, dir.path());
    EXPECT_EQ(folded.out, banner + "w.tga - w.tga\n");
    EXPECT_TRUE(fileExists(dir.file("out2/w.tga")));
    EXPECT_FALSE(fileExists(dir.file("out")));
    EXPECT_FALSE(fileExists(dir.file("out2/x")));

    const CommandResult blocked = runDunerise({"-verbose", "1", "-outdir", "afile", "base/t.pk4", "w.tga"}, dir.path());
    EXPECT_EQ(blocked.out, banner + "base/t.pk4\nw.tga - ERROR\n");
    EXPECT_EQ(blocked.exitStatus, 1);
    const std::string why = "afile: cannot make the folder to write into: " + std::string(std::strerror(ENOTDIR)) + "\n";
    EXPECT_EQ(blocked.err.find(why), 0u) << blocked.err;
    EXPECT_NE(blocked.err.find(why, 1), std::string::npos) << blocked.err;
}

// Links in the -outdir path as given are followed; below it none is: a link
// at a result's name (the TGA or a height file) gives ERROR, every name is
// looked at before any is written, and the link and its target stay.
TEST(OutputFolder, LinksAtTheResultsNamesAreNeverWrittenThrough) {
    const struct {
        const char* what;
        const char* linkAt;  // below out/, to ../elsewhere/precious; or none
        const char* outdir;
        std::string out;
        std::vector<std::string> written;  // where the results go
    } cases[] = {
        {"a link at the TGA's name", "wall.tga", "out", "wall.tga - ERROR\n", {}},
        {"a link at the height file's name", "wall_height.png", "out", "wall.tga - ERROR\n", {}},
        {"a link at the EXR height file's name", "wall_height.exr", "out", "wall.tga - ERROR\n", {}},
        {"the folder itself through a link", nullptr, "alias", "wall.tga - wall.tga\n",
         {"real/wall.tga", "real/wall_height.png", "real/wall_height.exr"}},
        {"a link on the folder's way", nullptr, "alias/sub", "wall.tga - wall.tga\n",
         {"real/sub/wall.tga", "real/sub/wall_height.png", "real/sub/wall_height.exr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(makeFolder(dir, "maps") && makeFolder(dir, "out") && makeFolder(dir, "real") &&
                    makeFolder(dir, "elsewhere"));
        writeFileBytes(dir.file("maps/wall.tga"), bumpyNormalMap(8, 8));
        writeFileBytes(dir.file("elsewhere/precious"), textBytes("precious"));
        ASSERT_EQ(symlink("real", dir.file("alias").c_str()), 0);
        if (c.linkAt) {
            ASSERT_EQ(symlink("../elsewhere/precious", dir.file(std::string("out/") + c.linkAt).c_str()), 0);
        }

        const CommandResult result =
            runDunerise({"-verbose", "1", "-heightfile", "1", "-heightexr", "1", "-outdir", c.outdir, "maps/wall.tga"},
                        dir.path());
        EXPECT_EQ(result.out, banner + c.out);
        EXPECT_EQ(result.exitStatus, c.written.empty() ? 1 : 0) << result.err;
        EXPECT_EQ(readFileBytes(dir.file("elsewhere/precious")), textBytes("precious"));
        for (const std::string& name : c.written) EXPECT_TRUE(fileExists(dir.file(name))) << name;
        if (c.linkAt) {
            struct stat info;
            ASSERT_EQ(lstat(dir.file(std::string("out/") + c.linkAt).c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode));
            // Neither name was written.
            EXPECT_EQ(listFilesRecursively(dir.file("out")), std::vector<std::string>{c.linkAt}) << result.err;
            EXPECT_NE(result.err.find("a link is at the result's name"), std::string::npos) << result.err;
        }
    }
}

// A folder made for -outdir that the run wrote nothing into goes again at
// its end (with the folders made on its way); folders made for an archive's
// entries stay, as below the archive's own folder.
TEST(OutputFolder, FoldersMadeForNothingGoAgain) {
    TempDir dir;
    ASSERT_TRUE(writeZipArchive(dir.file("plain.pk4"), {{"readme.txt", textBytes("no maps")}}));
    ASSERT_TRUE(writeZipArchive(dir.file("maps.pk4"), {{"t/a_local.tga", textBytes("no picture")}}));
    const CommandResult nothing = runDunerise({"-outdir", "new/deep", "plain.pk4"}, dir.path());
    EXPECT_EQ(nothing.out, banner + "plain.pk4\n");
    EXPECT_FALSE(fileExists(dir.file("new")));

    const CommandResult failed = runDunerise({"-outdir", "out/deep", "maps.pk4"}, dir.path());
    EXPECT_EQ(failed.out, banner + "maps.pk4\n0000 t/a_local.tga - ERROR\n");
    EXPECT_TRUE(fileExists(dir.file("out/deep/t")));
}

// Inputs of one name into one folder, some asking for height files and some
// not: each file is as the last input that wrote it leaves it, as when they
// are converted by runs of their own one after the other.
TEST(OutputFolder, HeightFilesOfInputsOfOneNameStayAsTheLastThatWroteThemLeftThem) {
    const std::vector<std::string> args = {"-outdir", "out",  "-heightfile", "1", "a/m.tga", "-heightfile",
                                           "0",       "b/m.tga", "-heightexr", "1", "c/m.tga"};
    const auto setUp = [](const TempDir& dir) {
        for (const char* folder : {"a", "b", "c"}) {
            ASSERT_TRUE(makeFolder(dir, folder));
            writeFileBytes(dir.file(std::string(folder) + "/m.tga"), bumpyNormalMap(32, 32, folder[0]));
        }
    };
    TempDir together, apart;
    setUp(together);
    setUp(apart);
    EXPECT_EQ(runDunerise(args, together.path()).exitStatus, 0);
    // Each input with the options in force for it, in a run of its own.
    const std::vector<std::vector<std::string>> alone = {{"-outdir", "out", "-heightfile", "1", "a/m.tga"},
                                                         {"-outdir", "out", "b/m.tga"},
                                                         {"-outdir", "out", "-heightexr", "1", "c/m.tga"}};
    for (const std::vector<std::string>& one : alone) ASSERT_EQ(runDunerise(one, apart.path()).exitStatus, 0);
    for (const char* name : {"out/m.tga", "out/m_height.png", "out/m_height.exr"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fileExists(apart.file(name)));
        ASSERT_TRUE(fileExists(together.file(name)));
        EXPECT_EQ(readFileBytes(together.file(name)), readFileBytes(apart.file(name)));
    }
}
