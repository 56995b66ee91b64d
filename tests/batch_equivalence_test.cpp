// The same command lines run strictly one argument and one map after the
// other, and with images converted at once on 1, 2, 3 and all threads: the
// console output (the -verbose lines on standard error too), the exit status
// and every file left behind must be the same byte for byte, over repeated runs.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/jpeg_codec.h"
#include "tests/made_surfaces.h"
#include "tests/png_codec.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

Bytes plainPicture(int width, int height, int seed) {
    Bytes pixels;
    for (int i = 0; i < width * height; ++i) {
        pixels.push_back(static_cast<uint8_t>(i * 7 + seed));
        pixels.push_back(static_cast<uint8_t>(i * 3));
        pixels.push_back(static_cast<uint8_t>(seed * 11));
    }
    return makeTga(width, height, 3, pixels);
}

// Everything below a directory: each file's bytes and permission bits, each
// directory, each link's target.
using Tree = std::map<std::string, std::string>;

Tree* treeBeingRead = nullptr;
std::string treeRoot;

int visit(const char* path, const struct stat* info, int type, struct FTW*) {
    const std::string name = std::string(path).substr(treeRoot.size());
    if (name.empty()) return 0;
    if (type == FTW_SL || type == FTW_SLN) {
        std::string target(4096, '\0');
        const ssize_t length = readlink(path, &target[0], target.size());
        target.resize(length > 0 ? static_cast<size_t>(length) : 0);
        (*treeBeingRead)[name] = "link " + target;
    } else if (type == FTW_D || type == FTW_DNR) {
        (*treeBeingRead)[name] = "directory";
    } else {
        const Bytes bytes = readFileBytes(path);
        (*treeBeingRead)[name] =
            "file " + std::to_string(info->st_mode & 07777) + " " + std::string(bytes.begin(), bytes.end());
    }
    return 0;
}

Tree readTree(const std::string& root) {
    Tree tree;
    treeBeingRead = &tree;
    treeRoot = root;
    nftw(root.c_str(), visit, 16, FTW_PHYS);
    treeBeingRead = nullptr;
    return tree;
}

struct Outcome {
    CommandResult result;
    Tree files;
};

using MakeFiles = std::function<void(const TempDir&)>;

// Runs the command line in a fresh directory made by setup. As root the
// program runs as an unprivileged user, so that a file without read
// permission cannot be read.
Outcome runIn(const MakeFiles& setup, const std::vector<std::string>& args, const std::string& threads) {
    TempDir dir;
    setup(dir);
    const bool root = geteuid() == 0;
    if (root) {
        // Everything the setup made stays writable for the unprivileged user,
        // except what it locked on purpose.
        const std::string command =
            "find '" + dir.path() + "' \\( -type f -o -type d \\) ! -perm 0 -exec chmod a+rwX {} +";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "chmod";
    }
    std::vector<std::string> all = {threads};
    all.insert(all.end(), args.begin(), args.end());
    Outcome outcome;
    outcome.result = unprivilegedIfRoot(DUNERISE_THREADS_BINARY).run(all, dir.path());
    outcome.files = readTree(dir.path());
    return outcome;
}

// Compares every thread count, each run several times, with the sequential
// run; "3:1024" also with a budget of 1 MiB, under which maps from 128 x 128
// on run alone on the whole pool, and the others share it.
void expectSameAsSequential(const MakeFiles& setup, const std::vector<std::string>& args, int repeats = 3) {
    const UnprivilegedProgram& program = unprivilegedIfRoot(DUNERISE_THREADS_BINARY);
    if (!program.unavailable.empty()) GTEST_SKIP() << program.unavailable;
    const Outcome sequential = runIn(setup, args, "sequential");
    ASSERT_NE(sequential.result.exitStatus, -1);
    ASSERT_EQ(sequential.result.notStarted, "");
    for (const std::string threads : {"1", "2", "3", "all", "3:1024"}) {
        for (int repeat = 0; repeat < repeats; ++repeat) {
            const Outcome concurrent = runIn(setup, args, threads);
            EXPECT_EQ(concurrent.result.out, sequential.result.out) << threads << " threads";
            EXPECT_EQ(summaryTimeMasked(concurrent.result.err), summaryTimeMasked(sequential.result.err))
                << threads << " threads";
            EXPECT_EQ(concurrent.result.exitStatus, sequential.result.exitStatus) << threads << " threads";
            EXPECT_TRUE(concurrent.files == sequential.files) << threads << " threads: the files differ";
            if (testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace

TEST(BatchEquivalence, RepeatedPathsAndCollidingOutputs) {
    const MakeFiles setup = [](const TempDir& dir) {
        writeFileBytes(dir.file("a.tga"), bumpyNormalMap(32, 32, 1));
        writeFileBytes(dir.file("b.tga"), bumpyNormalMap(64, 16, 2));
        jpeg_codec::EncodeRequest request;
        request.width = 32;
        request.height = 32;
        writeFileBytes(dir.file("a.jpg"), jpeg_codec::encodeJpeg(request));
        writeFileBytes(dir.file("c.jpg"), jpeg_codec::encodeJpeg(request));
        mkdir(dir.file("sub").c_str(), 0777);
        writeFileBytes(dir.file("sub/d.tga"), bumpyNormalMap(16, 16, 4));
    };
    // a.tga converted again and again, a.jpg written over a.tga, one file
    // under several spellings, a JPEG whose result a later argument reads.
    expectSameAsSequential(setup, {"a.tga", "b.tga", "a.tga", "a.jpg", "./a.tga", "sub/../a.tga", "c.jpg", "c.tga",
                                   "sub/d.tga", "sub//d.tga", "b.tga"});
}

TEST(BatchEquivalence, OptionsChangingBetweenPathsAndTheLoweredLiftBorder) {
    const MakeFiles setup = [](const TempDir& dir) {
        for (int i = 0; i < 8; ++i)
            writeFileBytes(dir.file("m" + std::to_string(i) + ".tga"), bumpyNormalMap(64, 64, i));
        writeFileBytes(dir.file("small.tga"), bumpyNormalMap(16, 8, 9));
        writeFileBytes(dir.file("grey.tga"), makeTga(8, 8, 1, Bytes(64, 90)));
    };
    // The 16 x 8 map lowers -liftborder from 20 to 4 for the maps after it,
    // until the option sets it again; a map that fails lowers nothing.
    const std::vector<std::string> args = {
        "-smoothsteps", "7",      "m0.tga",       "-liftborder", "20",     "m1.tga",      "grey.tga", "m2.tga",
        "small.tga",    "m3.tga", "-invertflags", "1",           "m4.tga", "-liftborder", "12",       "m5.tga",
        "-smoothsteps", "0",      "m6.tga",       "-liftborder", "-1",     "m7.tga",      "small.tga"};
    expectSameAsSequential(setup, args);
    if (IsSkipped()) return;

    // The sequential run itself against each map converted on its own with
    // the value it should have met.
    const Outcome sequential = runIn(setup, args, "sequential");
    const auto alone = [&](const std::vector<std::string>& options, const std::string& map) {
        std::vector<std::string> line = options;
        line.push_back(map);
        return runIn(setup, line, "sequential").files.at("/" + map);
    };
    EXPECT_EQ(sequential.files.at("/m2.tga"), alone({"-smoothsteps", "7", "-liftborder", "20"}, "m2.tga"));
    EXPECT_EQ(sequential.files.at("/m3.tga"), alone({"-smoothsteps", "7", "-liftborder", "4"}, "m3.tga"));
    EXPECT_EQ(sequential.files.at("/m4.tga"),
              alone({"-smoothsteps", "7", "-liftborder", "4", "-invertflags", "1"}, "m4.tga"));
    EXPECT_NE(sequential.files.at("/m3.tga"), alone({"-smoothsteps", "7", "-liftborder", "20"}, "m3.tga"));
}

// The decoding options judge each map on its own: the hint's direction, the
// zero bytes and the holes of one map never reach another.
TEST(BatchEquivalence, DecodingOptionsJudgedPerMap) {
    const MakeFiles setup = [](const TempDir& dir) {
        for (int i = 0; i < 6; ++i) {
            writeFileBytes(dir.file("m" + std::to_string(i) + ".tga"),
                           makeTga(64, 64, 3, encodeSurface(64, bumps, i % 2 == 0)));
        }
        writeFileBytes(dir.file("flat.tga"), makeTga(16, 16, 3, Bytes(16 * 16 * 3, 128)));
        ASSERT_TRUE(writeZipArchive(dir.file("pack.pk4"),
                                    {{"t/a_local.tga", makeTga(32, 32, 3, encodeSurface(32, bumps, false))},
                                     {"t/b_local.tga", makeTga(32, 32, 3, encodeSurface(32, bumps, true))},
                                     {"t/b_s.tga", bumpyNormalMap(32, 32)}}));
    };
    expectSameAsSequential(setup, {"-verbose", "1", "-green", "1", "m0.tga", "m1.tga", "-flatbytes", "1", "m2.tga",
                                   "flat.tga", "pack.pk4", "-holes", "1", "m3.tga", "m4.tga", "-green", "0", "m5.tga"});
}

// Folders given as paths, listed before anything runs, and the height file
// alone into one -outdir folder from two inputs of one name, beside results
// of that name written whole.
TEST(BatchEquivalence, FoldersAndTheHeightFileAlone) {
    const MakeFiles setup = [](const TempDir& dir) {
        for (const char* folder : {"a", "b"}) {
            ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0777), 0);
            for (int i = 0; i < 3; ++i) {
                writeFileBytes(dir.file(std::string(folder) + "/m" + std::to_string(i) + "_n.tga"),
                               bumpyNormalMap(32, 32, i + (folder[0] == 'b' ? 5 : 0)));
            }
            writeFileBytes(dir.file(std::string(folder) + "/colour.tga"), bumpyNormalMap(16, 16, 9, 4));
        }
    };
    expectSameAsSequential(setup, {"-verbose", "1", "-outdir", "out", "a", "-heightfile", "2", "b", "a/m1_n.tga",
                                   "-heightfile", "1", "b/m1_n.tga", "-outdir", "", "-heightfile", "2", "a"});
}

TEST(BatchEquivalence, ArchivesSharingCompanionsAndNames) {
    const MakeFiles setup = [](const TempDir& dir) {
        std::vector<ZipEntry> first;
        for (int i = 0; i < 6; ++i) {
            const std::string stem = "tex/w" + std::to_string(i);
            first.push_back({stem + "_local.tga", bumpyNormalMap(32, 32, i)});
            first.push_back({stem + "_d.tga", plainPicture(16, 16, i)});
            first.push_back({stem + "_s.tga", plainPicture(64, 64, i)});
        }
        // "tex/b_local.tga" and "tex/bb_local.tga" both own "tex/bb_d.tga"
        // (the later gives its depth); "tex/b_s_d.tga" is of both kinds.
        first.push_back({"tex/b_local.tga", bumpyNormalMap(32, 32, 7)});
        first.push_back({"tex/bb_local.tga", bumpyNormalMap(16, 16, 8)});
        first.push_back({"tex/bb_d.tga", plainPicture(32, 32, 1)});
        first.push_back({"tex/b_s_d.tga", plainPicture(8, 8, 2)});
        first.push_back({"tex/odd_local.tga", bumpyNormalMap(24, 16, 3)});
        first.push_back({"tex/broken_local.tga", Bytes{1, 2, 3}});
        first.push_back({"new/dir/c_local.tga", bumpyNormalMap(16, 16, 5)});
        ASSERT_TRUE(writeZipArchive(dir.file("one.pk4"), first));
        // The second archive extracts some of the same names with other pictures.
        std::vector<ZipEntry> second = {{"tex/w1_local.tga", bumpyNormalMap(16, 16, 11)},
                                        {"tex/w1_s.tga", plainPicture(16, 16, 12)},
                                        {"tex/bb_d.tga", plainPicture(8, 8, 13)},
                                        {"new/dir/c_d.tga", plainPicture(8, 8, 14)}};
        ASSERT_TRUE(writeZipArchive(dir.file("two.pk4"), second));
        mkdir(dir.file("tex").c_str(), 0777);
        writeFileBytes(dir.file("tex/w2_s.tga"), bumpyNormalMap(16, 16, 15));
    };
    expectSameAsSequential(setup, {"-saveflags", "7", "one.pk4", "two.pk4", "tex/w2_s.tga", "-saveflags", "6",
                                   "two.pk4", "-liftborder", "9", "-verbose", "1", "one.pk4", "./one.pk4"});
}

// Images whose results and height files a later archive writes, and which
// it hands its own on to (t/a_local.png, and t/b_local.tga converted in
// place), an image that takes over from an archive, and one the archive's
// map fails after.
TEST(BatchEquivalence, ImagesAndArchivesWritingOneFile) {
    const MakeFiles setup = [](const TempDir& dir) {
        ASSERT_EQ(mkdir(dir.file("t").c_str(), 0777), 0);
        writeFileBytes(dir.file("t/a_local.png"), png_codec::stripedNormalPng(16));
        writeFileBytes(dir.file("t/b_local.tga"), bumpyNormalMap(16, 16, 1));
        writeFileBytes(dir.file("t/c_local.tga"), bumpyNormalMap(16, 16, 2));
        ASSERT_TRUE(writeZipArchive(dir.file("m.pk4"), {{"t/a_local.tga", bumpyNormalMap(32, 32, 3)},
                                                        {"t/a_d.tga", plainPicture(16, 16, 4)},
                                                        {"t/b_local.tga", bumpyNormalMap(16, 16, 5)},
                                                        {"t/c_local.tga", Bytes{1, 2, 3}}}));
        ASSERT_TRUE(writeZipArchive(dir.file("n.pk4"), {{"t/b_local.tga", bumpyNormalMap(8, 8, 6)}}));
        // Into one -outdir folder: the archive's a_local.tga, then two images
        // whose result it is, the first no picture.
        ASSERT_TRUE(writeZipArchive(dir.file("o.pk4"), {{"a_local.tga", bumpyNormalMap(16, 16, 7)}}));
        for (const char* folder : {"a", "b", "c"}) ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0777), 0);
        writeFileBytes(dir.file("a/a_local.png"), textBytes("no picture"));
        writeFileBytes(dir.file("b/a_local.png"), png_codec::stripedNormalPng(8));
        writeFileBytes(dir.file("c/a_local.png"), png_codec::stripedNormalPng(16));
    };
    expectSameAsSequential(setup, {"-heightfile", "1", "-saveflags", "7", "t/a_local.png", "t/b_local.tga",
                                   "t/c_local.tga", "m.pk4", "t/a_local.png", "n.pk4"});
    expectSameAsSequential(setup, {"-heightfile", "1", "-outdir", "out", "o.pk4", "a/a_local.png", "b/a_local.png",
                                   "c/a_local.png", "o.pk4", "b/a_local.png"});
}

// Many maps make the same missing folders, side by side; an image in one of
// them is missing before the archive and converted again after it; a folder
// of the same name as an earlier image's output cannot be made.
TEST(BatchEquivalence, FoldersThatTheMapsOfAnArchiveMake) {
    const MakeFiles setup = [](const TempDir& dir) {
        std::vector<ZipEntry> first;
        for (int i = 0; i < 8; ++i) {
            const std::string stem = "made/deep/m" + std::to_string(i);
            first.push_back({stem + "_local.tga", bumpyNormalMap(32, 32, i)});
            first.push_back({stem + "_d.tga", plainPicture(32, 32, i)});
        }
        first.push_back({"made/fresh/a/p_local.tga", bumpyNormalMap(16, 16, 9)});
        first.push_back({"made/fresh/b/q_local.tga", bumpyNormalMap(16, 16, 10)});
        // A folder named like the file that the JPEG before the archive
        // writes: it cannot be made once that file is there.
        first.push_back({"made/r_local.tga/inner_local.tga", bumpyNormalMap(16, 16, 14)});
        ASSERT_TRUE(writeZipArchive(dir.file("one.pk4"), first));
        const std::vector<ZipEntry> second = {{"made/x_local.tga", bumpyNormalMap(16, 16, 11)},
                                              {"made/deep/m3_local.tga", bumpyNormalMap(16, 16, 12)}};
        ASSERT_TRUE(writeZipArchive(dir.file("two.pk4"), second));
        mkdir(dir.file("made").c_str(), 0777);
        jpeg_codec::EncodeRequest request;
        request.width = 256;
        request.height = 256;
        writeFileBytes(dir.file("made/r_local.jpg"), jpeg_codec::encodeJpeg(request));
    };
    expectSameAsSequential(
        setup, {"made/deep/m1_local.tga", "made/r_local.jpg", "-saveflags", "7", "one.pk4", "made/deep/m1_local.tga",
                "two.pk4", "made/fresh/b/q_local.tga", "-saveflags", "2", "one.pk4"});
}

// -outdir: images of one name from several folders into one folder (the
// later wins), an archive unpacked below that folder beside them, a folder
// named like a result, and -outdir "" in between.
TEST(BatchEquivalence, ResultsCollectedInOutdirFolders) {
    const MakeFiles setup = [](const TempDir& dir) {
        for (const char* folder : {"a", "b", "c"}) {
            mkdir(dir.file(folder).c_str(), 0777);
            for (int i = 0; i < 4; ++i) {
                writeFileBytes(dir.file(std::string(folder) + "/m" + std::to_string(i) + ".tga"),
                               bumpyNormalMap(32, 32, folder[0] * 7 + i));
            }
        }
        std::vector<ZipEntry> entries;
        for (int i = 0; i < 4; ++i) {
            entries.push_back({"m" + std::to_string(i) + "_local.tga", bumpyNormalMap(32, 32, i)});
            entries.push_back({"m" + std::to_string(i) + "_s.tga", plainPicture(32, 32, i)});
        }
        entries.push_back({"m1.tga/x_local.tga", bumpyNormalMap(16, 16, 20)});
        ASSERT_TRUE(writeZipArchive(dir.file("c/pack.pk4"), entries));
    };
    expectSameAsSequential(setup, {"-outdir", "out/all", "a/m0.tga", "a/m1.tga", "b/m0.tga", "b/m1.tga", "-saveflags",
                                   "5", "c/pack.pk4", "out/all/m1.tga", "-outdir", "", "c/m2.tga", "-outdir", "out/all",
                                   "c/m0.tga", "c/m2.tga", "c/m3.tga", "a/m3.tga"});
    expectSameAsSequential(setup, {"-verbose", "1", "-outdir", "out/all", "a/m0.tga", "b/m0.tga", "c/pack.pk4",
                                   "c/m0.tga", "-outdir", "a/m0.tga", "b/m1.tga"});
}

TEST(BatchEquivalence, FailuresPartWay) {
    const MakeFiles setup = [](const TempDir& dir) {
        // The first two take long enough that the links after them would
        // overtake them.
        for (int i = 0; i < 5; ++i) {
            const int side = i < 2 ? 256 : 32;
            writeFileBytes(dir.file("m" + std::to_string(i) + ".tga"), bumpyNormalMap(side, side, i));
        }
        writeFileBytes(dir.file("locked.tga"), bumpyNormalMap(16, 16, 9));
        chmod(dir.file("locked.tga").c_str(), 0);
        writeFileBytes(dir.file("torn.tga"), Bytes{0, 0, 2, 0});
        jpeg_codec::EncodeRequest request;
        request.width = 16;
        request.height = 16;
        writeFileBytes(dir.file("w.jpg"), jpeg_codec::encodeJpeg(request));
        mkdir(dir.file("w.tga").c_str(), 0777);  // the result cannot be written
        symlink("m0.tga", dir.file("link.tga").c_str());
        link(dir.file("m1.tga").c_str(), dir.file("hard.tga").c_str());
        symlink("nowhere.tga", dir.file("dangling.tga").c_str());
        // The first archive's map named like the second archive is extracted
        // over it, fails to load and is deleted: the second cannot be opened.
        const Bytes later = [&] {
            TempDir scratch;
            EXPECT_TRUE(writeZipArchive(scratch.file("x.pk4"), {{"late_local.tga", bumpyNormalMap(16, 16, 3)}}));
            return readFileBytes(scratch.file("x.pk4"));
        }();
        writeFileBytes(dir.file("gone_local.tga.pk4"), later);
        ASSERT_TRUE(writeZipArchive(dir.file("first.pk4"),
                                    {{"gone_local.tga.pk4", Bytes{9, 9}}, {"a_local.tga", bumpyNormalMap(16, 16, 4)}}));
    };
    // The links are converted with other options than the files they name,
    // so that the order of the two shows in the result.
    expectSameAsSequential(
        setup,
        {"-verbose",     "1",          "m0.tga",       "-invertflags", "0",         "link.tga",           "m1.tga",
         "-smoothsteps", "9",          "hard.tga",     "-invertflags", "6",         "locked.tga",         "torn.tga",
         "w.jpg",        "m2.tga",     "dangling.tga", "missing.tga",  "first.pk4", "gone_local.tga.pk4", "m3.tga",
         "m4.tga",       "noextension"});
}

// A progressive JPEG cut short converts from its complete scans with
// libjpeg's warning on standard error; under -verbose it stays between the
// notes of the maps before and after it.
TEST(BatchEquivalence, DecoderWarningsInTheirPlace) {
    const MakeFiles setup = [](const TempDir& dir) {
        writeFileBytes(dir.file("slow.tga"), bumpyNormalMap(256, 256, 1));
        jpeg_codec::EncodeRequest request;
        request.width = 32;
        request.height = 32;
        request.layout = jpeg_codec::ScanLayout::simpleProgression;
        const Bytes whole = jpeg_codec::encodeJpeg(request);
        const std::vector<size_t> scans = jpeg_codec::startOfScanOffsets(whole);
        ASSERT_GE(scans.size(), 6u);
        writeFileBytes(dir.file("cut.jpg"), Bytes(whole.begin(), whole.begin() + (scans[4] + scans[5]) / 2));
        writeFileBytes(dir.file("after.tga"), bumpyNormalMap(16, 16, 2));
    };
    expectSameAsSequential(setup, {"-verbose", "1", "slow.tga", "cut.jpg", "after.tga", "cut.jpg"});
}

TEST(BatchEquivalence, ManyMapsLooseAndInAnArchive) {
    const MakeFiles setup = [](const TempDir& dir) {
        std::vector<ZipEntry> entries;
        for (int i = 0; i < 16; ++i) {
            const std::string name = "map" + std::to_string(i);
            writeFileBytes(dir.file(name + ".tga"), bumpyNormalMap(64 << (i % 2), 64, i));
            entries.push_back({"t/" + name + "_local.tga", bumpyNormalMap(64, 64 << (i % 2), i + 1)});
            entries.push_back({"t/" + name + "_d.tga", plainPicture(32, 32, i)});
            entries.push_back({"t/" + name + "_s.tga", plainPicture(64, 64, i)});
        }
        ASSERT_TRUE(writeZipArchive(dir.file("all.pk4"), entries));
    };
    std::vector<std::string> args = {"-saveflags", "6"};
    for (int i = 0; i < 16; ++i) args.push_back("map" + std::to_string(i) + ".tga");
    args.push_back("all.pk4");
    expectSameAsSequential(setup, args, 2);
}

TEST(BatchEquivalence, PngInputsAndHeightFiles) {
    const MakeFiles setup = [](const TempDir& dir) {
        writeFileBytes(dir.file("wall.tga"), bumpyNormalMap(32, 32, 1));
        std::vector<uint16_t> bytes;
        std::vector<uint16_t> wide;
        for (int i = 0; i < 64 * 16; ++i) {
            const uint16_t r = static_cast<uint16_t>(100 + (i * 7) % 56);
            const uint16_t g = static_cast<uint16_t>(100 + (i * 13) % 56);
            bytes.insert(bytes.end(), {r, g, 230});
            wide.insert(wide.end(), {static_cast<uint16_t>(r * 257 + i % 200), static_cast<uint16_t>(g * 257), 59000});
        }
        png_codec::EncodeRequest request;
        request.width = 32;
        request.height = 32;
        writeFileBytes(dir.file("wall.png"), png_codec::encodePng(request, bytes));
        mkdir(dir.file("sub").c_str(), 0777);
        writeFileBytes(dir.file("sub/c.png"), png_codec::encodePng(request, bytes));
        request.width = 64;
        request.height = 16;
        request.bitDepth = 16;
        writeFileBytes(dir.file("deep.png"), png_codec::encodePng(request, wide));
        writeZipArchive(dir.file("maps.pk4"), {{"textures/a/b_local.tga", bumpyNormalMap(16, 16, 2)},
                                               {"textures/a/b_s.tga", bumpyNormalMap(16, 16, 3)}});
    };
    // wall.tga and wall.png both write wall.tga and wall_height.png: the later
    // wins, as one after the other.
    expectSameAsSequential(setup, {"-heightfile", "1", "wall.tga", "wall.png", "deep.png", "-liftborder", "3",
                                   "sub/c.png", "maps.pk4", "wall.tga", "-heightfile", "0", "deep.png", "wall.png"});
}
