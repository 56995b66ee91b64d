// End-to-end runs of the Windows program under wine, for what only Windows
// has: both separators, drive paths, a file system that ignores case, UTF-8
// file names, and the same depth bytes as the Linux program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/image.h"
#include "tests/jpeg_codec.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

// Whether the file holds a converted map: four channels, the depth not constant.
bool isConverted(const std::string& path) {
    Image image;
    if (!image.loadTga(path.c_str()) || image.components != 4) return false;
    for (int32_t i = 7; i < image.dataSize; i += 4)
        if (image.pixels[i] != image.pixels[3]) return true;
    return false;
}

// The path as a Windows path on wine's drive Z:, which is the root of the
// Linux file system.
std::string onDriveZ(const std::string& path) {
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

}  // namespace

TEST(WindowsProgram, BothSeparatorsAndDrivePaths) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("maps").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("maps/sub").c_str(), 0777), 0);
    writeFileBytes(dir.file("maps/sub/a.tga"), bumpyNormalMap(16, 16));
    writeFileBytes(dir.file("maps/b.tga"), bumpyNormalMap(16, 16));
    const CommandResult result = runDunerise({"maps\\sub/a.tga", onDriveZ(dir.file("maps/b.tga"))}, dir.path());
    EXPECT_EQ(result.out, banner + "a.tga - a.tga\nb.tga - b.tga\n");
    EXPECT_TRUE(isConverted(dir.file("maps/sub/a.tga")));
    EXPECT_TRUE(isConverted(dir.file("maps/b.tga")));
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"maps/b.tga", "maps/sub/a.tga"}));
}

// Paths longer than 260 characters, from a drive or relative, without the
// long-path setting of the registry (which wine does not have either): the
// maps are read, their results written and older ones replaced.
TEST(WindowsProgram, PathsLongerThan260Characters) {
    TempDir dir;
    std::string folder;
    for (const char part : {'p', 'q', 'r'}) {
        folder += (folder.empty() ? "" : "/") + std::string(100, part);
        ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0777), 0);
    }
    writeFileBytes(dir.file(folder + "/a.tga"), bumpyNormalMap(16, 16));
    jpeg_codec::EncodeRequest request;
    request.width = 16;
    request.height = 16;
    writeFileBytes(dir.file(folder + "/b.jpg"), jpeg_codec::encodeJpeg(request));
    writeFileBytes(dir.file(folder + "/b.tga"), Bytes{1, 2, 3});
    const CommandResult result = runDunerise({onDriveZ(dir.file(folder + "/a.tga")), folder + "\\b.jpg"}, dir.path());
    EXPECT_EQ(result.out, banner + "a.tga - a.tga\nb.jpg - b.tga\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(isConverted(dir.file(folder + "/a.tga")));
    EXPECT_TRUE(isConverted(dir.file(folder + "/b.tga")));
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{folder + "/a.tga", folder + "/b.jpg", folder + "/b.tga"}));
}

// C:\maps\Wall.JPG writes C:\maps\Wall.tga, over an older one (where
// std::rename would fail), and leaves the JPEG as it was.
TEST(WindowsProgram, JpegOnADrivePathReplacesAnOlderResult) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("maps").c_str(), 0777), 0);
    jpeg_codec::EncodeRequest request;
    request.width = 32;
    request.height = 16;
    const Bytes jpeg = jpeg_codec::encodeJpeg(request);
    ASSERT_FALSE(jpeg.empty());
    writeFileBytes(dir.file("maps/Wall.JPG"), jpeg);
    writeFileBytes(dir.file("maps/Wall.tga"), Bytes{1, 2, 3});
    const CommandResult result = runDunerise({onDriveZ(dir.file("maps/Wall.JPG"))}, dir.path());
    EXPECT_EQ(result.out, banner + "Wall.JPG - Wall.tga\n");
    EXPECT_EQ(readFileBytes(dir.file("maps/Wall.JPG")), jpeg);
    Image written;
    ASSERT_EQ(written.loadTga(dir.file("maps/Wall.tga").c_str()), 1);
    EXPECT_EQ(written.width, 32);
    EXPECT_EQ(written.components, 4);
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"maps/Wall.JPG", "maps/Wall.tga"}));
}

TEST(WindowsProgram, NamesInAnyCaseAreConvertedInPlace) {
    TempDir dir;
    writeFileBytes(dir.file("Map.TGA"), bumpyNormalMap(16, 16));
    writeFileBytes(dir.file("Other.Tga"), bumpyNormalMap(16, 16));
    const CommandResult result = runDunerise({"Map.TGA", "other.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "Map.TGA - Map.tga\nother.tga - other.tga\n");
    EXPECT_EQ(result.exitStatus, 0);
    // Each file keeps its own name, now with the depth.
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"Map.TGA", "Other.Tga"}));
    EXPECT_TRUE(isConverted(dir.file("Map.TGA")));
    EXPECT_TRUE(isConverted(dir.file("Other.Tga")));
}

TEST(WindowsProgram, FileNamesOutsideTheAnsiCodePage) {
    TempDir dir;
    const std::vector<std::string> names = {"\xd0\xba\xd0\xb8\xd1\x80\xd0\xbf\xd0\xb8\xd1\x87.tga",  // кирпич
                                            "\xe7\x85\xa7\xe7\x93\xa6.tga",                          // 照瓦
                                            "Ziegel_\xc3\xa4.tga"};
    std::string expected = banner;
    for (const std::string& name : names) {
        writeFileBytes(dir.file(name), bumpyNormalMap(16, 16));
        expected += name + " - " + name + "\n";
    }
    // An archive, and an entry, named so too.
    const std::string archive = "\xd1\x82\xd0\xb5\xd0\xba\xd1\x81\xd1\x82\xd1\x83\xd1\x80\xd1\x8b.pk4";  // текстуры
    const std::string entry = "\xe7\x85\xa7/Ziegel_\xc3\xa4_local.tga";
    ASSERT_TRUE(writeZipArchive(dir.file(archive), {{entry, bumpyNormalMap(16, 16)}}));
    expected += archive + "\n0000 " + entry + " - (16,16) - (0) OK\n";
    std::vector<std::string> args = names;
    args.insert(args.end(), {"-saveflags", "1", archive});

    const CommandResult result = runDunerise(args, dir.path());
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exitStatus, 0);
    for (const std::string& name : names) EXPECT_TRUE(isConverted(dir.file(name))) << name;
    EXPECT_TRUE(isConverted(dir.file(entry)));
    EXPECT_EQ(listFilesRecursively(dir.path()).size(), names.size() + 2);
}

TEST(WindowsProgram, ReadOnlyTargetIsNotReplaced) {
    TempDir dir;
    writeFileBytes(dir.file("m.tga"), bumpyNormalMap(16, 16));
    const Bytes original = readFileBytes(dir.file("m.tga"));
    ASSERT_EQ(chmod(dir.file("m.tga").c_str(), 0444), 0);
    const CommandResult result = runDunerise({"m.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "m.tga - ERROR\n");
    EXPECT_EQ(readFileBytes(dir.file("m.tga")), original);
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"m.tga"});
}

// A second run finds last run's companion on disk: a file of its own, not
// the archive, which receives the depth again. A companion entry whose file
// is the archive, named in another case, is passed over.
TEST(WindowsProgram, ArchiveIdentityByVolumeAndFileIndex) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    Bytes colour;
    for (int i = 0; i < 16 * 16 * 3; ++i) colour.push_back(static_cast<uint8_t>(i * 5));
    ASSERT_TRUE(writeZipArchive(dir.file("sub/m_s.pk4"), {{"M_local.tga", bumpyNormalMap(16, 16)},
                                                          {"M_s.tga", makeTga(16, 16, 3, colour)},
                                                          {"M_s.pk4", makeTga(16, 16, 3, colour)}}));
    const Bytes archive = readFileBytes(dir.file("sub/m_s.pk4"));
    for (int run = 0; run < 2; ++run) {
        const CommandResult result = runDunerise({"-saveflags", "7", "Sub\\M_S.PK4"}, dir.path());
        EXPECT_EQ(result.out, banner + "Sub\\M_S.PK4\n0000 M_local.tga - (16,16) - (1) OK\n") << run;
    }
    EXPECT_EQ(readFileBytes(dir.file("sub/m_s.pk4")), archive);
    EXPECT_TRUE(isConverted(dir.file("sub/M_s.tga")));
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"sub/M_local.tga", "sub/M_s.tga", "sub/m_s.pk4"}));
}

// The Linux and the Windows program write the same bytes: the bundled
// example, a real JPEG normal map, a rectangular map large enough for the
// parallel and vector paths with a lifted border, and an archive.
TEST(WindowsProgram, WritesTheSameFilesAsTheLinuxProgram) {
    TempDir linuxDir, windowsDir;
    for (const TempDir* dir : {&linuxDir, &windowsDir}) {
        writeFileBytes(dir->file("bumps_normal.tga"), readFileBytes(sourcePath("examples/bumps_normal.tga")));
        writeFileBytes(dir->file("strip.tga"), bumpyNormalMap(1024, 256));
        writeFileBytes(dir->file("zipped.pk4"), readFileBytes(sourcePath("tests/fixtures/archive/zipped.pk4")));
        if (testdataAvailable()) {
            writeFileBytes(dir->file("bricks.jpg"), readFileBytes(testdataPath("normal-height/bricks2_normal.jpg")));
        }
    }
    std::vector<std::string> args = {"bumps_normal.tga", "-liftborder", "12",        "strip.tga", "-liftborder", "0",
                                     "-saveflags",       "7",           "zipped.pk4"};
    if (testdataAvailable()) args.push_back("bricks.jpg");

    const CommandResult onLinux = runProgram(DUNERISE_LINUX_BINARY, args, linuxDir.path());
    const CommandResult onWindows = runDunerise(args, windowsDir.path());
    EXPECT_EQ(onWindows.out, onLinux.out);
    EXPECT_EQ(onWindows.exitStatus, 0);
    EXPECT_EQ(onLinux.exitStatus, 0);
    const std::vector<std::string> files = listFilesRecursively(linuxDir.path());
    ASSERT_EQ(listFilesRecursively(windowsDir.path()), files);
    for (const std::string& name : files) {
        EXPECT_TRUE(readFileBytes(windowsDir.file(name)) == readFileBytes(linuxDir.file(name))) << name;
    }
    EXPECT_TRUE(isConverted(windowsDir.file("strip.tga")));
}

// -tile 1 at sizes that take every kind of transform: powers of two, mixed
// radices, and primes beyond the direct radices.
TEST(WindowsProgram, TiledDepthIsTheSameAsTheLinuxProgram) {
    TempDir linuxDir, windowsDir;
    const struct {
        const char* name;
        int width, height;
    } maps[] = {{"square.tga", 512, 512}, {"wide.tga", 1000, 600}, {"prime.tga", 1009, 37}, {"line.tga", 1, 45}};
    std::vector<std::string> args = {"-tile", "1"};
    for (const auto& map : maps) {
        for (const TempDir* dir : {&linuxDir, &windowsDir}) {
            writeFileBytes(dir->file(map.name), bumpyNormalMap(map.width, map.height, map.width));
        }
        args.push_back(map.name);
    }
    const CommandResult onLinux = runProgram(DUNERISE_LINUX_BINARY, args, linuxDir.path());
    const CommandResult onWindows = runDunerise(args, windowsDir.path());
    EXPECT_EQ(onWindows.out, onLinux.out);
    EXPECT_EQ(onWindows.out, banner +
                                 "square.tga - square.tga\nwide.tga - wide.tga\nprime.tga - prime.tga\n"
                                 "line.tga - line.tga\n");
    for (const auto& map : maps) {
        EXPECT_TRUE(readFileBytes(windowsDir.file(map.name)) == readFileBytes(linuxDir.file(map.name))) << map.name;
        EXPECT_TRUE(isConverted(windowsDir.file(map.name))) << map.name;
    }
}
