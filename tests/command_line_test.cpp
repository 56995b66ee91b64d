// End-to-end runs of the built program: console text byte for byte, exit
// status, and the files each run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

const std::string usageText =
    "Usage:\n"
    "  dunerise.exe -opt1 val1 -opt2 val2 ... image1.tga image2.tga ...\n"
    "\n"
    "Options:\n"
    "-smoothsteps integer\n"
    "  number of smooth steps (default 50).\n"
    "-liftborder integer\n"
    "  size of border to lift to depth 1 at edge (default 0).\n"
    "-saveflags integer\n"
    "  bitfiled for maps receiving depth in alpha channel (default 4)\n"
    "  1:normal, 2:diffuse, 4:specular (or combinations with add/or).\n"
    "-invertflags integer\n"
    "  bitfiled for inverting directions (default 6)\n";

// After the usage text, the options it does not name.
const std::string helpLines =
    "-anysize integer     not 0: pad sides that are not powers of two up to the next one for the solver (default 0)\n"
    "-detilt integer      not 0: take the plane that fits the surface best out of the depth (default 0)\n"
    "-tile integer        not 0: solve each map as one period of a repeating texture, seamless, at any size (default "
    "0)\n"
    "-exact integer       not 0: solve each map exactly with free borders, at any size: for maps that do not repeat, "
    "16-bit height files (default 0)\n"
    "-flatbytes integer   not 0: the byte an 8-bit map stores for a zero slope (128 or 127, found per map) reads as "
    "exactly 0, so flat areas stay level (default 0)\n"
    "-holes integer       not 0: pixels with blue at or below the middle, or alpha 0 in a PNG with a 0/255 mask, are "
    "holes: solved level, left out of the depth range, colour kept (default 0)\n"
    "-green integer       1: per map, read green as pointing up or down as the green-convention hint says where it is "
    "sure (sets -invertflags bit 2) (default 0)\n"
    "-heightfile integer  not 0: also write the depth as a 16-bit height PNG beside the TGA (name_height.png) (default "
    "0)\n"
    "-heightexr integer   not 0: also write the height as a 32-bit float OpenEXR file beside the TGA (name_height.exr) "
    "(default 0)\n"
    "-outdir folder       write the results into this folder, made when missing (\"\": beside the input)\n"
    "-verbose integer     not 0: explain on standard error why a file failed and what was passed over (default 0)\n";

// After the option lines: which -invertflags value suits which maps, and examples.
const std::string helpAdvice =
    "\n"
    "Green up or green down (a map does not say which way its green channel points):\n"
    "  -invertflags 6  green-down maps (DirectX: 3ds Max, Unreal), the default\n"
    "  -invertflags 4  green-up maps (OpenGL: Blender, Maya)\n"
    "  -green 1        each map as the green-convention hint finds it, where it is sure\n"
    "  -verbose 1 names the value that reads each map.\n"
    "\n"
    "Examples:\n"
    "  dunerise wall.png\n"
    "    writes wall.tga beside it, the depth in its alpha channel\n"
    "  dunerise -invertflags 4 -heightfile 1 rock.png\n"
    "    a green-up map; also writes rock_height.png, a 16-bit height picture\n"
    "  dunerise -tile 1 -verbose 1 -outdir done maps/*.tga\n"
    "    repeating textures, seamless, into the folder done; says why any file fails\n";

// A normal map whose left half tilts along X and whose right half is flat, so
// that the solver has something to integrate.
Bytes tiltedNormalMap(int width, int height, int components) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(x < width / 2 ? 160 : 128);
            pixels.push_back(128);
            pixels.push_back(230);
            if (components == 4) pixels.push_back(7);
        }
    }
    return pixels;
}

void writeNormalMap(const std::string& path, int width, int height, int components = 3) {
    writeFileBytes(path, makeTga(width, height, components, tiltedNormalMap(width, height, components)));
}

// The depth byte of pixel (column x, row y), rows counted from the bottom.
int depthAt(const Image& image, int x, int y) {
    return image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + 3];
}

bool depthIsConstant(const Image& image, int value) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (depthAt(image, x, y) != value) return false;
    return true;
}

}  // namespace

TEST(CommandLine, NoArgumentsPrintsBannerAndUsageOnly) {
    TempDir dir;
    CommandResult result = runDunerise({}, dir.path());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, banner + usageText);
    EXPECT_EQ(result.err, "");
}

// Each spelling of a request for help, alone or among paths and options:
// the usage text, then a line for each option it does not name and the
// advice after them; nothing is converted. As an option's value it is that value.
TEST(CommandLine, HelpInAnySpellingConvertsNothing) {
    TempDir dir;
    writeNormalMap(dir.file("a.tga"), 8, 8);
    const Bytes original = readFileBytes(dir.file("a.tga"));
    const std::vector<std::vector<std::string>> commandLines = {
        {"--help"},
        {"-help"},
        {"-h"},
        {"/?"},
        {"a.tga", "-h"},
        {"-smoothsteps", "3", "a.tga", "/?", "a.tga"},
        {"-foo", "--help", "a.tga"},
        {"-h", "--version"},
    };
    for (const std::vector<std::string>& args : commandLines) {
        const CommandResult result = runDunerise(args, dir.path());
        EXPECT_EQ(result.out, banner + usageText + helpLines + helpAdvice) << args[0];
        EXPECT_EQ(result.err, "") << args[0];
        EXPECT_EQ(result.exitStatus, 0) << args[0];
    }
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"a.tga"});
    EXPECT_EQ(readFileBytes(dir.file("a.tga")), original);

    // Taken as -smoothsteps' value: no number, so the 50 sweeps stay; a
    // slip, which the exit status tells.
    const CommandResult asValue = runDunerise({"-smoothsteps", "-h", "a.tga", "-liftborder", "/?"}, dir.path());
    EXPECT_EQ(asValue.out, banner + "a.tga - a.tga\n");
    EXPECT_EQ(asValue.exitStatus, 2);
    EXPECT_NE(readFileBytes(dir.file("a.tga")), original);
}

TEST(CommandLine, VersionConvertsNothing) {
    TempDir dir;
    writeNormalMap(dir.file("a.tga"), 8, 8);
    const Bytes original = readFileBytes(dir.file("a.tga"));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"a.tga", "--version", "-h"}}) {
        const CommandResult result = runDunerise(args, dir.path());
        // The version line alone, without the banner, for scripts that read it.
        EXPECT_EQ(result.out, "dunerise " DUNERISE_VERSION "\n") << args[0];
        EXPECT_EQ(result.exitStatus, 0) << args[0];
    }
    EXPECT_EQ(readFileBytes(dir.file("a.tga")), original);
    const CommandResult asValue = runDunerise({"-saveflags", "--version"}, dir.path());
    EXPECT_EQ(asValue.out, banner);
}

TEST(CommandLine, OptionsAloneSuppressTheUsage) {
    TempDir dir;
    // An option with nothing after it, an unknown one and a value that is no
    // number are slips.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"-smoothsteps", "3"}, 0}, {{"-saveflags"}, 2}, {{"-foo"}, 2}, {{"-"}, 2}, {{"-liftborder", "abc"}, 2}};
    for (const auto& [args, status] : cases) {
        CommandResult result = runDunerise(args, dir.path());
        EXPECT_EQ(result.out, banner) << args[0];
        EXPECT_EQ(result.exitStatus, status) << args[0];
    }
    EXPECT_TRUE(listFilesRecursively(dir.path()).empty());
}

TEST(CommandLine, RefusedImagesPrintErrorAndWriteNothing) {
    struct Case {
        std::string argument;
        std::string line;
    };
    TempDir dir;
    writeFileBytes(dir.file("grey.tga"), makeTga(4, 4, 1, Bytes(16, 128)));
    writeNormalMap(dir.file("wide.tga"), 300, 256);
    writeNormalMap(dir.file("long.tga"), 32768, 1);  // would pad to 32768 x 32768
    writeFileBytes(dir.file("junk.tga"), Bytes{1, 2, 3});
    writeNormalMap(dir.file("a.jpeg"), 4, 4);
    writeNormalMap(dir.file("readme"), 4, 4);
    // clang-format off
    const std::vector<Case> cases = {
        {"grey.tga", "grey.tga - ERROR\n"},   {"wide.tga", "wide.tga - ERROR\n"},
        {"long.tga", "long.tga - ERROR\n"},   {"junk.tga", "junk.tga - ERROR\n"},
        {"missing.tga", "missing.tga - ERROR\n"}, {"a.jpeg", "a.jpeg - ERROR\n"},
        {"readme", "readme - ERROR\n"},       {"old.dir/map", "map - ERROR\n"},
        {"missing.jpg", "missing.jpg - ERROR\n"},
    };
    // clang-format on
    const std::vector<std::string> before = listFilesRecursively(dir.path());
    std::vector<Bytes> contents;
    for (const std::string& name : before) contents.push_back(readFileBytes(dir.file(name)));

    for (const Case& c : cases) {
        CommandResult result = runDunerise({c.argument}, dir.path());
        EXPECT_EQ(result.out, banner + c.line) << c.argument;
        EXPECT_EQ(result.exitStatus, 1) << c.argument;
    }
    ASSERT_EQ(listFilesRecursively(dir.path()), before);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(readFileBytes(dir.file(before[i])), contents[i]) << before[i];
}

TEST(CommandLine, ConvertsInPlaceAndNamesTheWrittenFile) {
    if (runsWindowsProgram) GTEST_SKIP() << "a backslash in a file name: POSIX only";
    TempDir dir;
    ASSERT_EQ(system(("mkdir -p " + dir.file("sub")).c_str()), 0);
    writeNormalMap(dir.file("sub/map.tga"), 8, 8, 3);
    // On this file system a backslash is an ordinary character of a file name,
    // but the tool still takes it as a separator for the printed base name.
    writeNormalMap(dir.file("x\\flat.tga"), 4, 4, 4);
    CommandResult result = runDunerise({"sub/map.tga", "x\\flat.tga"}, dir.path());
    EXPECT_EQ(result.out, std::string(banner) + "map.tga - map.tga\n" + "flat.tga - flat.tga\n");
    EXPECT_EQ(result.exitStatus, 0);

    Image image;
    ASSERT_TRUE(loadTga(image, dir.file("sub/map.tga").c_str()).ok());
    EXPECT_EQ(image.components, 4);  // a 24-bit map comes back with its alpha channel
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 8);
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{"sub/map.tga", "x\\flat.tga"}));
}

TEST(CommandLine, RectangularMapIsWrittenAtItsOwnSize) {
    TempDir dir;
    writeNormalMap(dir.file("strip.tga"), 512, 128);
    CommandResult result = runDunerise({"-smoothsteps", "2", "strip.tga"}, dir.path());
    EXPECT_EQ(result.out, std::string(banner) + "strip.tga - strip.tga\n");
    Image image;
    ASSERT_TRUE(loadTga(image, dir.file("strip.tga").c_str()).ok());
    EXPECT_EQ(image.width, 512);
    EXPECT_EQ(image.height, 128);
    EXPECT_EQ(image.components, 4);
}

// -anysize 1 pads a side that is not a power of two with flat pixels up to
// the next one, solves and crops back: the same bytes as the map padded so
// by hand, inside the crop. Without it such a map is refused as before; the
// size limit holds.
TEST(CommandLine, AnySizeIsPaddedToPowersOfTwoAndCroppedBack) {
    struct Case {
        int width, height, side;
    };
    for (const Case& c : {Case{1000, 1000, 1024}, Case{1000, 600, 1024}, Case{300, 64, 512}}) {
        TempDir dir;
        const Bytes map = bumpyNormalMap(c.width, c.height, c.width);
        writeFileBytes(dir.file("m.tga"), map);
        const CommandResult refused = runDunerise({"m.tga"}, dir.path());
        EXPECT_EQ(refused.out, banner + "m.tga - ERROR\n");
        EXPECT_EQ(readFileBytes(dir.file("m.tga")), map);

        // The map's pixels at the bottom left, flat 128s around them.
        Image loaded;
        ASSERT_TRUE(loadTga(loaded, dir.file("m.tga").c_str()).ok());
        Bytes padded(static_cast<size_t>(c.side) * c.side * 3, 128);
        for (int y = 0; y < c.height; ++y) {
            std::copy(loaded.pixels.get() + static_cast<size_t>(y) * c.width * 3,
                      loaded.pixels.get() + static_cast<size_t>(y + 1) * c.width * 3,
                      padded.begin() + static_cast<size_t>(y) * c.side * 3);
        }
        writeFileBytes(dir.file("byhand.tga"), makeTga(c.side, c.side, 3, padded));

        const CommandResult result =
            runDunerise({"-smoothsteps", "5", "-anysize", "1", "m.tga", "-anysize", "0", "byhand.tga"}, dir.path());
        EXPECT_EQ(result.out, banner + "m.tga - m.tga\nbyhand.tga - byhand.tga\n");
        EXPECT_EQ(result.exitStatus, 0);
        Image written, reference;
        ASSERT_TRUE(loadTga(written, dir.file("m.tga").c_str()).ok());
        ASSERT_TRUE(loadTga(reference, dir.file("byhand.tga").c_str()).ok());
        ASSERT_EQ(written.width, c.width);
        ASSERT_EQ(written.height, c.height);
        ASSERT_EQ(written.components, 4);
        ASSERT_TRUE(cropTo(reference, c.width, c.height));
        EXPECT_TRUE(Bytes(written.pixels.get(), written.pixels.get() + imageBytes(written)) ==
                    Bytes(reference.pixels.get(), reference.pixels.get() + imageBytes(reference)))
            << c.width << " x " << c.height;
        EXPECT_FALSE(depthIsConstant(written, depthAt(written, 0, 0)));
    }

    // Above 16384 a side even padding does not help; powers of two are as before.
    TempDir dir;
    writeNormalMap(dir.file("long.tga"), 16385, 1);
    writeNormalMap(dir.file("square.tga"), 16, 16);
    writeNormalMap(dir.file("plain.tga"), 16, 16);
    const CommandResult result =
        runDunerise({"-anysize", "1", "long.tga", "square.tga", "-anysize", "0", "plain.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "long.tga - ERROR\nsquare.tga - square.tga\nplain.tga - plain.tga\n");
    EXPECT_EQ(readFileBytes(dir.file("square.tga")), readFileBytes(dir.file("plain.tga")));
}

// -outdir DIR writes each result into DIR under the name it would have had,
// making DIR and its parents, and leaves the input as it was; of two inputs
// of one name the later's result stays, as one after the other; -outdir ""
// writes beside the input again.
TEST(CommandLine, OutdirCollectsTheResultsAndLeavesTheInputs) {
    TempDir dir;
    ASSERT_EQ(system(("mkdir -p " + dir.file("maps") + " " + dir.file("other")).c_str()), 0);
    writeFileBytes(dir.file("maps/wall.tga"), bumpyNormalMap(16, 16, 1));
    writeFileBytes(dir.file("other/wall.tga"), bumpyNormalMap(16, 16, 2));
    writeFileBytes(dir.file("maps/rock.tga"), bumpyNormalMap(32, 16, 3));
    const Bytes wall = readFileBytes(dir.file("maps/wall.tga"));
    const Bytes otherWall = readFileBytes(dir.file("other/wall.tga"));
    const Bytes rock = readFileBytes(dir.file("maps/rock.tga"));

    const CommandResult result = runDunerise(
        {"-outdir", "out/a/b", "maps/wall.tga", "maps/rock.tga", "other/wall.tga", "-outdir", "", "maps/rock.tga"},
        dir.path());
    EXPECT_EQ(result.out,
              banner + "wall.tga - wall.tga\nrock.tga - rock.tga\nwall.tga - wall.tga\nrock.tga - rock.tga\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{"maps/rock.tga", "maps/wall.tga", "other/wall.tga", "out/a/b/rock.tga",
                                        "out/a/b/wall.tga"}));
    EXPECT_EQ(readFileBytes(dir.file("maps/wall.tga")), wall);
    EXPECT_EQ(readFileBytes(dir.file("other/wall.tga")), otherWall);
    // What the inputs give converted in place, one by one.
    TempDir inPlace;
    writeFileBytes(inPlace.file("wall.tga"), otherWall);
    writeFileBytes(inPlace.file("rock.tga"), rock);
    ASSERT_EQ(runDunerise({"wall.tga", "rock.tga"}, inPlace.path()).exitStatus, 0);
    EXPECT_EQ(readFileBytes(dir.file("out/a/b/wall.tga")), readFileBytes(inPlace.file("wall.tga")));
    EXPECT_EQ(readFileBytes(dir.file("out/a/b/rock.tga")), readFileBytes(inPlace.file("rock.tga")));
    EXPECT_EQ(readFileBytes(dir.file("maps/rock.tga")), readFileBytes(inPlace.file("rock.tga")));

    // A height file goes beside its result.
    const CommandResult heights = runDunerise({"-heightfile", "1", "-outdir", "h", "other/wall.tga"}, dir.path());
    EXPECT_EQ(heights.out, banner + "wall.tga - wall.tga\n");
    EXPECT_TRUE(fileExists(dir.file("h/wall.tga")));
    EXPECT_TRUE(fileExists(dir.file("h/wall_height.png")));
    EXPECT_FALSE(fileExists(dir.file("other/wall_height.png")));
}

// A folder that cannot be made (a file is in the way) fails each image that
// would go there, and nothing is written; a JPEG's result goes there too.
TEST(CommandLine, OutdirThatCannotBeMadeWritesNothing) {
    TempDir dir;
    writeFileBytes(dir.file("in.tga"), bumpyNormalMap(16, 16));
    writeFileBytes(dir.file("blocker"), Bytes{1, 2, 3});
    const std::vector<std::string> before = listFilesRecursively(dir.path());
    const Bytes input = readFileBytes(dir.file("in.tga"));
    const CommandResult result =
        runDunerise({"-outdir", "blocker/out", "in.tga", "-outdir", "blocker", "in.tga"}, dir.path());
    EXPECT_EQ(result.out, banner + "in.tga - ERROR\nin.tga - ERROR\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(listFilesRecursively(dir.path()), before);
    EXPECT_EQ(readFileBytes(dir.file("in.tga")), input);
    EXPECT_EQ(readFileBytes(dir.file("blocker")), (Bytes{1, 2, 3}));
}

TEST(CommandLine, OptionsActOnlyOnLaterArguments) {
    TempDir dir;
    writeNormalMap(dir.file("a.tga"), 16, 16);
    writeNormalMap(dir.file("b.tga"), 16, 16);
    CommandResult result = runDunerise({"a.tga", "-smoothsteps", "0", "b.tga"}, dir.path());
    EXPECT_EQ(result.out, std::string(banner) + "a.tga - a.tga\nb.tga - b.tga\n");
    Image a, b;
    ASSERT_TRUE(loadTga(a, dir.file("a.tga").c_str()).ok());
    ASSERT_TRUE(loadTga(b, dir.file("b.tga").c_str()).ok());
    // Without sweeps the solution stays zero: one value, 128 under the default inversion.
    EXPECT_TRUE(depthIsConstant(b, 128));
    EXPECT_FALSE(depthIsConstant(a, depthAt(a, 0, 0)));
}

// The integer forms that "%i" reads, seen through the border lift on a map
// whose depth is otherwise a constant 128: 16 pixels lift row 8 to 191, 8 do not reach it.
TEST(CommandLine, OptionValuesAreReadAsCIntegers) {
    struct Case {
        std::vector<std::string> options;
        int liftedRow8;
        int liftedRow0;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{"-liftborder", "0x10"}, 191, 255}, {{"-liftborder", "16"}, 191, 255},
        {{"-liftborder", "010"}, 128, 255},  {{"-liftborder", "abc"}, 128, 128},
        {{"-liftborder", "-3"}, 128, 128},
        {{"-LIFTBORDER", "16"}, 128, 128},
    };
    // clang-format on
    for (const Case& c : cases) {
        TempDir dir;
        writeNormalMap(dir.file("m.tga"), 64, 64);
        std::vector<std::string> args = {"-smoothsteps", "0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("m.tga");
        CommandResult result = runDunerise(args, dir.path());
        // An unrecognised option consumes nothing, so its value is taken as a
        // path of its own, without an extension.
        std::string expected =
            std::string(banner) + (c.options[0] == "-LIFTBORDER" ? "16 - ERROR\n" : "") + "m.tga - m.tga\n";
        EXPECT_EQ(result.out, expected) << c.options.back();
        Image image;
        ASSERT_TRUE(loadTga(image, dir.file("m.tga").c_str()).ok());
        EXPECT_EQ(depthAt(image, 32, 8), c.liftedRow8) << c.options.back();
        EXPECT_EQ(depthAt(image, 32, 0), c.liftedRow0) << c.options.back();
    }
}

TEST(CommandLine, FailedWriteKeepsTheInput) {
    if (runsWindowsProgram) GTEST_SKIP() << "names that differ only in case: POSIX only";
    TempDir dir;
    writeNormalMap(dir.file("m.TGA"), 4, 4);
    const Bytes original = readFileBytes(dir.file("m.TGA"));
    // The output path m.tga differs from the input's on a case-sensitive file
    // system; a directory in its place makes the write fail.
    ASSERT_EQ(system(("mkdir " + dir.file("m.tga")).c_str()), 0);
    CommandResult result = runDunerise({"m.TGA"}, dir.path());
    EXPECT_EQ(result.out, std::string(banner) + "m.TGA - ERROR\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(readFileBytes(dir.file("m.TGA")), original);
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"m.TGA"});
}

TEST(CommandLine, ExitStatusReportsAnyFailure) {
    TempDir dir;
    writeNormalMap(dir.file("good.tga"), 4, 4);
    EXPECT_EQ(runDunerise({"good.tga"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(runDunerise({"good.tga", "bad.tga", "good.tga"}, dir.path()).exitStatus, 1);
    CommandResult archive = runDunerise({"none.pk4", "good.tga"}, dir.path());
    EXPECT_EQ(archive.out, std::string(banner) + "none.pk4\ngood.tga - good.tga\n");
    EXPECT_EQ(archive.exitStatus, 1);
}
