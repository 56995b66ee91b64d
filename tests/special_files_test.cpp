// Only regular files are read or replaced. A named pipe among the inputs
// would otherwise hold the run for ever (opening it waits for a writer), and
// one at a result's name would take the result in place of a file. Each gives
// its line's outcome with a reason, stays as it was, and the run goes on; the
// Windows program too, to which wine shows the pipe as one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

const char* const refusal = "not a regular file but a named pipe: only regular files are read or replaced";

struct SpecialFileCase {
    const char* what;
    std::vector<std::string> pipes;  // made as named pipes before the run
    std::vector<std::string> args;
    std::string out;             // after the banner
    std::string noteAbout;       // the start of the -verbose line that says why
    int exitStatus;
};

}  // namespace

TEST(SpecialFiles, NamedPipesAreNeitherReadNorReplaced) {
    const Bytes map = bumpyNormalMap(8, 8);
    const std::vector<SpecialFileCase> cases = {
        {"a TGA input", {"pipe.tga"}, {"pipe.tga", "good.tga"}, "pipe.tga - ERROR\ngood.tga - good.tga\n",
         "pipe.tga: ", 1},
        {"a JPEG input", {"pipe.jpg"}, {"pipe.jpg", "good.tga"}, "pipe.jpg - ERROR\ngood.tga - good.tga\n",
         "pipe.jpg: ", 1},
        {"a PNG input", {"pipe.png"}, {"pipe.png"}, "pipe.png - ERROR\n", "pipe.png: ", 1},
        // Windows joins the folder and the name with its own separator.
        {"a result's name", {"out/good.tga"}, {"-outdir", "out", "good.tga"}, "good.tga - ERROR\n",
         runsWindowsProgram ? "out\\good.tga: " : "out/good.tga: ", 1},
        {"an archive", {"pipe.pk4"}, {"pipe.pk4", "good.tga"}, "pipe.pk4\ngood.tga - good.tga\n", "pipe.pk4: ", 1},
        {"a companion's name", {"w_s.tga"}, {"maps.pk4"}, "maps.pk4\n0000 w_local.tga - (8,8) - (0) OK\n",
         "w_s.tga: companion passed over: ", 0},
        {"a normal map's name", {"w_local.tga"}, {"maps.pk4"}, "maps.pk4\n0000 w_local.tga - ERROR\n",
         "w_local.tga: ", 1},
        {"a height file's name", {"good_height.png"}, {"-heightfile", "1", "good.tga"}, "good.tga - good.tga\n",
         "good_height.png: height file not written: ", 1},
    };
    for (const SpecialFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
        writeFileBytes(dir.file("good.tga"), map);
        ASSERT_TRUE(writeZipArchive(dir.file("maps.pk4"), {{"w_local.tga", map}, {"w_s.tga", map}}));
        for (const std::string& pipe : c.pipes) ASSERT_EQ(mkfifo(dir.file(pipe).c_str(), 0644), 0);

        std::vector<std::string> args = {"-verbose", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult result = runDunerise(args, dir.path());
        EXPECT_EQ(result.out, banner + c.out);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_NE(result.err.find(c.noteAbout + refusal), std::string::npos) << result.err;
        for (const std::string& pipe : c.pipes) {
            struct stat info;
            ASSERT_EQ(lstat(dir.file(pipe).c_str(), &info), 0);
            EXPECT_TRUE(S_ISFIFO(info.st_mode)) << pipe;
        }
    }
}
