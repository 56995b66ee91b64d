// End-to-end runs of the archive mode: the console text byte for byte, the exit
// status, and the files each run leaves beside the archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/map_conversion.h"
#include "image/depth_transfer.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "support/archive_access.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

// A colour map for a companion: any pixels will do.
Bytes colourMap(int width, int height, int seed = 0) {
    Bytes pixels;
    for (int i = 0; i < width * height * 3; ++i) pixels.push_back(static_cast<uint8_t>(i * 7 + seed));
    return makeTga(width, height, 3, pixels);
}

bool decode(const Bytes& tga, Image& image) {
    return readTga(image, tga.data(), static_cast<int32_t>(tga.size())).ok();
}

bool load(const std::string& path, Image& image) { return loadTga(image, path.c_str()).ok(); }

// The normal map as the pipeline converts it, with the default settings.
void convertedNormalMap(const Bytes& tga, Image& image) {
    ASSERT_TRUE(decode(tga, image));
    PoissonSolver solver;
    ASSERT_TRUE(convertMap(image, Settings(), solver).converted());
}

// Whether the file at path holds the colour map with the depth of the
// converted normal map (resampled when the sizes differ) in its alpha bytes.
::testing::AssertionResult carriesDepthOf(const std::string& path, const Bytes& colour, const Bytes& normal) {
    Image expected, converted, written;
    PoissonSolver solver;
    if (!decode(colour, expected) || !decode(normal, converted) ||
        !convertMap(converted, Settings(), solver).converted() || !transferDepth(converted, expected)) {
        return ::testing::AssertionFailure() << "test images do not convert";
    }
    if (!load(path, written)) return ::testing::AssertionFailure() << path << " does not load";
    if (written.width != expected.width || written.height != expected.height || written.components != 4 ||
        std::memcmp(written.pixels.get(), expected.pixels.get(), static_cast<size_t>(imageBytes(expected))) != 0) {
        return ::testing::AssertionFailure() << path << " differs from the colour map with the depth";
    }
    return ::testing::AssertionSuccess();
}

std::string lines(const std::string& archiveArgument, const std::vector<std::string>& lines) {
    std::string out = std::string(banner) + archiveArgument + "\n";
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(ArchiveConversion, EntriesInNameOrderWithIndexesOfAllEntries) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(16, 16);
    std::vector<ZipEntry> entries = {{"readme.txt", textBytes("x")}, {"t/b-c_local.tga", map},
                                     {"t/b_b_local.tga", map},       {"t/b.x_local.tga", map},
                                     {"t/b\xc3\xa9_local.tga", map}, {"t/a_local.tga", map},
                                     {"t/b_LOCAL.tga", map},  // no normal map: found with case
                                     {"t/c_local.tga.bak", map},     {"a_local.tga", map}};
    std::vector<std::string> expected = {
        "0000 a_local.tga - (16,16) - (0) OK",           "0002 t/a_local.tga - (16,16) - (0) OK",
        "0003 t/b\xc3\xa9_local.tga - (16,16) - (0) OK", "0005 t/b_b_local.tga - (16,16) - (0) OK",
        "0006 t/b-c_local.tga - (16,16) - (0) OK",       "0007 t/b.x_local.tga - (16,16) - (0) OK",
        "0008 t/c_local.tga.bak - (16,16) - (0) OK"};
    // Sixteen names that differ only by "_" against "-" compare equal and keep
    // the archive's order, enough of them for a sort that is not stable to show.
    const Bytes small = bumpyNormalMap(4, 4);
    for (int j = 0; j < 16; ++j) {
        std::string name = "w/k";
        for (int bit = 0; bit < 4; ++bit) name += ((j * 7 % 16) >> bit & 1) ? "_k" : "-k";
        name += "_local.tga";
        entries.push_back({name, small});
        char index[16];
        std::snprintf(index, sizeof index, "%04d", 9 + j);
        expected.push_back(index + (" " + name) + " - (4,4) - (0) OK");
    }
    ASSERT_TRUE(writeZipArchive(dir.file("maps.pk4"), entries));
    const CommandResult result = runDunerise({"maps.pk4"}, dir.path());
    EXPECT_EQ(result.out, lines("maps.pk4", expected));
    EXPECT_EQ(result.exitStatus, 0);
    // The default saveflags keep no normal map.
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"maps.pk4"});
}

TEST(ArchiveConversion, CompanionsByTheFirstMarkerAfterTheStem) {
    TempDir dir;
    const Bytes outer = bumpyNormalMap(16, 16, 1);
    const Bytes inner = bumpyNormalMap(16, 16, 2);  // b_d_local.tga: a normal map and a companion of b_local.tga
    const char* const companions[] = {"b_d.tga",    "b_d2.tga",   "b_d_old.tga", "bb_d.tga",
                                      "b_dirt.tga", "b_dx_d.tga", "b_s_d.tga"};
    std::vector<ZipEntry> entries = {{"textures/a/b_local.tga", outer},
                                     {"textures/a/b_d_local.tga", inner},
                                     {"textures/a/b_d.jpg", textBytes("no TGA")}};
    for (int i = 0; i < 7; ++i) entries.push_back({std::string("textures/a/") + companions[i], colourMap(16, 16, i)});
    ASSERT_TRUE(writeZipArchive(dir.file("a.pk4"), entries));

    const struct {
        int saveflags;
        int outerCount;  // b_s_d.tga is one of each kind, so it counts twice with both kinds
        int innerCount;  // b_dx_d.tga is a diffuse companion of b_d_local.tga only
    } cases[] = {{2, 6, 1}, {4, 1, 0}, {6, 7, 1}};
    for (const auto& c : cases) {
        const CommandResult result = runDunerise({"-saveflags", std::to_string(c.saveflags), "a.pk4"}, dir.path());
        EXPECT_EQ(result.out,
                  lines("a.pk4", {"0000 textures/a/b_d_local.tga - (16,16) - (" + std::to_string(c.innerCount) + ") OK",
                                  "0007 textures/a/b_local.tga - (16,16) - (" + std::to_string(c.outerCount) + ") OK"}))
            << c.saveflags;
        EXPECT_EQ(result.exitStatus, 0);
    }

    // After the last run (saveflags 6): every companion holds the depth of its
    // last normal map in name order; b_d_local.tga was deleted as a normal map
    // and written again as a companion; the .jpg stays as it was extracted.
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"a.pk4", "textures/a/b_d.jpg", "textures/a/b_d.tga", "textures/a/b_d2.tga",
                                        "textures/a/b_d_local.tga", "textures/a/b_d_old.tga", "textures/a/b_dx_d.tga",
                                        "textures/a/b_s_d.tga", "textures/a/bb_d.tga"}));
    EXPECT_EQ(readFileBytes(dir.file("textures/a/b_d.jpg")), textBytes("no TGA"));
    for (int i : {0, 1, 2, 3, 6}) {
        EXPECT_TRUE(carriesDepthOf(dir.file(std::string("textures/a/") + companions[i]), colourMap(16, 16, i), outer));
    }
    EXPECT_TRUE(carriesDepthOf(dir.file("textures/a/b_d_local.tga"), inner, outer));
    EXPECT_TRUE(carriesDepthOf(dir.file("textures/a/b_dx_d.tga"), colourMap(16, 16, 5), inner));
}

TEST(ArchiveConversion, CompanionsBeyondNamesThatDifferOnlyByDash) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(16, 16);
    // In name order the "-" names lie between the normal map and its
    // companions; the "-" names themselves do not begin with the stem.
    ASSERT_TRUE(writeZipArchive(dir.file("a.pk4"), {{"t/b_x_local.tga", map},
                                                    {"t/b-x_b.tga", colourMap(16, 16)},
                                                    {"t/b_x_a_d.tga", colourMap(16, 16)},
                                                    {"t/b-x_m.tga", colourMap(16, 16)},
                                                    {"t/b-x_s.tga", colourMap(16, 16)},
                                                    {"t/b_x_s.tga", colourMap(16, 16)},
                                                    {"t/b-x_t_s.tga", colourMap(16, 16)}}));
    const CommandResult result = runDunerise({"-saveflags", "6", "a.pk4"}, dir.path());
    EXPECT_EQ(result.out, lines("a.pk4", {"0002 t/b_x_local.tga - (16,16) - (2) OK"}));
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"a.pk4", "t/b_x_a_d.tga", "t/b_x_s.tga"}));
}

TEST(ArchiveConversion, SaveflagsChooseWhatReceivesDepthAndStays) {
    const Bytes map = bumpyNormalMap(16, 16);
    const Bytes diffuse = colourMap(16, 16, 1);
    const Bytes specular = colourMap(32, 8, 2);  // resampled from the normal map's depth
    const struct {
        const char* saveflags;
        const char* line;
        std::vector<std::string> files;
    } cases[] = {
        {"0", "0001 m_local.tga - (16,16) - (0) OK", {"m.pk4"}},
        {"1", "0001 m_local.tga - (16,16) - (0) OK", {"m.pk4", "m_local.tga"}},
        {"4", "0001 m_local.tga - (16,16) - (1) OK", {"m.pk4", "m_s.tga"}},
        {"-1", "0001 m_local.tga - (16,16) - (2) OK", {"m.pk4", "m_d.tga", "m_local.tga", "m_s.tga"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_TRUE(
            writeZipArchive(dir.file("m.pk4"), {{"m_s.tga", specular}, {"m_local.tga", map}, {"m_d.tga", diffuse}}));
        const CommandResult result = runDunerise({"-saveflags", c.saveflags, "m.pk4"}, dir.path());
        EXPECT_EQ(result.out, lines("m.pk4", {c.line})) << c.saveflags;
        EXPECT_EQ(listFilesRecursively(dir.path()), c.files) << c.saveflags;
        if (fileExists(dir.file("m_local.tga"))) {
            Image written, expected;
            convertedNormalMap(map, expected);
            ASSERT_TRUE(load(dir.file("m_local.tga"), written));
            ASSERT_EQ(imageBytes(written), imageBytes(expected));
            EXPECT_EQ(
                std::memcmp(written.pixels.get(), expected.pixels.get(), static_cast<size_t>(imageBytes(written))), 0);
        }
        if (fileExists(dir.file("m_d.tga"))) {
            EXPECT_TRUE(carriesDepthOf(dir.file("m_d.tga"), diffuse, map));
        }
        if (fileExists(dir.file("m_s.tga"))) {
            EXPECT_TRUE(carriesDepthOf(dir.file("m_s.tga"), specular, map));
        }
    }
}

TEST(ArchiveConversion, OutputGoesBesideTheArchiveWhereverItIsNamedFrom) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0777), 0);
    ASSERT_TRUE(writeZipArchive(dir.file("sub/maps.pk4"), {{"t/x/m_local.tga", bumpyNormalMap(16, 16)}}));
    const struct {
        std::string cwd;
        std::string argument;
    } cases[] = {{dir.path(), "sub/maps.pk4"},
                 {dir.file("sub"), "maps.pk4"},
                 {dir.file("elsewhere"), dir.file("sub/maps.pk4")},
                 {dir.file("elsewhere"), "../sub//maps.pk4"}};
    for (const auto& c : cases) {
        const CommandResult result = runDunerise({"-saveflags", "1", c.argument}, c.cwd);
        EXPECT_EQ(result.out, lines(c.argument, {"0000 t/x/m_local.tga - (16,16) - (0) OK"})) << c.argument;
        EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"sub/maps.pk4", "sub/t/x/m_local.tga"}))
            << c.argument;
        ASSERT_EQ(unlink(dir.file("sub/t/x/m_local.tga").c_str()), 0);
    }
}

// -outdir DIR: the archive's files go below DIR (made with its parents)
// instead of beside the archive, with the same lines; entry names that lead
// out of the folder stay refused there; -outdir "" returns beside it.
TEST(ArchiveConversion, OutdirTakesThePlaceOfTheArchivesFolder) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("base").c_str(), 0777), 0);
    const Bytes normal = bumpyNormalMap(16, 16);
    const Bytes specular = colourMap(16, 16);
    ASSERT_TRUE(writeZipArchive(dir.file("base/textures.pk4"), {{"textures/walls/brick_local.tga", normal},
                                                                {"textures/walls/brick_s.tga", specular},
                                                                {"../escape_local.tga", normal}}));
    const std::string escapeLine = std::string("0000 ../escape_local.tga - ERROR");
    const CommandResult result =
        runDunerise({"-outdir", "out/deep", "base/textures.pk4", "-outdir", "", "base/textures.pk4"}, dir.path());
    EXPECT_EQ(result.out,
              lines("base/textures.pk4", {escapeLine, "0001 textures/walls/brick_local.tga - (16,16) - (1) OK"}) +
                  "base/textures.pk4\n" + escapeLine + "\n0001 textures/walls/brick_local.tga - (16,16) - (1) OK\n");
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"base/textures.pk4", "base/textures/walls/brick_s.tga",
                                        "out/deep/textures/walls/brick_s.tga"}));
    EXPECT_TRUE(carriesDepthOf(dir.file("out/deep/textures/walls/brick_s.tga"), specular, normal));
    EXPECT_EQ(readFileBytes(dir.file("out/deep/textures/walls/brick_s.tga")),
              readFileBytes(dir.file("base/textures/walls/brick_s.tga")));
}

// Below an -outdir folder as below the archive's own: a link on the way is
// never followed.
TEST(ArchiveConversion, OutdirFollowsNoLinks) {
    if (runsWindowsProgram) GTEST_SKIP() << "symbolic links: POSIX only";
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("elsewhere").c_str(), 0777), 0);
    ASSERT_EQ(symlink("../elsewhere", dir.file("out/textures").c_str()), 0);
    ASSERT_TRUE(writeZipArchive(dir.file("tex.pk4"), {{"other/x_local.tga", bumpyNormalMap(16, 16)},
                                                      {"textures/walls/brick_local.tga", bumpyNormalMap(16, 16)},
                                                      {"textures/walls/brick_s.tga", colourMap(16, 16)}}));
    const CommandResult result = runDunerise({"-saveflags", "5", "-outdir", "out", "tex.pk4"}, dir.path());
    EXPECT_EQ(result.out, lines("tex.pk4", {"0000 other/x_local.tga - (16,16) - (0) OK",
                                            "0001 textures/walls/brick_local.tga - ERROR"}));
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"out/other/x_local.tga", "out/textures", "tex.pk4"}));
    EXPECT_TRUE(listFilesRecursively(dir.file("elsewhere")).empty());
}

TEST(ArchiveConversion, FailuresPrintErrorAndTheRunGoesOn) {
    TempDir dir;
    writeFileBytes(dir.file("text.pk4"), textBytes("no zip archive, only text\n"));
    ASSERT_TRUE(writeZipArchive(dir.file("empty.pk4"), {}));
    ASSERT_TRUE(
        writeZipArchive(dir.file("none.pk4"), {{"a_d.tga", colourMap(4, 4)}, {"b_LOCAL.tga", bumpyNormalMap(4, 4)}}));
    const Bytes wide = bumpyNormalMap(24, 16);
    ASSERT_TRUE(writeZipArchive(dir.file("bad.pk4"), {{"a_local.tga", textBytes("not an image")},
                                                      {"b_local.tga", wide},
                                                      {"b_s.tga", colourMap(24, 16)},
                                                      {"c_local.tga", bumpyNormalMap(16, 16)},
                                                      {"c_s.tga", textBytes("not an image either")}}));
    const struct {
        const char* archive;
        std::vector<std::string> lines;
        int exitStatus;
    } cases[] = {
        {"text.pk4", {}, 1},
        {"missing.pk4", {}, 1},
        {"empty.pk4", {}, 0},
        {"none.pk4", {}, 0},
        {"bad.pk4",
         {"0000 a_local.tga - ERROR", "0001 b_local.tga - (24,16) - ERROR", "0003 c_local.tga - (16,16) - (0) OK"},
         1},
    };
    for (const auto& c : cases) {
        const CommandResult result = runDunerise({c.archive}, dir.path());
        EXPECT_EQ(result.out, lines(c.archive, c.lines)) << c.archive;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.archive;
    }
    // The unreadable normal map is deleted again; the one of the wrong size
    // stays as extracted, and its companion is never touched; the companion
    // that does not load stays as extracted.
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"b_local.tga", "bad.pk4", "c_s.tga", "empty.pk4", "none.pk4", "text.pk4"}));
    EXPECT_EQ(readFileBytes(dir.file("b_local.tga")), wide);
    EXPECT_EQ(readFileBytes(dir.file("c_s.tga")), textBytes("not an image either"));
}

TEST(ArchiveConversion, GreyNormalMapPassesThroughUnchanged) {
    TempDir dir;
    const Bytes grey = bumpyNormalMap(16, 16, 0, 1);
    const Bytes specular = colourMap(16, 16);
    ASSERT_TRUE(writeZipArchive(dir.file("g.pk4"), {{"g_local.tga", grey}, {"g_s.tga", specular}}));
    const CommandResult result = runDunerise({"-saveflags", "5", "g.pk4"}, dir.path());
    EXPECT_EQ(result.out, lines("g.pk4", {"0000 g_local.tga - (16,16) - (1) OK"}));
    EXPECT_EQ(result.exitStatus, 0);
    Image written, original;
    ASSERT_TRUE(load(dir.file("g_local.tga"), written));
    ASSERT_TRUE(decode(grey, original));
    ASSERT_EQ(written.components, 1);
    EXPECT_EQ(std::memcmp(written.pixels.get(), original.pixels.get(), static_cast<size_t>(imageBytes(original))), 0);
    // The companion is written back with its content as it was.
    ASSERT_TRUE(load(dir.file("g_s.tga"), written));
    ASSERT_TRUE(decode(specular, original));
    ASSERT_EQ(imageBytes(written), imageBytes(original));
    EXPECT_EQ(std::memcmp(written.pixels.get(), original.pixels.get(), static_cast<size_t>(imageBytes(original))), 0);
}

TEST(ArchiveConversion, EntryNamesNeverReachOutsideTheArchiveDirectory) {
    const Bytes map = bumpyNormalMap(16, 16);
    const Bytes outside = textBytes("the user's own file");
    for (const char* saveflags : {"4", "7"}) {
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("inner").c_str(), 0777), 0);
        ASSERT_EQ(mkdir(dir.file("inner/a").c_str(), 0777), 0);
        for (const char* name : {"evil_local.tga", "x_s.tga", "y_local.tga"}) writeFileBytes(dir.file(name), outside);
        ASSERT_TRUE(writeZipArchive(dir.file("inner/a.pk4"), {{"../evil_local.tga", map},
                                                              {"/abs_local.tga", map},
                                                              {"a/../../x_s.tga", colourMap(16, 16)},
                                                              {"a\\..\\..\\y_local.tga", map},
                                                              {"C:\\x_local.tga", map},
                                                              {"a_local.tga", map},
                                                              {"a_s.tga", colourMap(16, 16)}}));
        const CommandResult result = runDunerise({"-saveflags", saveflags, "inner/a.pk4"}, dir.path());
        // The unsafe companion of a_local.tga is passed over and not counted.
        EXPECT_EQ(result.out,
                  lines("inner/a.pk4", {"0000 ../evil_local.tga - ERROR", "0001 /abs_local.tga - ERROR",
                                        "0002 C:\\x_local.tga - ERROR", "0003 a_local.tga - (16,16) - (1) OK",
                                        "0006 a\\..\\..\\y_local.tga - ERROR"}))
            << saveflags;
        EXPECT_EQ(result.exitStatus, 1);
        std::vector<std::string> expected = {"evil_local.tga", "inner/a.pk4", "inner/a_s.tga", "x_s.tga",
                                             "y_local.tga"};
        if (std::string(saveflags) == "7") expected.insert(expected.begin() + 2, "inner/a_local.tga");
        EXPECT_EQ(listFilesRecursively(dir.path()), expected) << saveflags;
        for (const char* name : {"evil_local.tga", "x_s.tga", "y_local.tga"}) {
            EXPECT_EQ(readFileBytes(dir.file(name)), outside) << name;
        }
    }
}

// A drive ("C:x" is relative to that drive's own directory), an alternate data
// stream or a server ("\\srv\share") is refused on every host, before any file
// or folder is made; an unsafe companion is passed over and not counted.
TEST(ArchiveConversion, DrivesStreamsAndServersAreRefusedOnEveryHost) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(16, 16);
    ASSERT_TRUE(writeZipArchive(dir.file("w.pk4"), {{"C:x_local.tga", map},
                                                    {"x_local.tga:s", map},
                                                    {"t/a:b_local.tga", map},
                                                    {"\\\\srv\\share\\x_local.tga", map},
                                                    {"//srv/share/y_local.tga", map},
                                                    {"m_local.tga", map},
                                                    {"m_s.tga:hidden", colourMap(16, 16)},
                                                    {"m_s.tga", colourMap(16, 16)}}));
    const CommandResult result = runDunerise({"-saveflags", "7", "w.pk4"}, dir.path());
    EXPECT_EQ(result.out,
              lines("w.pk4", {"0000 //srv/share/y_local.tga - ERROR", "0001 C:x_local.tga - ERROR",
                              "0002 \\\\srv\\share\\x_local.tga - ERROR", "0003 m_local.tga - (16,16) - (1) OK",
                              "0006 t/a:b_local.tga - ERROR", "0007 x_local.tga:s - ERROR"}));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"m_local.tga", "m_s.tga", "w.pk4"}));
    EXPECT_FALSE(fileExists(dir.file("t")));
    EXPECT_FALSE(fileExists(dir.file("srv")));
}

// Windows opens CON, NUL, COM1 and the like as devices, in any folder and
// with any extension: such entries are refused on every host, before any
// file or folder is made, and a companion so named is passed over.
TEST(ArchiveConversion, WindowsDeviceNamesAreRefusedOnEveryHost) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(16, 16);
    ASSERT_TRUE(writeZipArchive(dir.file("w.pk4"), {{"k_local.tga/COM1", map},
                                                    {"m_local.tga/NUL", map},
                                                    {"x_local.tga/CON", map},
                                                    {"nul./n_local.tga", map},
                                                    {"t/CON .tga_local.tga", map},
                                                    {"y_local.tga", map},
                                                    {"y_d.z/COM1.tga", colourMap(16, 16)},
                                                    {"y_d.tga", colourMap(16, 16)}}));
    const CommandResult result = runDunerise({"-saveflags", "7", "w.pk4"}, dir.path());
    EXPECT_EQ(result.out, lines("w.pk4", {"0000 k_local.tga/COM1 - ERROR", "0001 m_local.tga/NUL - ERROR",
                                          "0002 nul./n_local.tga - ERROR", "0003 t/CON .tga_local.tga - ERROR",
                                          "0004 x_local.tga/CON - ERROR", "0007 y_local.tga - (16,16) - (1) OK"}));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"w.pk4", "y_d.tga", "y_local.tga"}));
    for (const char* folder : {"k_local.tga", "m_local.tga", "x_local.tga", "nul.", "t", "y_d.z"}) {
        EXPECT_FALSE(fileExists(dir.file(folder))) << folder;
    }
}

// A zip written by some Windows tools separates folders with "\\": the
// entry's files are extracted, read, written and deleted in those folders on
// every host, and no file is left with a backslash in its name.
TEST(ArchiveConversion, BackslashSeparatedEntriesUseTheirFolders) {
    const Bytes map = bumpyNormalMap(16, 16);
    const Bytes specular = colourMap(16, 16);
    const struct {
        const char* saveflags;
        std::vector<std::string> files;
    } cases[] = {{"4", {"tex/rock_s.tga", "w.pk4"}},
                 {"7", {"tex/rock_local.tga", "tex/rock_s.tga", "tex/sub/pebble_local.tga", "w.pk4"}}};
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_TRUE(writeZipArchive(
            dir.file("w.pk4"),
            {{"tex\\rock_local.tga", map}, {"tex\\rock_s.tga", specular}, {"tex\\sub\\pebble_local.tga", map}}));
        const CommandResult result = runDunerise({"-saveflags", c.saveflags, "w.pk4"}, dir.path());
        EXPECT_EQ(result.out, lines("w.pk4", {"0000 tex\\rock_local.tga - (16,16) - (1) OK",
                                              "0002 tex\\sub\\pebble_local.tga - (16,16) - (0) OK"}))
            << c.saveflags;
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(listFilesRecursively(dir.path()), c.files) << c.saveflags;
        EXPECT_TRUE(carriesDepthOf(dir.file("tex/rock_s.tga"), specular, map));
    }
}

// On Linux a backslash typed in the archive's path is part of a file name:
// the output goes beside the archive, into no folder of the backslash's making.
TEST(ArchiveConversion, BackslashInTheArchivePathIsPartOfAName) {
    if (runsWindowsProgram) GTEST_SKIP() << "a backslash in a file name: POSIX only";
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("maps\\2024").c_str(), 0777), 0);
    ASSERT_TRUE(writeZipArchive(dir.file("maps\\2024/a.pk4"), {{"tex\\a_local.tga", bumpyNormalMap(16, 16)}}));
    ASSERT_TRUE(writeZipArchive(dir.file("x\\b.pk4"), {{"b_local.tga", bumpyNormalMap(16, 16)}}));
    const CommandResult result = runDunerise({"-saveflags", "1", "maps\\2024/a.pk4", "x\\b.pk4"}, dir.path());
    EXPECT_EQ(result.out, std::string(banner) +
                              "maps\\2024/a.pk4\n0000 tex\\a_local.tga - (16,16) - (0) OK\n"
                              "x\\b.pk4\n0000 b_local.tga - (16,16) - (0) OK\n");
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"b_local.tga", "maps\\2024/a.pk4", "maps\\2024/tex/a_local.tga", "x\\b.pk4"}));
    EXPECT_FALSE(fileExists(dir.file("maps")));
    EXPECT_FALSE(fileExists(dir.file("x")));
}

TEST(ArchiveConversion, TheArchiveItselfIsNeverWritten) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(16, 16);
    // Entries whose files would be the archive: as a normal map, and as a companion.
    ASSERT_TRUE(writeZipArchive(dir.file("m_s.pk4"), {{"m_s.pk4", colourMap(16, 16)}, {"m_local.tga", map}}));
    ASSERT_TRUE(writeZipArchive(dir.file("n_local.tga.pk4"), {{"n_local.tga.pk4", map}, {"o_local.tga", map}}));
    const Bytes companionCase = readFileBytes(dir.file("m_s.pk4"));
    const Bytes normalMapCase = readFileBytes(dir.file("n_local.tga.pk4"));
    for (const char* saveflags : {"0", "7"}) {
        const CommandResult result = runDunerise({"-saveflags", saveflags, "m_s.pk4", "n_local.tga.pk4"}, dir.path());
        EXPECT_EQ(result.out, std::string(banner) +
                                  "m_s.pk4\n"
                                  "0000 m_local.tga - (16,16) - (0) OK\n"
                                  "n_local.tga.pk4\n"
                                  "0000 n_local.tga.pk4 - ERROR\n"
                                  "0001 o_local.tga - (16,16) - (0) OK\n")
            << saveflags;
        EXPECT_EQ(readFileBytes(dir.file("m_s.pk4")), companionCase);
        EXPECT_EQ(readFileBytes(dir.file("n_local.tga.pk4")), normalMapCase);
    }
}

// Paths longer than 260 characters, from the archive's own path on: Windows
// reaches them without its long-path setting, and every file is extracted,
// written, replaced and deleted there as anywhere else.
TEST(ArchiveConversion, PathsLongerThan260Characters) {
    TempDir dir;
    const std::string folder = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(60, 'c');
    std::string made;
    for (const std::string& part : {std::string(100, 'a'), std::string(100, 'b'), std::string(60, 'c')}) {
        made += (made.empty() ? "" : "/") + part;
        ASSERT_EQ(mkdir(dir.file(made).c_str(), 0777), 0);
    }
    const std::string stem = "t/" + std::string(40, 'z');
    const Bytes map = bumpyNormalMap(16, 16);
    const Bytes diffuse = colourMap(16, 16);
    ASSERT_TRUE(writeZipArchive(dir.file(folder + "/w.pk4"), {{stem + "_local.tga", map}, {stem + "_d.tga", diffuse}}));
    // A result of an earlier run is replaced.
    ASSERT_EQ(mkdir(dir.file(folder + "/t").c_str(), 0777), 0);
    writeFileBytes(dir.file(folder + "/" + stem + "_d.tga"), {1, 2, 3});

    const std::string archive = folder + "/w.pk4";
    ASSERT_GT(archive.size() + stem.size(), 300u);
    const CommandResult result = runDunerise({"-saveflags", "2", archive}, dir.path());
    EXPECT_EQ(result.out, lines(archive, {"0001 " + stem + "_local.tga - (16,16) - (1) OK"}));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{folder + "/" + stem + "_d.tga", archive}));
    EXPECT_TRUE(carriesDepthOf(dir.file(folder + "/" + stem + "_d.tga"), diffuse, map));
}

// zip -fz gives every entry zip64 sizes: 4294967295 in the 32-bit fields and
// the real sizes in the zip64 extra field, which both programs read, for
// deflated and for stored entries.
TEST(ArchiveConversion, Zip64EntriesConvert) {
    const Bytes map = bumpyNormalMap(16, 16);
    const Bytes diffuse = colourMap(16, 16);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-q", "-fz"}, std::vector<std::string>{"-q", "-0", "-fz"}}) {
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("t").c_str(), 0777), 0);
        writeFileBytes(dir.file("t/z_local.tga"), map);
        writeFileBytes(dir.file("t/z_d.tga"), diffuse);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"x.pk4", "t/z_local.tga", "t/z_d.tga"});
        ASSERT_EQ(runProgram("/usr/bin/zip", args, dir.path()).exitStatus, 0);
        std::remove(dir.file("t/z_local.tga").c_str());
        std::remove(dir.file("t/z_d.tga").c_str());

        const CommandResult result = runDunerise({"-saveflags", "3", "x.pk4"}, dir.path());
        EXPECT_EQ(result.out, lines("x.pk4", {"0001 t/z_local.tga - (16,16) - (1) OK"})) << options[1];
        EXPECT_EQ(result.exitStatus, 0) << options[1];
        Image expected, written;
        convertedNormalMap(map, expected);
        ASSERT_TRUE(load(dir.file("t/z_local.tga"), written)) << options[1];
        ASSERT_EQ(imageBytes(written), imageBytes(expected)) << options[1];
        EXPECT_EQ(std::memcmp(written.pixels.get(), expected.pixels.get(), static_cast<size_t>(imageBytes(expected))),
                  0)
            << options[1];
        EXPECT_TRUE(carriesDepthOf(dir.file("t/z_d.tga"), diffuse, map)) << options[1];
    }
}

// tests/fixtures/archive/zipped.pk4 was written by the zip command (see
// make_zipped.sh beside it): directory entries, stored and deflated data and
// the extra fields of another producer.
TEST(ArchiveConversion, ArchiveWrittenByTheZipCommand) {
    TempDir dir;
    writeFileBytes(dir.file("zipped.pk4"), readFileBytes(sourcePath("tests/fixtures/archive/zipped.pk4")));
    const CommandResult result = runDunerise({"-saveflags", "7", "zipped.pk4"}, dir.path());
    EXPECT_EQ(result.out, lines("zipped.pk4", {"0004 textures/walls/brick_local.tga - (16,16) - (2) OK",
                                               "0006 textures/walls/plate_local.tga - (16,8) - (1) OK"}));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"textures/walls/brick_d.tga", "textures/walls/brick_local.tga",
                                        "textures/walls/brick_s.tga", "textures/walls/plate_local.tga",
                                        "textures/walls/plate_s.tga", "zipped.pk4"}));
    Image brick, plate, companion;
    ASSERT_TRUE(load(dir.file("textures/walls/brick_local.tga"), brick));
    ASSERT_TRUE(load(dir.file("textures/walls/plate_local.tga"), plate));
    for (const char* name : {"brick_d.tga", "brick_s.tga", "plate_s.tga"}) {
        ASSERT_TRUE(load(dir.file(std::string("textures/walls/") + name), companion)) << name;
        const Image& source = name[0] == 'b' ? brick : plate;
        ASSERT_EQ(companion.components, 4) << name;
        ASSERT_EQ(companion.width, source.width) << name;
        ASSERT_EQ(companion.height, source.height) << name;
        for (int32_t i = 3; i < imageBytes(companion); i += 4) {
            ASSERT_EQ(companion.pixels[i], source.pixels[i]) << name << " byte " << i;
        }
    }
}

}  // namespace

namespace {

// A companion that cannot hold the depth (one grey channel) is not counted
// and its file holds the archive's bytes as they are; -verbose says why.
TEST(ArchiveConversion, GreyCompanionsKeepTheArchiveBytesAndAreNotCounted) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(16, 16);
    const Bytes grey = makeTga(16, 16, 1, Bytes(16 * 16, 77));
    const Bytes diffuse = colourMap(16, 16, 3);
    ASSERT_TRUE(writeZipArchive(dir.file("g.pk4"), {{"m_local.tga", map}, {"m_s.tga", grey}, {"m_d.tga", diffuse}}));
    const CommandResult result = runDunerise({"-verbose", "1", "-saveflags", "6", "g.pk4"}, dir.path());
    EXPECT_EQ(result.out, lines("g.pk4", {"0001 m_local.tga - (16,16) - (1) OK"}));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.err.find("m_s.tga: companion did not receive the depth, left as in the archive: has 1 channel; "
                              "the depth needs three colour channels beside it\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readFileBytes(dir.file("m_s.tga")), grey);
    EXPECT_TRUE(carriesDepthOf(dir.file("m_d.tga"), diffuse, map));
}

// Earlier results are replaced whole; a companion that cannot be written
// stays as it was before the run and makes the exit status 1.
TEST(ArchiveConversion, FilesOfAnEarlierRunAreReplacedOrLeftAsTheyWere) {
    if (runsWindowsProgram) GTEST_SKIP() << "permission bits: POSIX only";
    TempDir dir;
    const Bytes map = bumpyNormalMap(16, 16);
    const Bytes specular = colourMap(16, 16, 1);
    const Bytes diffuse = colourMap(16, 16, 2);
    ASSERT_TRUE(
        writeZipArchive(dir.file("m.pk4"), {{"m_local.tga", map}, {"m_s.tga", specular}, {"m_d.tga", diffuse}}));
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const UnprivilegedProgram& program = unprivilegedIfRoot(DUNERISE_BINARY);
    if (!program.unavailable.empty()) GTEST_SKIP() << program.unavailable;
    ASSERT_EQ(program.run({"-saveflags", "7", "m.pk4"}, dir.path()).exitStatus, 0);
    const Bytes earlierDiffuse = readFileBytes(dir.file("m_d.tga"));
    ASSERT_EQ(chmod(dir.file("m_d.tga").c_str(), 0444), 0);
    writeFileBytes(dir.file("m_s.tga"), textBytes("an earlier run's file, cut short"));
    const CommandResult result = program.run({"-verbose", "1", "-saveflags", "7", "m.pk4"}, dir.path());
    EXPECT_EQ(result.out, lines("m.pk4", {"0001 m_local.tga - (16,16) - (1) OK"}));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("m_d.tga: companion not written: cannot write it: Permission denied"), std::string::npos)
        << result.err;
    EXPECT_EQ(readFileBytes(dir.file("m_d.tga")), earlierDiffuse);
    EXPECT_TRUE(carriesDepthOf(dir.file("m_s.tga"), specular, map));
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"m.pk4", "m_d.tga", "m_local.tga", "m_s.tga"}));
}

// Links a user unpacked below the archive's folder are never followed: a map
// whose path meets one gives ERROR, a companion is passed over, and the link
// and what it leads to stay as they were.
//
// The Windows program finds links by their reparse points. Under wine only a
// link to a folder has one (a link to a file shows as the file it leads to,
// which real Windows does not do), so there the folder link alone is tried.
TEST(ArchiveConversion, LinksBelowTheArchiveFolderAreNeverFollowed) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(16, 16);
    const Bytes victim = textBytes("the user's own file");
    ASSERT_EQ(mkdir(dir.file("outside").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("w").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("w/t").c_str(), 0777), 0);
    writeFileBytes(dir.file("outside/victim.tga"), victim);
    ASSERT_EQ(symlink("../../outside/victim.tga", dir.file("w/t/s_d.tga").c_str()), 0);
    ASSERT_EQ(symlink("../../outside/victim.tga", dir.file("w/t/q_local.tga").c_str()), 0);
    ASSERT_EQ(symlink("../outside", dir.file("w/lnk").c_str()), 0);
    if (runsWindowsProgram) {
        ASSERT_TRUE(writeZipArchive(dir.file("w/folder.pk4"), {{"lnk/p_local.tga", map}, {"lnk/p_d.tga", map}}));
        const CommandResult result = runDunerise({"-saveflags", "3", "folder.pk4"}, dir.file("w"));
        EXPECT_EQ(result.out, lines("folder.pk4", {"0001 lnk/p_local.tga - ERROR"}));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(listFilesRecursively(dir.file("outside")), std::vector<std::string>{"victim.tga"});
        return;
    }
    ASSERT_TRUE(writeZipArchive(dir.file("w/evil.pk4"), {{"t/s_local.tga", map},
                                                         {"t/s_d.tga", colourMap(16, 16)},
                                                         {"t/q_local.tga", map},
                                                         {"lnk/p_local.tga", map},
                                                         {"lnk/p_d.tga", colourMap(16, 16)},
                                                         {"t/s_d2.tga", colourMap(16, 16)}}));
    for (const char* saveflags : {"2", "3"}) {
        const CommandResult result = runDunerise({"-verbose", "1", "-saveflags", saveflags, "evil.pk4"}, dir.file("w"));
        EXPECT_EQ(readFileBytes(dir.file("outside/victim.tga")), victim);
        EXPECT_EQ(listFilesRecursively(dir.file("outside")), std::vector<std::string>{"victim.tga"});
        EXPECT_EQ(result.out, lines("evil.pk4", {"0001 lnk/p_local.tga - ERROR", "0002 t/q_local.tga - ERROR",
                                                 "0005 t/s_local.tga - (16,16) - (1) OK"}))
            << saveflags;
        EXPECT_EQ(result.exitStatus, 1);
        const std::string why =
            "a link is on its way below the archive's directory, and links there are never followed";
        for (const std::string& line :
             {"lnk/p_local.tga: " + why, "t/q_local.tga: " + why, "t/s_d.tga: companion passed over: " + why}) {
            EXPECT_NE(result.err.find(line + "\n"), std::string::npos) << line << "\n" << result.err;
        }
        for (const char* link : {"w/t/s_d.tga", "w/t/q_local.tga", "w/lnk"}) {
            struct stat info;
            ASSERT_EQ(lstat(dir.file(link).c_str(), &info), 0) << link;
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
        }
    }
}

// The height file of an archive's map is no exception: a link at its place is
// left as it is, the file is not written, and the run fails.
TEST(ArchiveConversion, HeightFilesAreNeverWrittenThroughLinks) {
    if (runsWindowsProgram) GTEST_SKIP() << "symbolic links made by the test: POSIX only";
    TempDir dir;
    const Bytes victim = textBytes("the user's own file");
    ASSERT_EQ(mkdir(dir.file("outside").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("w").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("w/t").c_str(), 0777), 0);
    writeFileBytes(dir.file("outside/victim.png"), victim);
    ASSERT_EQ(symlink("../../outside/victim.png", dir.file("w/t/s_local_height.png").c_str()), 0);
    ASSERT_TRUE(writeZipArchive(
        dir.file("w/h.pk4"), {{"t/s_local.tga", bumpyNormalMap(16, 16)}, {"t/u_local.tga", bumpyNormalMap(16, 16)}}));
    const CommandResult result = runDunerise({"-verbose", "1", "-heightfile", "1", "h.pk4"}, dir.file("w"));
    EXPECT_EQ(result.out,
              lines("h.pk4", {"0000 t/s_local.tga - (16,16) - (0) OK", "0001 t/u_local.tga - (16,16) - (0) OK"}));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("t/s_local_height.png: height file not written: a link is on its way"), std::string::npos)
        << result.err;
    EXPECT_EQ(readFileBytes(dir.file("outside/victim.png")), victim);
    struct stat info;
    ASSERT_EQ(lstat(dir.file("w/t/s_local_height.png").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_TRUE(fileExists(dir.file("w/t/u_local_height.png")));
}

// Where file names keep their case, entries that differ only in case are
// files of their own, each with its own entry's data.
TEST(ArchiveConversion, EntriesThatDifferOnlyInCaseGetTheirOwnData) {
    if (runsWindowsProgram) GTEST_SKIP() << "on Windows both names are one file";
    TempDir dir;
    const Bytes upper = bumpyNormalMap(16, 16, 1);
    const Bytes lower = bumpyNormalMap(16, 16, 2);
    const Bytes upperSpecular = colourMap(16, 16, 1);
    const Bytes lowerSpecular = colourMap(16, 16, 2);
    ASSERT_TRUE(writeZipArchive(dir.file("c.pk4"), {{"t/A_local.tga", upper},
                                                    {"t/A_s.tga", upperSpecular},
                                                    {"t/a_local.tga", lower},
                                                    {"t/a_s.tga", lowerSpecular}}));
    const CommandResult result = runDunerise({"-saveflags", "5", "c.pk4"}, dir.path());
    EXPECT_EQ(result.out,
              lines("c.pk4", {"0000 t/A_local.tga - (16,16) - (1) OK", "0002 t/a_local.tga - (16,16) - (1) OK"}));
    EXPECT_TRUE(carriesDepthOf(dir.file("t/A_s.tga"), upperSpecular, upper));
    EXPECT_TRUE(carriesDepthOf(dir.file("t/a_s.tga"), lowerSpecular, lower));
    Image written, expected;
    ASSERT_TRUE(load(dir.file("t/a_local.tga"), written));
    convertedNormalMap(lower, expected);
    ASSERT_EQ(imageBytes(written), imageBytes(expected));
    EXPECT_EQ(std::memcmp(written.pixels.get(), expected.pixels.get(), static_cast<size_t>(imageBytes(expected))), 0);
}

// A map in an entry far larger than its header announces is read only as far
// as its picture reaches; names too long to be found are named under -verbose.
TEST(ArchiveConversion, EntriesAreReadAsFarAsTheirHeaderReaches) {
    TempDir dir;
    Bytes padded = bumpyNormalMap(4, 4);
    const size_t picture = padded.size();
    padded.resize(picture + (size_t{8} << 20), 0x55);  // 8 MiB past the picture
    // 256 bytes: one more than the entries are found by.
    const std::string longName = std::string(246, 'l') + "_local.tga";
    ASSERT_TRUE(writeZipArchive(dir.file("p.pk4"), {{"p_local.tga", padded}, {longName, padded}}));
    const CommandResult result = runDunerise({"-verbose", "1", "-saveflags", "1", "p.pk4"}, dir.path());
    EXPECT_EQ(result.out, lines("p.pk4", {"0000 " + longName + " - ERROR", "0001 p_local.tga - (4,4) - (0) OK"}));
    EXPECT_EQ(readFileBytes(dir.file("p_local.tga")).size(), 18u + 4 * 4 * 4);
    ASSERT_TRUE(writeZipArchive(dir.file("n.pk4"), {{std::string(300, 'n') + "_local.tga", padded}}));
    const CommandResult named = runDunerise({"-verbose", "1", "n.pk4"}, dir.path());
    EXPECT_EQ(named.out, lines("n.pk4", {}));
    EXPECT_EQ(withoutSummary(named.err), std::string(259, 'n') +
                             ": passed over: its name is 310 bytes long; entries are found by names of at most 255 "
                             "bytes\n");
}

}  // namespace

namespace {

void put16(Bytes& out, uint32_t value) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put64(Bytes& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A zip of one stored entry whose zip64 record claims `claimed` bytes while
// it holds those of data.
Bytes zip64Claiming(const std::string& name, const Bytes& data, uint64_t claimed) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    const auto header = [&](Bytes& out, bool central) {
        put32(out, central ? 0x02014b50u : 0x04034b50u);
        if (central) put16(out, 45);  // made by
        put16(out, 45);               // needed: zip64
        put16(out, 0);                // flags
        put16(out, 0);                // stored
        put32(out, 0);                // time and date
        put32(out, crc);
        put32(out, 0xFFFFFFFFu);  // sizes in the zip64 record
        put32(out, 0xFFFFFFFFu);
        put16(out, static_cast<uint32_t>(name.size()));
        put16(out, 20);  // extra field
        if (central) {
            put16(out, 0);  // comment
            put16(out, 0);  // disk
            put16(out, 0);  // internal attributes
            put32(out, 0);  // external attributes
            put32(out, 0);  // the local header's offset
        }
        out.insert(out.end(), name.begin(), name.end());
        put16(out, 1);  // zip64 record
        put16(out, 16);
        put64(out, claimed);
        put64(out, data.size());
    };
    Bytes zip;
    header(zip, false);
    zip.insert(zip.end(), data.begin(), data.end());
    const size_t directory = zip.size();
    header(zip, true);
    const size_t directorySize = zip.size() - directory;
    put32(zip, 0x06054b50u);
    put32(zip, 0);  // disks
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, static_cast<uint32_t>(directorySize));
    put32(zip, static_cast<uint32_t>(directory));
    put16(zip, 0);
    return zip;
}

// An entry claiming about 2^63 bytes: the memory estimate's sums must not
// overflow, and the map is read as far as its picture reaches.
TEST(ArchiveConversion, EntryClaimingAbout2To63Bytes) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(4, 4);
    writeFileBytes(dir.file("h.pk4"), zip64Claiming("h_local.tga", map, (uint64_t{1} << 63) - 1));
    writeFileBytes(dir.file("i.pk4"), zip64Claiming("i_local.tga", map, UINT64_MAX));
    // The archive access sees the claim (read here by the test's own build).
    OpenArchive archive;
    ASSERT_TRUE(archive.open(dir.file("h.pk4").c_str()));
    EntryBytes whole;
    FailureReason reason;
    EXPECT_FALSE(archive.read(0, UINT64_MAX, whole, &reason));
    EXPECT_EQ(reason.kind, FailureKind::tooLarge);
    EXPECT_EQ(reason.number, INT64_MAX);
    const CommandResult result = runDunerise({"-saveflags", "1", "h.pk4", "i.pk4"}, dir.path());
    EXPECT_EQ(result.out, std::string(banner) + "h.pk4\n0000 h_local.tga - (4,4) - (0) OK\n" +
                              "i.pk4\n0000 i_local.tga - (4,4) - (0) OK\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFileBytes(dir.file("h_local.tga")).size(), 18u + 4 * 4 * 4);
    EXPECT_EQ(readFileBytes(dir.file("i_local.tga")).size(), 18u + 4 * 4 * 4);
}

}  // namespace
