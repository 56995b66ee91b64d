// -verbose 1: the reason after each "ERROR" line and the notes on archive
// entries passed over, on standard error; without it standard error stays
// empty and standard output is the same byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/jpeg_codec.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;
using namespace jpeg_codec;

namespace {

Bytes withByte(Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

std::string systemText(int error) { return std::strerror(error); }

struct Run {
    std::vector<std::string> args;
    std::string err;  // the expected standard error under -verbose 1
};

// Runs each command line with -verbose 1 in front and without it: the same
// standard output, exit status and files; the reasons only with it.
void expectNotes(const TempDir& dir, const Run& run) {
    std::vector<std::string> verbose = {"-verbose", "1"};
    verbose.insert(verbose.end(), run.args.begin(), run.args.end());
    const CommandResult quiet = runDunerise(run.args, dir.path());
    const std::vector<std::string> filesAfterQuiet = listFilesRecursively(dir.path());
    const CommandResult noted = runDunerise(verbose, dir.path());
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(withoutSummary(noted.err), run.err);
    EXPECT_EQ(noted.out, quiet.out);
    EXPECT_EQ(noted.exitStatus, quiet.exitStatus);
    EXPECT_EQ(listFilesRecursively(dir.path()), filesAfterQuiet);
}

}  // namespace

TEST(Verbose, EachFailingImageGetsItsReason) {
    TempDir dir;
    const Bytes good = bumpyNormalMap(8, 8);
    writeFileBytes(dir.file("wide.tga"), bumpyNormalMap(300, 200));
    writeFileBytes(dir.file("grey.tga"), bumpyNormalMap(8, 8, 0, 1));
    writeFileBytes(dir.file("mapped.tga"), withByte(good, 2, 1));
    writeFileBytes(dir.file("rle_grey.tga"), withByte(good, 2, 11));
    writeFileBytes(dir.file("depth16.tga"), withByte(good, 16, 16));
    writeFileBytes(dir.file("cut.tga"), Bytes(good.begin(), good.begin() + 100));
    writeFileBytes(dir.file("header.tga"), Bytes(good.begin(), good.begin() + 10));
    writeFileBytes(dir.file("text.jpg"), textBytes("GIF89a, not a JPEG"));
    EncodeRequest cmyk;
    cmyk.width = 8;
    cmyk.height = 8;
    cmyk.inputComponents = 4;
    cmyk.inputSpace = JCS_CMYK;
    writeFileBytes(dir.file("cmyk.jpg"), encodeJpeg(cmyk));
    EncodeRequest grey;
    grey.inputComponents = 1;
    grey.inputSpace = JCS_GRAYSCALE;
    writeFileBytes(dir.file("grey.jpg"), encodeJpeg(grey));
    // The output's name is taken by a directory: the write fails, the input stays.
    EncodeRequest square;
    square.width = 8;
    square.height = 8;
    writeFileBytes(dir.file("blocked.jpg"), encodeJpeg(square));
    ASSERT_EQ(mkdir(dir.file("blocked.tga").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("folder.tga").c_str(), 0777), 0);

    expectNotes(
        dir,
        {{"missing.tga", "folder.tga", "wide.tga", "grey.tga", "mapped.tga", "rle_grey.tga", "depth16.tga", "cut.tga",
          "header.tga", "text.jpg", "cmyk.jpg", "grey.jpg", "readme", "blocked.jpg"},
         "missing.tga: cannot read it: " + systemText(ENOENT) +
             "\n"
             // Windows' C runtime does not open a directory at all.
             "folder.tga: cannot read it: " +
             systemText(runsWindowsProgram ? EACCES : EISDIR) +
             "\n"
             "wide.tga: not a power of two on each side: 300 x 200 (-anysize 1 pads it to 512 x 256, -tile 1 takes it "
             "as it is)\n"
             "grey.tga: a normal map needs three or four channels; this one has 1\n"
             "mapped.tga: not a TGA image of a type that is read (image type 1; 2, 3 and 10 are read)\n"
             "rle_grey.tga: not a TGA image of a type that is read (image type 11; 2, 3 and 10 are read)\n"
             "depth16.tga: TGA pixel depth of 16 bits (8, 24 and 32 are read)\n"
             "cut.tga: the file is cut short: it ends before its picture does\n"
             "header.tga: the file is cut short: it ends before its picture does\n"
             "text.jpg: not a readable JPEG: Not a JPEG file: starts with 0x47 0x49\n"
             "cmyk.jpg: a JPEG with 4 components (CMYK or YCCK); only grey and colour JPEGs are read\n"
             "grey.jpg: a normal map needs three or four channels; this one has 1\n"
             "readme: not a .tga, .jpg, .png, .dds or .pk4 file name\n"
             "blocked.tga: cannot write it: " +
             systemText(EISDIR) + "\n"});
}

// Typing slips in options: an option the program does not know (and what it
// was likely meant as), a value that is no number or only begins with one, a
// number after an unknown option taken as a path, an option without a value.
TEST(Verbose, OptionsItDoesNotKnowAndValuesThatAreNoNumbers) {
    TempDir dir;
    expectNotes(
        dir, {{"-invertflag", "4", "missing.tga", "-invertflags", "four", "-smoothsteps", "1e3", "-LIFTBORDER", "0x10",
               "-foo", "readme", "-", "-saveflags"},
              "-invertflag: unknown option, ignored; did you mean -invertflags?\n"
              "4: not a .tga, .jpg, .png, .dds or .pk4 file name (taken as a path: -invertflag before it is no option, so "
              "it takes no value)\n"
              "missing.tga: cannot read it: " +
                  systemText(ENOENT) +
                  "\n"
                  "-invertflags four: not a number; -invertflags stays 6\n"
                  "-smoothsteps 1e3: read as 1; the rest is not part of the number\n"
                  "-LIFTBORDER: unknown option, ignored; did you mean -liftborder?\n"
                  "0x10: not a .tga, .jpg, .png, .dds or .pk4 file name (taken as a path: -LIFTBORDER before it is no "
                  "option, so it takes no value)\n"
                  "-foo: unknown option, ignored\n"
                  "readme: not a .tga, .jpg, .png, .dds or .pk4 file name\n"
                  "-: unknown option, ignored\n"
                  "-saveflags: no value follows it; ignored\n"});
}

// Into one -outdir folder the later of two inputs of one name replaces the
// earlier's result, and says so; a result that would be its own input is
// refused; a folder that cannot be made is named.
TEST(Verbose, OutdirResultsReplacedAndFoldersNotMade) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("b").c_str(), 0777), 0);
    // Flat maps: their green hint is "cannot tell", the same for every one.
    writeFileBytes(dir.file("a/m.tga"), makeTga(8, 8, 3, Bytes(8 * 8 * 3, 128)));
    writeFileBytes(dir.file("b/m.tga"), makeTga(8, 8, 3, Bytes(8 * 8 * 3, 128)));
    writeFileBytes(dir.file("file"), textBytes("in the way"));
    const std::string flat =
        ": green channel: cannot tell which way it points (no relief to judge by)\n"
        "%: fit: the solved surface's normals lie 0.00 degrees from the map's on average\n"
        "%: fit: 0.00 % of the slope field belongs to no surface\n";
    const auto flatNotes = [&](const std::string& path) {
        std::string notes = path + flat;
        for (size_t at = notes.find("%:"); at != std::string::npos; at = notes.find("%:", at)) {
            notes.replace(at, 1, path);
        }
        return notes;
    };
    expectNotes(dir, {{"-outdir", "out", "a/m.tga", "b/m.tga", "out/m.tga", "-outdir", "file/x", "a/m.tga"},
                      flatNotes("a/m.tga") + flatNotes("b/m.tga") +
                          // Windows joins the folder and the name with its own separator.
                          (runsWindowsProgram ? "out\\m.tga" : "out/m.tga") +
                          ": replaces the result of a/m.tga, written earlier in this run\n" +
                          "out/m.tga: its result under -outdir would be the input's own file: the input stays as it "
                          "is\n" +
                          "file/x: cannot make the folder to write into: " +
                          systemText(runsWindowsProgram ? ENOENT : ENOTDIR) + "\n"});
}

TEST(Verbose, ArchiveReasonsAndEntriesPassedOver) {
    TempDir dir;
    const Bytes map = bumpyNormalMap(16, 16);
    writeFileBytes(dir.file("text.pk4"), textBytes("no zip archive, only text\n"));
    // The unzip API opens bzip2 entries and then cannot inflate them.
    writeFileBytes(dir.file("b_local.tga"), map);
    ASSERT_EQ(runProgram("/usr/bin/zip", {"-q", "-Z", "bzip2", "bzip2.pk4", "b_local.tga"}, dir.path()).exitStatus, 0);
    std::remove(dir.file("b_local.tga").c_str());
    writeStoredEntryWith(dir.file("lzma.pk4"), "l_local.tga", map, EntryField::method, 14);
    ASSERT_TRUE(writeZipArchive(dir.file("maps.pk4"), {{"PLATE_LOCAL.TGA", map},
                                                       {"tile_local.jpg", encodeJpeg(EncodeRequest{})},
                                                       {"t/a_local.tga", map},
                                                       {"t/a_d.jpg", encodeJpeg(EncodeRequest{})},
                                                       {"t/a_s.tga", bumpyNormalMap(8, 8)},
                                                       {"t/b_local.tga", bumpyNormalMap(24, 16)},
                                                       {"t/c_local.tga", textBytes("not an image")},
                                                       {"../up_local.tga", map},
                                                       {"nul/dev_local.tga", map},
                                                       {"readme.txt", textBytes("x")}}));
    // The notes on the converted map (its green-convention hint and fit) come
    // before its companion's.
    const CommandResult converted = runDunerise({"-verbose", "1", "-saveflags", "6", "maps.pk4"}, dir.path());
    const size_t hintAt = converted.err.find("t/a_local.tga: green");
    const size_t companionAt = converted.err.find("t/a_d.jpg:");
    ASSERT_NE(hintAt, std::string::npos) << converted.err;
    ASSERT_NE(companionAt, std::string::npos) << converted.err;
    const std::string hint = converted.err.substr(hintAt, companionAt - hintAt);
    EXPECT_NE(hint.find("t/a_local.tga: fit: "), std::string::npos) << hint;

    expectNotes(dir,
                {{"-saveflags", "6", "text.pk4", "missing.pk4", "bzip2.pk4", "lzma.pk4", "maps.pk4"},
                 "text.pk4: not a zip archive\n"
                 "missing.pk4: cannot read it: " +
                     systemText(ENOENT) +
                     "\n"
                     "b_local.tga: stored with compression method 12 (bzip2), which this program cannot unpack "
                     "(stored and deflated entries are read)\n"
                     "l_local.tga: stored with compression method 14 (LZMA), which this program cannot unpack "
                     "(stored and deflated entries are read)\n"
                     "../up_local.tga: unsafe entry name: it would lead outside the archive's directory\n"
                     "PLATE_LOCAL.TGA: passed over: normal maps are named with \"_local.tga\" in lower case\n"
                     "nul/dev_local.tga: unsafe entry name: it names a Windows device\n" +
                     hint +
                     "t/a_d.jpg: companion not read, left as it was: not a TGA image of a type that is read "
                     "(image type 255; 2, 3 and 10 are read)\n"
                     "t/b_local.tga: not a power of two on each side: 24 x 16 (-anysize 1 pads it to 32 x 16, -tile 1 "
                     "takes it as it is)\n"
                     "t/c_local.tga: the file is cut short: it ends before its picture does\n"
                     "tile_local.jpg: passed over: normal maps are TGA files named with \"_local.tga\"\n"});
}
