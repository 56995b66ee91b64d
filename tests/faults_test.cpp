// Faults from outside the program: a file system that refuses part of a
// write, inputs that cannot be read, an archive that goes away while it is
// converted, output directories that cannot be made. Each gives the outcome
// of any other refused image or map, leaves the user's files as they were,
// and the run goes on with the next argument or entry.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/archive_conversion.h"
#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/map_conversion.h"
#include "image/image.h"
#include "tests/scalar_allocation_probe.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

// Files in the child may not grow past limit bytes; a write beyond it fails
// with EFBIG instead of ending the process.
ChildSetup fileSizeLimit(rlim_t limit) {
    return [limit] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit sizes{limit, limit};
        return setrlimit(RLIMIT_FSIZE, &sizes) == 0;
    };
}

}  // namespace

TEST(Faults, WriteFailingPartWayKeepsTheInputAndTheRunGoesOn) {
    TempDir dir;
    // 12 KiB in, 16 KiB out: the output stops at 4 KiB; the small one fits.
    writeFileBytes(dir.file("big.tga"), bumpyNormalMap(64, 64));
    writeFileBytes(dir.file("small.tga"), bumpyNormalMap(4, 4));
    const Bytes big = readFileBytes(dir.file("big.tga"));

    const CommandResult result = runDunerise({"big.tga", "small.tga"}, dir.path(), fileSizeLimit(4096));
    EXPECT_EQ(result.out, banner + "big.tga - ERROR\nsmall.tga - small.tga\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFileBytes(dir.file("big.tga")), big);
    EXPECT_EQ(readFileBytes(dir.file("small.tga")).size(), 18u + 4 * 4 * 4);
    // No temporary file is left beside the input.
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"big.tga", "small.tga"}));
}

TEST(Faults, InputsThatCannotBeReadGiveErrorAndTheRunGoesOn) {
    TempDir dir;
    writeFileBytes(dir.file("locked.tga"), bumpyNormalMap(4, 4));
    ASSERT_EQ(chmod(dir.file("locked.tga").c_str(), 0), 0);
    ASSERT_EQ(mkdir(dir.file("folder.tga").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("folder.jpg").c_str(), 0777), 0);
    ASSERT_EQ(symlink("missing.tga", dir.file("dangling.tga").c_str()), 0);
    ASSERT_EQ(symlink("loop.tga", dir.file("loop.tga").c_str()), 0);
    writeFileBytes(dir.file("plain"), {1});
    writeFileBytes(dir.file("huge.tga"), bumpyNormalMap(4, 4));
    const bool sparse = truncate(dir.file("huge.tga").c_str(), int64_t{1} << 31) == 0;
    writeFileBytes(dir.file("good.tga"), bumpyNormalMap(4, 4));

    // Root reads every file whatever its mode: the child drops to an
    // unprivileged user, who may still write the good file's result.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        ASSERT_EQ(chmod(dir.file("good.tga").c_str(), 0666), 0);
    }
    const UnprivilegedProgram& program = unprivilegedIfRoot(DUNERISE_BINARY);
    if (!program.unavailable.empty()) GTEST_SKIP() << program.unavailable;

    std::vector<std::string> args = {"locked.tga",   "folder.tga", "folder.jpg",
                                     "dangling.tga", "loop.tga",   "plain/x.tga"};
    std::string expected = banner +
                           "locked.tga - ERROR\nfolder.tga - ERROR\nfolder.jpg - ERROR\n"
                           "dangling.tga - ERROR\nloop.tga - ERROR\nx.tga - ERROR\n";
    if (sparse) {
        args.push_back("huge.tga");  // 2 GiB: more than a file buffer holds
        expected += "huge.tga - ERROR\n";
    }
    args.push_back("good.tga");
    expected += "good.tga - good.tga\n";

    const CommandResult result = program.run(args, dir.path());
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    // Nothing was written for the refused inputs, nothing left behind.
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"dangling.tga", "good.tga", "huge.tga", "locked.tga", "loop.tga", "plain"}));
    struct stat info;
    ASSERT_EQ(lstat(dir.file("folder.tga").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    ASSERT_EQ(lstat(dir.file("dangling.tga").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(chmod(dir.file("locked.tga").c_str(), 0600), 0);
    EXPECT_EQ(readFileBytes(dir.file("locked.tga")), bumpyNormalMap(4, 4));
}

// Those runs hold wherever the program was built: the user they drop to
// cannot enter a checkout in root's home (mode 0700), so the program they
// start is a copy in a folder that user may enter, and the program itself,
// started there as that user, is reported as not started, with the reason.
TEST(Faults, AProgramBuiltWhereOnlyRootMayEnterStillRunsUnprivileged) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: only a root test run drops its privileges";
    TempDir home;
    ASSERT_EQ(chmod(home.path().c_str(), 0700), 0);
    ASSERT_EQ(mkdir(home.file("dunerise").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.file("dunerise/build").c_str(), 0755), 0);
    const std::string built = home.file("dunerise/build/dunerise");
    writeFileBytes(built, readFileBytes(DUNERISE_BINARY));
    ASSERT_EQ(chmod(built.c_str(), 0755), 0);
    const UnprivilegedProgram& program = unprivilegedIfRoot(built);
    if (!program.unavailable.empty()) GTEST_SKIP() << program.unavailable;

    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    writeFileBytes(dir.file("locked.tga"), bumpyNormalMap(4, 4));
    ASSERT_EQ(chmod(dir.file("locked.tga").c_str(), 0), 0);
    writeFileBytes(dir.file("good.tga"), bumpyNormalMap(4, 4));
    ASSERT_EQ(chmod(dir.file("good.tga").c_str(), 0666), 0);
    const CommandResult result = program.run({"locked.tga", "good.tga"}, dir.path());
    EXPECT_EQ(result.notStarted, "");
    EXPECT_EQ(result.out, banner + "locked.tga - ERROR\ngood.tga - good.tga\n");
    EXPECT_EQ(result.exitStatus, 1);

    CommandResult direct;
    EXPECT_NONFATAL_FAILURE(direct = runProgram(built, {"good.tga"}, dir.path(), program.setup),
                            "cannot execute " + built + ": " + std::strerror(EACCES));
    EXPECT_EQ(direct.out, "");
}

namespace {

std::string vanishingArchive;

// The depth step deletes the archive once its entries are listed and the
// first normal map is extracted.
MapResult depthThenVanish(Image& map, const Settings& values, PoissonSolver& solver, LiftborderTurn* turn,
                          bool alphaMayMarkHoles, int32_t exactZeroByte) {
    unlink(vanishingArchive.c_str());
    return convertMap(map, values, solver, turn, alphaMayMarkHoles, exactZeroByte);
}

}  // namespace

// The standard containers of the driver throw when memory runs out; the work
// whose allocation failed ends in "ERROR" (with the reason under -verbose),
// and the works around it convert as ever.
TEST(Faults, MemoryRunningOutInTheDriverEndsThatImageInErrorAndTheRunGoesOn) {
    TempDir dir;
    const std::string failing = dir.file(std::string(120, 'm') + ".tga");
    const Bytes map = bumpyNormalMap(8, 8);
    for (const std::string& path : {dir.file("a.tga"), failing, dir.file("c.tga")}) writeFileBytes(path, map);
    std::vector<std::string> arguments = {"dunerise", "-verbose", "1", dir.file("a.tga"), failing, dir.file("c.tga")};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status;
    {
        // The output path of the long name has that name's length: the
        // string that holds it fails, in the work, on a worker thread.
        const scalar_allocation_probe::FailOnOtherThreads noMemory(failing.size() + 1);
        status = runCommandLine(static_cast<int>(argv.size()), argv.data(), 2);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(scalar_allocation_probe::FailOnOtherThreads::failures(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, banner + "a.tga - a.tga\n" + std::string(120, 'm') + ".tga - ERROR\nc.tga - c.tga\n");
    EXPECT_NE(err.find(failing + ": not enough memory\n"), std::string::npos) << err;
    EXPECT_EQ(readFileBytes(failing), map);
    EXPECT_NE(readFileBytes(dir.file("c.tga")), map);
}

TEST(Faults, ArchiveVanishingAfterListingLeavesEveryLaterMapItsOwnLine) {
    TempDir dir;
    vanishingArchive = dir.file("maps.pk4");
    const Bytes map = bumpyNormalMap(4, 4);
    ASSERT_TRUE(writeZipArchive(vanishingArchive,
                                {{"a_local.tga", map}, {"a_s.tga", map}, {"b_local.tga", map}, {"c_local.tga", map}}));

    testing::internal::CaptureStdout();
    BatchRun batch(0);
    const bool opened =
        convertArchive(batch, vanishingArchive.c_str(), Settings(), BatchWork(), false, depthThenVanish);
    const bool printedError = batch.finish();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(opened);

    // Entries that cannot be had any more give "ERROR" and leave nothing;
    // an archive still held open may yet deliver them, whole. Every later map
    // is visited either way.
    const std::string gone = "0000 a_local.tga - (4,4) - (0) OK\n0002 b_local.tga - ERROR\n0003 c_local.tga - ERROR\n";
    const std::string held =
        "0000 a_local.tga - (4,4) - (1) OK\n0002 b_local.tga - (4,4) - (0) OK\n"
        "0003 c_local.tga - (4,4) - (0) OK\n";
    if (out == gone) {
        EXPECT_TRUE(printedError);
        EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{});
    } else {
        EXPECT_EQ(out, held);
        EXPECT_FALSE(printedError);
        ASSERT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"a_s.tga"});
        EXPECT_EQ(readFileBytes(dir.file("a_s.tga")).size(), 18u + 4 * 4 * 4);
    }
}

TEST(Faults, ArchiveOutputDirectoriesThatCannotBeMadeOrAreMissing) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(4, 4);
    // A file stands where the first map's directory would be made; the
    // companion's directory is never made (only normal maps get theirs).
    writeFileBytes(dir.file("blocked"), {7});
    ASSERT_TRUE(writeZipArchive(dir.file("maps.pk4"),
                                {{"blocked/m_local.tga", map}, {"tex_local.tga", map}, {"tex/a_d.tga", map}}));
    writeFileBytes(dir.file("good.tga"), bumpyNormalMap(4, 4));

    const CommandResult result = runDunerise({"-saveflags", "3", "maps.pk4", "good.tga"}, dir.path());
    EXPECT_EQ(result.out, banner +
                              "maps.pk4\n"
                              "0000 blocked/m_local.tga - ERROR\n"
                              "0001 tex_local.tga - (4,4) - (0) OK\n"
                              "good.tga - good.tga\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFileBytes(dir.file("blocked")), Bytes{7});
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"blocked", "good.tga", "maps.pk4", "tex_local.tga"}));
}

// Failures after a map's line was printed still fail the run: a companion
// whose replacement failed is not counted, and a kept map that was not
// written makes the exit status 1, with a note under -verbose. The folder of
// the entries may not be written (an unprivileged user, as root ignores the
// bits), so nothing is unpacked over the map's file there, and it stays.
TEST(Faults, FailuresAfterTheLineFailTheRun) {
    const Bytes map = bumpyNormalMap(4, 4);
    const struct {
        const char* saveflags;
        std::vector<std::string> notes;
    } cases[] = {
        {"2",
         {"t/a_d.tga: companion not written: cannot write it: " + std::string(std::strerror(EACCES))}},
        {"1", {"t/a_local.tga: not written: cannot write it: " + std::string(std::strerror(EACCES))}},
    };
    const UnprivilegedProgram& program = unprivilegedIfRoot(DUNERISE_BINARY);
    if (!program.unavailable.empty()) GTEST_SKIP() << program.unavailable;
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_TRUE(writeZipArchive(dir.file("w.pk4"), {{"t/a_local.tga", map}, {"t/a_d.tga", map}}));
        ASSERT_EQ(mkdir(dir.file("t").c_str(), 0777), 0);
        writeFileBytes(dir.file("t/a_local.tga"), map);
        writeFileBytes(dir.file("t/a_d.tga"), map);
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        ASSERT_EQ(chmod(dir.file("t").c_str(), 0555), 0);

        const CommandResult result = program.run({"-verbose", "1", "-saveflags", c.saveflags, "w.pk4"}, dir.path());
        EXPECT_EQ(result.out, banner + "w.pk4\n0001 t/a_local.tga - (4,4) - (0) OK\n") << c.saveflags;
        EXPECT_EQ(result.exitStatus, 1) << c.saveflags;
        for (const std::string& line : c.notes) {
            EXPECT_NE(result.err.find(line + "\n"), std::string::npos) << c.saveflags << ": " << result.err;
        }
        EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"t/a_d.tga", "t/a_local.tga", "w.pk4"}));
        ASSERT_EQ(chmod(dir.file("t").c_str(), 0777), 0);
    }
}

// Under an address-space limit the threads' own reservations (stacks, malloc
// arenas) count against the same limit as the maps, and so does what a
// worker keeps from one map for its next: side by side the batch must give
// the lines and files of the run on one processor, which has one worker.
// Every run ends by itself, whatever runs out: the EXR height file of a
// 2048 x 2048 map once aborted in its encoder or wrote past a failed
// allocation at limits of 110 to 130 MiB.
TEST(Faults, AddressSpaceLimitGivesTheLinesOfTheRunOnOneProcessor) {
    if (!addressSpaceCanBeCapped) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
    using Files = std::vector<std::pair<std::string, Bytes>>;
    Files loose;
    for (int i = 0; i < 4; ++i) loose.emplace_back("m" + std::to_string(i) + ".tga", bumpyNormalMap(1024, 1024, i));
    loose.emplace_back("big.tga", bumpyNormalMap(2048, 2048));
    // Maps whose stems begin alike share companions, which each fills in turn
    // with the previous map's solver levels still kept by another worker.
    Files shared;
    {
        TempDir made;
        std::vector<ZipEntry> entries;
        int seed = 0;
        for (const char* name : {"w1_local.tga", "w10_local.tga", "w10_d.tga", "w100_local.tga", "w100_d.tga"}) {
            entries.push_back({name, bumpyNormalMap(2048, 2048, seed++)});
        }
        ASSERT_TRUE(writeZipArchive(made.file("sh.pk4"), entries));
        shared.emplace_back("sh.pk4", readFileBytes(made.file("sh.pk4")));
    }
    const struct {
        const char* what;
        const Files& files;
        std::vector<std::string> args;
        std::vector<rlim_t> mebibytes;
    } cases[] = {
        {"four maps and a larger one", loose, {"m0.tga", "m1.tga", "m2.tga", "m3.tga", "big.tga"}, {70, 150, 300}},
        {"an archive's maps sharing companions", shared, {"-saveflags", "7", "sh.pk4"}, {140, 160, 180}},
        {"a map's EXR height file", loose, {"-heightexr", "1", "big.tga"}, {100, 110, 115, 120, 130}},
    };
    const auto capped = [](rlim_t mebibytes, bool oneProcessor) -> ChildSetup {
        return [mebibytes, oneProcessor] {
            if (oneProcessor) {
                cpu_set_t first;
                CPU_ZERO(&first);
                CPU_SET(0, &first);
                if (sched_setaffinity(0, sizeof first, &first) != 0) return false;
            }
            const rlimit space{mebibytes << 20, mebibytes << 20};
            return setrlimit(RLIMIT_AS, &space) == 0;
        };
    };
    // The lines and exit status, and every file the run leaves.
    struct Outcome {
        std::string lines;
        int exitStatus = 0;
        std::string err;
        std::map<std::string, Bytes> files;
    };
    const auto run = [&](const Files& files, const std::vector<std::string>& args, rlim_t mebibytes,
                         bool oneProcessor) {
        TempDir dir;
        for (const auto& file : files) writeFileBytes(dir.file(file.first), file.second);
        const CommandResult result = runDunerise(args, dir.path(), capped(mebibytes, oneProcessor));
        Outcome outcome;
        outcome.lines = result.out;
        outcome.exitStatus = result.exitStatus;
        outcome.err = result.err;
        for (const std::string& name : listFilesRecursively(dir.path())) {
            outcome.files[name] = readFileBytes(dir.file(name));
        }
        return outcome;
    };
    for (const auto& c : cases) {
        for (const rlim_t mebibytes : c.mebibytes) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(mebibytes) + " MiB");
            const Outcome alone = run(c.files, c.args, mebibytes, true);
            const Outcome side = run(c.files, c.args, mebibytes, false);
            EXPECT_NE(alone.exitStatus, -1) << alone.err;
            EXPECT_EQ(side.lines, alone.lines);
            EXPECT_EQ(side.exitStatus, alone.exitStatus);
            ASSERT_EQ(side.files.size(), alone.files.size());
            for (const auto& file : alone.files) {
                const auto found = side.files.find(file.first);
                EXPECT_TRUE(found != side.files.end() && found->second == file.second) << file.first;
            }
        }
    }
}

// A map whose entry does not read leaves the file of its name that was there
// before: nothing was unpacked over it, so nothing goes (without -saveflags 1
// only a file the run unpacked would). The file there is read instead.
TEST(Faults, MapsWhoseEntryDoesNotReadDeleteNothing) {
    const Bytes map = bumpyNormalMap(8, 8);
    const Bytes notes = textBytes("the user's own notes, no picture");
    const struct {
        const char* what;
        EntryField field;
        uint32_t value;
        Bytes before;  // the file of the map's name before the run
        std::string line;
    } cases[] = {
        {"a bzip2 entry before a map of the user's", EntryField::method, 12, map, "0000 a_local.tga - (8,8) - (0) OK"},
        {"an entry that fails its checksum before a map of the user's", EntryField::checksum, 0x12345678, map,
         "0000 a_local.tga - (8,8) - (0) OK"},
        {"a bzip2 entry before a file that is no picture", EntryField::method, 12, notes, "0000 a_local.tga - ERROR"},
        {"an LZMA entry before a file that is no picture", EntryField::method, 14, notes, "0000 a_local.tga - ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeStoredEntryWith(dir.file("w.pk4"), "a_local.tga", map, c.field, c.value);
        writeFileBytes(dir.file("a_local.tga"), c.before);
        const CommandResult result = runDunerise({"w.pk4"}, dir.path());
        EXPECT_EQ(result.out, banner + "w.pk4\n" + c.line + "\n");
        EXPECT_EQ(readFileBytes(dir.file("a_local.tga")), c.before);
    }
    // An entry that reads goes again, as its extracted copy went.
    TempDir dir;
    ASSERT_TRUE(writeZipArchive(dir.file("w.pk4"), {{"a_local.tga", map}}));
    writeFileBytes(dir.file("a_local.tga"), notes);
    EXPECT_EQ(runDunerise({"w.pk4"}, dir.path()).out, banner + "w.pk4\n0000 a_local.tga - (8,8) - (0) OK\n");
    EXPECT_FALSE(fileExists(dir.file("a_local.tga")));
}
