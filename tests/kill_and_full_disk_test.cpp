// What a run leaves when it is killed, or its disk fills, at any moment: the
// program is stopped just before its k-th file operation that changes the
// disk, for every k of the run, or every operation from the k-th on fails as
// on a full disk. Every file must then be as it was before the run or as one
// complete run leaves it, in both modes, over the results of an earlier run;
// a run after the kill leaves what a complete run leaves, temporaries gone.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/png_codec.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

using Snapshot = std::map<std::string, Bytes>;

Snapshot snapshot(const std::string& dir) {
    Snapshot files;
    for (const std::string& name : listFilesRecursively(dir)) files[name] = readFileBytes(dir + "/" + name);
    return files;
}

void restore(const TempDir& dir, const Snapshot& files) {
    for (const auto& file : files) {
        for (size_t slash = file.first.find('/'); slash != std::string::npos; slash = file.first.find('/', slash + 1)) {
            mkdir(dir.file(file.first.substr(0, slash)).c_str(), 0777);
        }
        writeFileBytes(dir.file(file.first), file.second);
    }
}

// The operations a run made, and those that failed, from the fault program's count.
long operationsOf(const CommandResult& result) {
    const size_t at = result.err.rfind("operations: ");
    return at == std::string::npos ? -1 : std::atol(result.err.c_str() + at + 12);
}
long failedOperationsOf(const CommandResult& result) {
    const size_t at = result.err.rfind("failed: ");
    return at == std::string::npos ? -1 : std::atol(result.err.c_str() + at + 8);
}

// A colour map for a companion whose pixels depend on seed.
Bytes colourMap(int width, int height, int seed) {
    Bytes pixels;
    for (int i = 0; i < width * height * 3; ++i) pixels.push_back(static_cast<uint8_t>(i * 7 + seed * 31));
    return makeTga(width, height, 3, pixels);
}

// An archive whose version changes every picture but keeps every name: the
// maps and companions it writes over an earlier version's results, a grey
// companion, and with failures a map of the wrong size and one that is no TGA.
enum class ArchiveKind {
    plain,
    shared,
    mapAsCompanion,
    twoArchives,
    archiveThenImage,
    imageThenArchive,
    archiveThenChain
};

// Two archives in one folder that hold entries of one name, x.pk4 and y.pk4:
// the later's outcome of t/a_local.tga, t/a_d.tga and its height file is
// the one that stays; with failures y.pk4's t/a_local.tga is no picture.
void writeTwoArchives(const TempDir& dir, int version, bool failures) {
    ASSERT_TRUE(writeZipArchive(dir.file("x.pk4"), {{"t/a_local.tga", bumpyNormalMap(16, 16, version)},
                                                    {"t/a_d.tga", colourMap(16, 16, version)},
                                                    {"t/b_local.tga", bumpyNormalMap(8, 8, version + 1)}}));
    ASSERT_TRUE(writeZipArchive(
        dir.file("y.pk4"), {{"t/a_local.tga", failures ? textBytes("no picture") : bumpyNormalMap(16, 16, version + 2)},
                            {"t/a_d.tga", colourMap(16, 16, version + 3)},
                            {"t/c_local.tga", bumpyNormalMap(8, 8, version + 4)}}));
}

void writeArchive(const std::string& path, int version, bool failures, ArchiveKind kind = ArchiveKind::plain) {
    if (kind == ArchiveKind::mapAsCompanion) {
        // w_d_local.tga (before w_local.tga in entry order) and w2_d_local.tga
        // (after it) are normal maps and w_local.tga's diffuse maps too; with
        // failures w_local.tga is no picture.
        ASSERT_TRUE(writeZipArchive(
            path, {{"t/w_d_d.tga", colourMap(16, 16, version)},
                   {"t/w_d_local.tga", bumpyNormalMap(16, 16, version + 1)},
                   {"t/w_local.tga", failures ? textBytes("no picture") : bumpyNormalMap(16, 16, version + 2)},
                   {"t/w2_d_local.tga", bumpyNormalMap(16, 16, version + 3)}}));
        return;
    }
    if (kind == ArchiveKind::shared) {
        // w1_local.tga and w10_local.tga both claim w10_d.tga and w10_s.tga;
        // with failures the last of them is no picture.
        ASSERT_TRUE(writeZipArchive(
            path, {{"t/w1_local.tga", bumpyNormalMap(16, 16, version)},
                   {"t/w1_d.tga", colourMap(16, 16, version)},
                   {"t/w10_local.tga", failures ? textBytes("no picture") : bumpyNormalMap(8, 8, version + 1)},
                   {"t/w10_d.tga", colourMap(16, 16, version + 2)},
                   {"t/w10_s.tga", colourMap(8, 8, version + 3)}}));
        return;
    }
    std::vector<ZipEntry> entries = {{"t/a_local.tga", bumpyNormalMap(16, 16, version)},
                                     {"t/a_d.tga", colourMap(16, 16, version)},
                                     {"t/a_s.tga", colourMap(32, 8, version + 1)},
                                     {"t/b_local.tga", bumpyNormalMap(8, 8, version + 2)},
                                     {"t/b_s.tga", colourMap(8, 8, version + 2)},
                                     {"t/b_d.tga", makeTga(8, 8, 1, Bytes(64, static_cast<uint8_t>(version)))}};
    if (failures) {
        entries.push_back({"t/w_local.tga", bumpyNormalMap(24, 16, version)});
        entries.push_back({"t/x_local.tga", textBytes("no picture " + std::to_string(version))});
    }
    ASSERT_TRUE(writeZipArchive(path, entries));
}

struct Scenario {
    const char* name;
    std::vector<std::string> args;
    bool archive;
    bool failures;  // maps that give ERROR, so that the run's exit status is 1 anyway
    // Inputs of one name from three folders into one -outdir folder, which
    // holds an earlier run's results: the file of that name has three writers.
    bool oneName = false;
    // An archive whose companions two maps fill, or that are normal maps too.
    ArchiveKind kind = ArchiveKind::plain;
    // Inputs beside which both write one result: a.tga, whose result replaces
    // it, and a.png.
    bool oneResult = false;
};

// The state before the run: an earlier run's results and the user's own file;
// for archives the archive has changed since.
Snapshot before(const Scenario& scenario) {
    TempDir dir;
    writeFileBytes(dir.file("own.txt"), textBytes("the user's own file"));
    if (scenario.kind == ArchiveKind::twoArchives) {
        writeTwoArchives(dir, 1, false);
        EXPECT_EQ(runDunerise(scenario.args, dir.path()).exitStatus, 0);
        writeTwoArchives(dir, 2, scenario.failures);
    } else if (scenario.kind == ArchiveKind::archiveThenImage || scenario.kind == ArchiveKind::imageThenArchive) {
        // t/a_local.png's result is the archive's t/a_local.tga, and its
        // height file the archive map's; with failures it is no picture.
        writeArchive(dir.file("m.pk4"), 1, false);
        EXPECT_EQ(mkdir(dir.file("t").c_str(), 0777), 0);
        writeFileBytes(dir.file("t/a_local.png"), png_codec::stripedNormalPng(16));
        EXPECT_EQ(runDunerise(scenario.args, dir.path()).exitStatus, 0);
        writeArchive(dir.file("m.pk4"), 2, false);
        if (scenario.failures) writeFileBytes(dir.file("t/a_local.png"), textBytes("no picture"));
    } else if (scenario.kind == ArchiveKind::archiveThenChain) {
        // The archive's a_local.tga and both images' results are out/a_local.tga;
        // with failures the later image is no picture.
        const auto archive = [&](int version) {
            ASSERT_TRUE(writeZipArchive(dir.file("m.pk4"), {{"a_local.tga", bumpyNormalMap(16, 16, version)},
                                                            {"a_d.tga", colourMap(16, 16, version)}}));
        };
        archive(1);
        for (const char* folder : {"a", "b"}) EXPECT_EQ(mkdir(dir.file(folder).c_str(), 0777), 0);
        writeFileBytes(dir.file("a/a_local.png"), png_codec::stripedNormalPng(16));
        writeFileBytes(dir.file("b/a_local.png"), png_codec::stripedNormalPng(8));
        EXPECT_EQ(runDunerise(scenario.args, dir.path()).exitStatus, 0);
        archive(2);
        if (scenario.failures) writeFileBytes(dir.file("b/a_local.png"), textBytes("no picture"));
    } else if (scenario.archive) {
        writeArchive(dir.file("m.pk4"), 1, scenario.failures, scenario.kind);
        EXPECT_EQ(runDunerise({"-saveflags", "7", "m.pk4"}, dir.path()).exitStatus, scenario.failures ? 1 : 0);
        writeArchive(dir.file("m.pk4"), 2, scenario.failures, scenario.kind);
    } else if (scenario.oneName) {
        for (const char* folder : {"a", "b", "c", "out"}) EXPECT_EQ(mkdir(dir.file(folder).c_str(), 0777), 0);
        writeFileBytes(dir.file("a/w.tga"), bumpyNormalMap(16, 16, 4));
        EXPECT_EQ(runDunerise({"-heightfile", "1", "-outdir", "out", "a/w.tga"}, dir.path()).exitStatus, 0);
        writeFileBytes(dir.file("a/w.tga"), bumpyNormalMap(16, 16, 1));
        writeFileBytes(dir.file("b/w.tga"), bumpyNormalMap(16, 16, 2));
        // The last of them fails: the middle one's result is the one that stays.
        writeFileBytes(dir.file("c/w.tga"), scenario.failures ? textBytes("no picture") : bumpyNormalMap(8, 8, 3));
    } else if (scenario.oneResult) {
        writeFileBytes(dir.file("a.png"), png_codec::stripedNormalPng(16));
        writeFileBytes(dir.file("a.tga"), bumpyNormalMap(16, 16, 5));
        EXPECT_EQ(runDunerise({"-heightfile", "1", "a.png"}, dir.path()).exitStatus, 0);
        writeFileBytes(dir.file("a.tga"), bumpyNormalMap(16, 16, 1));
        // The last of them fails: a.tga's own result is the one that stays.
        if (scenario.failures) writeFileBytes(dir.file("a.png"), textBytes("no picture"));
    } else {
        writeFileBytes(dir.file("a.tga"), bumpyNormalMap(16, 16, 1));
        writeFileBytes(dir.file("b.tga"), bumpyNormalMap(8, 8, 2));
        if (scenario.failures) writeFileBytes(dir.file("c.tga"), bumpyNormalMap(12, 8, 3));
    }
    return snapshot(dir.path());
}

// Whether name is the hidden temporary of one of the files, which the next
// replacement of that file removes: "." + its name + ".dunerise-" + a digit,
// beside it.
bool isTemporaryOf(const std::string& name, const Snapshot& a, const Snapshot& b) {
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string suffix = ".dunerise-";
    if (name.size() < start + 1 + suffix.size() + 1 || name[start] != '.') return false;
    const size_t at = name.size() - suffix.size() - 1;
    if (name.compare(at, suffix.size(), suffix) != 0) return false;
    const std::string target = name.substr(0, start) + name.substr(start + 1, at - start - 1);
    return a.count(target) || b.count(target);
}

// Checks that every file in dir is as it was before or as a complete run
// leaves it (absent counts as a state); counts the temporaries left beside them.
void expectEachFileBeforeOrAfter(const std::string& dir, const Snapshot& old, const Snapshot& complete,
                                 const std::string& when, int& temporaries) {
    const Snapshot now = snapshot(dir);
    for (const auto& file : now) {
        if (!old.count(file.first) && !complete.count(file.first)) {
            EXPECT_TRUE(isTemporaryOf(file.first, old, complete)) << when << ": " << file.first;
            ++temporaries;
        }
    }
    Snapshot names = old;
    names.insert(complete.begin(), complete.end());
    for (const auto& entry : names) {
        const std::string& name = entry.first;
        const auto state = now.find(name);
        const auto was = old.find(name);
        const auto will = complete.find(name);
        const bool asBefore = state == now.end() ? was == old.end() : was != old.end() && was->second == state->second;
        const bool asAfter =
            state == now.end() ? will == complete.end() : will != complete.end() && will->second == state->second;
        EXPECT_TRUE(asBefore || asAfter) << when << ": " << name << " is neither as before nor as after the run";
    }
}

const Scenario scenarios[] = {
    {"archive, every map kept", {"-saveflags", "7", "m.pk4"}, true, true},
    {"archive, maps not kept", {"-saveflags", "6", "m.pk4"}, true, false},
    {"archive, maps kept, nothing failing", {"-saveflags", "7", "m.pk4"}, true, false},
    {"single images", {"a.tga", "b.tga", "c.tga"}, false, true},
    {"inputs of one name into one folder",
     {"-heightfile", "1", "-outdir", "out", "a/w.tga", "b/w.tga", "c/w.tga"},
     false,
     false,
     true},
    {"inputs of one name into one folder, the last failing",
     {"-heightfile", "1", "-outdir", "out", "a/w.tga", "b/w.tga", "c/w.tga"},
     false,
     true,
     true},
    {"archive, companions two maps fill", {"-saveflags", "6", "m.pk4"}, true, false, false, ArchiveKind::shared},
    {"archive, companions two maps fill, the last failing",
     {"-saveflags", "6", "m.pk4"},
     true,
     true,
     false,
     ArchiveKind::shared},
    {"archive, normal maps that are companions too, kept",
     {"-saveflags", "7", "m.pk4"},
     true,
     false,
     false,
     ArchiveKind::mapAsCompanion},
    {"archive, normal maps that are companions too, not kept",
     {"-saveflags", "6", "m.pk4"},
     true,
     false,
     false,
     ArchiveKind::mapAsCompanion},
    {"archive, normal maps that are companions too, their map failing",
     {"-saveflags", "6", "m.pk4"},
     true,
     true,
     false,
     ArchiveKind::mapAsCompanion},
    {"two archives with entries of one name",
     {"-saveflags", "7", "-heightfile", "1", "x.pk4", "y.pk4"},
     true,
     false,
     false,
     ArchiveKind::twoArchives},
    {"two archives with entries of one name, the later map failing",
     {"-saveflags", "7", "-heightfile", "1", "x.pk4", "y.pk4"},
     true,
     true,
     false,
     ArchiveKind::twoArchives},
    {"two archives with entries of one name, maps not kept",
     {"-saveflags", "6", "-heightfile", "1", "x.pk4", "y.pk4"},
     true,
     false,
     false,
     ArchiveKind::twoArchives},
    {"an archive, then an image whose result is one of its files",
     {"-saveflags", "7", "-heightfile", "1", "m.pk4", "t/a_local.png"},
     true,
     false,
     false,
     ArchiveKind::archiveThenImage},
    {"an archive, then an image whose result is one of its files, the image failing",
     {"-saveflags", "7", "-heightfile", "1", "m.pk4", "t/a_local.png"},
     true,
     true,
     false,
     ArchiveKind::archiveThenImage},
    {"an image, then an archive that writes its result",
     {"-saveflags", "7", "-heightfile", "1", "t/a_local.png", "m.pk4"},
     true,
     false,
     false,
     ArchiveKind::imageThenArchive},
    {"an image, then an archive that writes its result, the image failing",
     {"-saveflags", "7", "-heightfile", "1", "t/a_local.png", "m.pk4"},
     true,
     true,
     false,
     ArchiveKind::imageThenArchive},
    {"an archive, then two images whose result is one of its files",
     {"-saveflags", "7", "-heightfile", "1", "-outdir", "out", "m.pk4", "a/a_local.png", "b/a_local.png"},
     true,
     false,
     false,
     ArchiveKind::archiveThenChain},
    {"an archive, then two images whose result is one of its files, the later failing",
     {"-saveflags", "7", "-heightfile", "1", "-outdir", "out", "m.pk4", "a/a_local.png", "b/a_local.png"},
     true,
     true,
     false,
     ArchiveKind::archiveThenChain},
    {"inputs beside which both write one result",
     {"-heightfile", "1", "a.tga", "a.png"},
     false,
     false,
     false,
     ArchiveKind::plain,
     true},
    {"inputs beside which both write one result, the last failing",
     {"-heightfile", "1", "a.tga", "a.png"},
     false,
     true,
     false,
     ArchiveKind::plain,
     true},
};

// The fault program's command line: mode (and its K), then the scenario's.
std::vector<std::string> faultArgs(const Scenario& scenario, const std::string& mode, long k = 0) {
    std::vector<std::string> args = {mode};
    if (k > 0) args.push_back(std::to_string(k));
    args.insert(args.end(), scenario.args.begin(), scenario.args.end());
    return args;
}

// A scenario's files before the run, after one complete run, and the
// number of operations that run makes.
struct RunStates {
    Snapshot old;
    Snapshot after;
    long operations = 0;
};

RunStates completeRun(const Scenario& scenario) {
    RunStates run;
    run.old = before(scenario);
    TempDir whole;
    restore(whole, run.old);
    const CommandResult complete = runProgram(DUNERISE_FAULTS_BINARY, faultArgs(scenario, "count"), whole.path());
    run.operations = operationsOf(complete);
    run.after = snapshot(whole.path());
    return run;
}

TEST(KillAndFullDisk, AKillAtAnyOperationLeavesEachFileBeforeOrAfter) {
    for (const Scenario& scenario : scenarios) {
        const RunStates run = completeRun(scenario);
        const Snapshot& old = run.old;
        const Snapshot& after = run.after;
        const long operations = run.operations;
        ASSERT_GT(operations, 0) << scenario.name;
        int temporaries = 0;
        for (long k = 1; k <= operations; ++k) {
            TempDir dir;
            restore(dir, old);
            const CommandResult killed = runProgram(DUNERISE_FAULTS_BINARY, faultArgs(scenario, "stop", k), dir.path());
            EXPECT_EQ(killed.exitStatus, -1) << scenario.name << ": not stopped before operation " << k;
            const std::string when = std::string(scenario.name) + ", killed before operation " + std::to_string(k);
            expectEachFileBeforeOrAfter(dir.path(), old, after, when, temporaries);
            // Run again, the run completes as if nothing had happened, and
            // the temporaries the kill left are gone.
            runProgram(DUNERISE_FAULTS_BINARY, faultArgs(scenario, "count"), dir.path());
            EXPECT_TRUE(snapshot(dir.path()) == after) << when << ", then run again";
        }
        std::printf("%s: killed before each of %ld operations; %d temporaries left\n", scenario.name, operations,
                    temporaries);
    }
}

TEST(KillAndFullDisk, AFullDiskFromAnyOperationOnLeavesEachFileBeforeOrAfter) {
    for (const Scenario& scenario : scenarios) {
        const RunStates run = completeRun(scenario);
        const Snapshot& old = run.old;
        const Snapshot& after = run.after;
        const long operations = run.operations;
        ASSERT_GT(operations, 0) << scenario.name;
        for (long k = 1; k <= operations; ++k) {
            TempDir dir;
            restore(dir, old);
            const CommandResult full = runProgram(DUNERISE_FAULTS_BINARY, faultArgs(scenario, "full", k), dir.path());
            const std::string when = std::string(scenario.name) + ", disk full from operation " + std::to_string(k);
            // Something that failed to be written is never reported as success.
            const long failed = failedOperationsOf(full);
            ASSERT_GE(failed, 0) << when;
            EXPECT_EQ(full.exitStatus, failed > 0 || scenario.failures ? 1 : 0) << when;
            int temporaries = 0;
            expectEachFileBeforeOrAfter(dir.path(), old, after, when, temporaries);
            EXPECT_EQ(temporaries, 0) << when << ": a failed write leaves no temporary";
        }
    }
}

// The same on a real file system that fills up: a small tmpfs, mounted in a
// mount namespace of this test's own, with less room left each time than the
// run needs. Where no such file system can be mounted (no privilege), the
// test says so and is skipped.
TEST(KillAndFullDisk, ASmallRealFileSystemThatFillsUp) {
    if (runsWindowsProgram) GTEST_SKIP() << "a tmpfs mount: Linux only";
    TempDir dir;
    const std::string mountPoint = dir.file("small");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0777), 0);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "no small file system can be mounted here (needs the privilege to mount)";
    }
    umount(mountPoint.c_str());
    for (const Scenario& scenario : scenarios) {
        const Snapshot old = before(scenario);
        TempDir whole;
        restore(whole, old);
        runDunerise(scenario.args, whole.path());
        const Snapshot after = snapshot(whole.path());
        int outOfRoom = 0;
        for (const unsigned long room : {0ul, 2ul, 4ul, 8ul, 16ul, 32ul, 64ul}) {
            const std::string when = std::string(scenario.name) + ", " + std::to_string(room) + " KiB left";
            ASSERT_EQ(mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k"), 0) << when;
            for (const auto& file : old) {
                for (size_t slash = file.first.find('/'); slash != std::string::npos;
                     slash = file.first.find('/', slash + 1)) {
                    mkdir((mountPoint + "/" + file.first.substr(0, slash)).c_str(), 0777);
                }
                writeFileBytes(mountPoint + "/" + file.first, file.second);
            }
            // A filler outside the files the run knows takes all but the room left.
            struct statvfs space;
            ASSERT_EQ(statvfs(mountPoint.c_str(), &space), 0);
            const unsigned long free = space.f_bavail * space.f_frsize;
            writeFileBytes(mountPoint + "/.filler", Bytes(free > room * 1024 ? free - room * 1024 : 0, 1));
            const CommandResult result = runDunerise(scenario.args, mountPoint);
            Snapshot now = snapshot(mountPoint);
            now.erase(".filler");
            int temporaries = 0;
            std::string listing;
            for (const auto& file : now) listing += file.first + " ";
            {
                TempDir copy;
                restore(copy, now);
                expectEachFileBeforeOrAfter(copy.path(), old, after, when, temporaries);
            }
            EXPECT_EQ(temporaries, 0) << when << ": " << listing;
            // Whatever did not come out as a complete run leaves it fails the run.
            if (now != after) {
                EXPECT_EQ(result.exitStatus, 1) << when;
                ++outOfRoom;
            }
            ASSERT_EQ(umount(mountPoint.c_str()), 0) << when;
        }
        std::printf("%s: %d of 7 runs ran out of room\n", scenario.name, outOfRoom);
    }
}

}  // namespace
