// End-to-end runs of the Windows program under wine, for what only Windows
// has: both separators, drive paths, a file system that ignores case, UTF-8
// file names, and the same depth bytes as the Linux program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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
    if (!loadTga(image, path.c_str()).ok() || image.components != 4) return false;
    for (int32_t i = 7; i < imageBytes(image); i += 4)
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

// What a run in a terminal showed: the text without the terminal's control
// sequences and without blanks (wine's console draws them as cursor moves).
struct TerminalRun {
    std::string shown;
    bool promptShown = false;
    bool runningAtPrompt = false;  // still running when the prompt was seen
    int exitStatus = -1;
};

std::string visibleText(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            for (i += 2; i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~'); ++i) {}
            continue;
        }
        if (raw[i] != ' ' && raw[i] != '\r') text += raw[i];
    }
    return text;
}

const std::string promptShown = "PressEntertoclosethiswindow.";

// Runs wine with args in a terminal of its own, as a console window that wine
// makes for the program: standard output (and, unless inputFromNull, standard
// input) is the terminal. When the prompt to press Enter appears, Enter is
// pressed; the run ends when the program does.
TerminalRun runInTerminal(const std::vector<std::string>& args, const std::string& cwd, bool inputFromNull = false) {
    TerminalRun run;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    // Raw from the start, so that Enter reaches wine as a carriage return
    // whenever wine takes the terminal over.
    termios mode;
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    prepareWine();
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        const int input = inputFromNull ? open("/dev/null", O_RDONLY) : slave;
        dup2(input, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> argv = {const_cast<char*>(DUNERISE_WINE)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(DUNERISE_WINE, argv.data());
        _exit(127);
    }
    close(slave);
    std::string raw;
    char chunk[4096];
    for (;;) {
        const ssize_t count = read(master, chunk, sizeof chunk);
        if (count <= 0) break;  // EIO once the terminal's last user is gone
        raw.append(chunk, static_cast<size_t>(count));
        if (!run.promptShown && visibleText(raw).find(promptShown) != std::string::npos) {
            run.promptShown = true;
            int status = 0;
            run.runningAtPrompt = waitpid(pid, &status, WNOHANG) == 0;
            if (write(master, "\r", 1) != 1) break;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.shown = visibleText(raw);
    return run;
}

// Writes a batch file for cmd that runs dunerise.exe with the rest of its
// command line as typed, and returns its name.
std::string batchFile(const TempDir& dir, const std::string& arguments) {
    writeFileBytes(dir.file("run.bat"), textBytes("@" + onDriveZ(DUNERISE_BINARY) + " " + arguments + "\r\n"));
    return "run.bat";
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

// Paths in the "\\?\" form, which takes only "\\" between folders: an archive
// there and an -outdir folder there get their files joined with "\\"; the
// "\\.\" form keeps its ".", where -outdir loses its "." components. A
// folder name of -outdir that ends in a space or a dot, which Windows drops,
// gives ERROR with the reason, and a folder made for nothing goes again.
TEST(WindowsProgram, PrefixedPathsAndFolderNamesWindowsWouldChange) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("base").c_str(), 0777), 0);
    ASSERT_TRUE(writeZipArchive(dir.file("base/a.pk4"), {{"t/w_local.tga", bumpyNormalMap(16, 16)},
                                                         {"t/w_s.tga", bumpyNormalMap(16, 16, 3, 4)}}));
    writeFileBytes(dir.file("m.tga"), bumpyNormalMap(16, 16));
    const std::string prefixed = "\\\\?\\" + onDriveZ(dir.path());
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string out;
        std::vector<std::string> written;  // beside the inputs
        const char* note;                  // under -verbose, or none
    } cases[] = {
        {"an archive in the prefixed form", {"-saveflags", "5", prefixed + "\\base\\a.pk4"},
         prefixed + "\\base\\a.pk4\n0000 t/w_local.tga - (16,16) - (1) OK\n", {"base/t/w_local.tga", "base/t/w_s.tga"},
         nullptr},
        {"-outdir in the prefixed form", {"-outdir", prefixed + "\\out", "m.tga", "base/a.pk4"},
         "m.tga - m.tga\nbase/a.pk4\n0000 t/w_local.tga - (16,16) - (1) OK\n", {"out/m.tga", "out/t/w_s.tga"}, nullptr},
        {"-outdir in the device form", {"-outdir", "\\\\.\\" + onDriveZ(dir.path()) + "\\.\\od\\out", "m.tga"},
         "m.tga - m.tga\n", {"od/out/m.tga"}, nullptr},
        {"a trailing space", {"-outdir", "od8 ", "m.tga"}, "m.tga - ERROR\n", {},
         "od8 : a folder name in it ends in a space or a dot"},
        {"a trailing dot on the way", {"-outdir", "od9./x", "m.tga"}, "m.tga - ERROR\n", {},
         "od9./x: a folder name in it ends in a space or a dot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = listFilesRecursively(dir.path());
        std::vector<std::string> args = {"-verbose", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult result = runDunerise(args, dir.path());
        EXPECT_EQ(result.out, banner + c.out);
        EXPECT_EQ(result.exitStatus, c.note ? 1 : 0) << result.err;
        for (const std::string& name : c.written) EXPECT_TRUE(fileExists(dir.file(name))) << name;
        if (c.note) {
            EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
            EXPECT_EQ(listFilesRecursively(dir.path()), before);
            EXPECT_FALSE(fileExists(dir.file("od8")));
            EXPECT_FALSE(fileExists(dir.file("od9")));
        }
    }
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

    // A relative path under 248 characters that the current folder makes long
    // (a current folder itself stays under 260 characters on Windows).
    writeFileBytes(dir.file(folder + "/c.tga"), bumpyNormalMap(16, 16));
    const size_t lastFolder = folder.rfind('/');
    EXPECT_EQ(runDunerise({folder.substr(lastFolder + 1) + "/c.tga"}, dir.file(folder.substr(0, lastFolder))).out,
              banner + "c.tga - c.tga\n");
    EXPECT_TRUE(isConverted(dir.file(folder + "/c.tga")));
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
    ASSERT_TRUE(loadTga(written, dir.file("maps/Wall.tga").c_str()).ok());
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

// Windows opens a reserved device name (CON, NUL, AUX, COM1 and the like,
// with any extension, in any case) as that device, in any folder; only the
// "\\?\" form reaches a file of such a name, as a share made elsewhere may
// hold one. There it converts in place like any file, but its result under
// -outdir, in the plain form, would go to the device: ERROR with the reason,
// and nothing is written. Named in the plain form, an input is the device,
// refused as it is read.
TEST(WindowsProgram, ResultsNamedAsDevicesAreNotWritten) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
    const std::string prefixed = "\\\\?\\" + onDriveZ(dir.path()) + "\\";
    std::vector<std::string> args = {"-verbose", "1", "-outdir", "out"};
    std::string out = banner;
    for (const std::string name : {"aux.tga", "NUL.tga", "con.tga", "Com1.tga", "lpt1.tga", "prn.tga"}) {
        writeFileBytes(dir.file(name), bumpyNormalMap(16, 16));
        args.push_back(prefixed + name);
        out += name + " - ERROR\n";
    }
    const CommandResult result = runDunerise(args, dir.path());
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.exitStatus, 1);
    for (size_t at = 4; at < args.size(); ++at) {
        const std::string name = args[at].substr(prefixed.size());
        EXPECT_NE(result.err.find("out\\" + name +
                                  ": not a regular file but a device: only regular files are read or replaced"),
                  std::string::npos)
            << result.err;
    }
    EXPECT_EQ(listFilesRecursively(dir.file("out")), std::vector<std::string>{});

    const CommandResult inPlace = runDunerise({prefixed + "aux.tga", "nul.tga"}, dir.path());
    EXPECT_EQ(inPlace.out, banner + "aux.tga - aux.tga\nnul.tga - ERROR\n");
    EXPECT_TRUE(isConverted(dir.file("aux.tga")));
    EXPECT_FALSE(isConverted(dir.file("NUL.tga")));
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
        writeFileBytes(dir->file("blocks.dds"), readFileBytes(sourcePath("fuzz/corpus/dds_reader_fuzz/bc5_ati2_8x8.dds")));
        if (testdataAvailable()) {
            writeFileBytes(dir->file("bricks.jpg"), readFileBytes(testdataPath("normal-height/bricks2_normal.jpg")));
        }
    }
    // The height files too: the 16-bit PNG and the float EXR.
    std::vector<std::string> args = {"bumps_normal.tga", "-heightfile", "1", "-heightexr", "1", "-liftborder", "12",
                                     "strip.tga", "blocks.dds", "-liftborder", "0", "-saveflags", "7", "zipped.pk4"};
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

// Patterns that cmd hands on as typed are expanded by the program, each in
// its place and sorted by name without case, into the same side-by-side run;
// one that matches nothing stays as typed and fails as before; a folder part
// and names outside ASCII work.
TEST(WindowsProgram, WildcardsAreExpandedByTheProgram) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("maps").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    const std::string brick = "\xd0\xba\xd0\xb8\xd1\x80\xd0\xbf\xd0\xb8\xd1\x87.tga";  // кирпич
    const std::vector<std::string> maps = {"b.tga",      "A.tga",      "ab.tga",      brick,
                                           "maps/x.tga", "maps/Y.tga", "maps/zz.tga", "sub/lit.tga"};
    for (const std::string& name : maps) writeFileBytes(dir.file(name), bumpyNormalMap(16, 16));
    writeFileBytes(dir.file("notes.txt"), textBytes("not a map"));

    const CommandResult result = runDunerise({"-smoothsteps", "5", "a?.tga", "maps\\?.tga", "sub/lit.tga", "*.tga",
                                              "maps\\*.tga", "none*.tga", "-saveflags", "*.tga"},
                                             dir.path());
    EXPECT_EQ(result.out, banner + "ab.tga - ab.tga\nx.tga - x.tga\nY.tga - Y.tga\nlit.tga - lit.tga\n" +
                              "A.tga - A.tga\nab.tga - ab.tga\nb.tga - b.tga\n" + brick + " - " + brick +
                              "\nx.tga - x.tga\nY.tga - Y.tga\nzz.tga - zz.tga\nnone*.tga - ERROR\n");
    // "-saveflags *.tga" takes the pattern as its value, no number: a slip.
    EXPECT_EQ(result.exitStatus, 2);
    for (const std::string& name : maps) EXPECT_TRUE(isConverted(dir.file(name))) << name;
    // The Linux program, given what the shell expands there, writes the same bytes.
    TempDir linuxDir;
    writeFileBytes(linuxDir.file("A.tga"), bumpyNormalMap(16, 16));
    ASSERT_EQ(runProgram(DUNERISE_LINUX_BINARY, {"-smoothsteps", "5", "A.tga"}, linuxDir.path()).exitStatus, 0);
    EXPECT_EQ(readFileBytes(dir.file("A.tga")), readFileBytes(linuxDir.file("A.tga")));
}

// One file several times in one run: while a later work's files are looked
// at, an earlier one puts its result in their place, which Windows refuses
// while any handle is open on the target; every conversion must succeed, as
// one after the other.
TEST(WindowsProgram, TheSameFileSeveralTimesInOneRun) {
    TempDir dir;
    writeFileBytes(dir.file("a.tga"), bumpyNormalMap(16, 16));
    const std::vector<std::string> args = {"-smoothsteps", "0",     "a.tga", "a.tga", "a.tga",
                                           "a.tga",        "a.tga", "a.tga", "a.tga", "a.tga"};
    const CommandResult result = runDunerise(args, dir.path());
    std::string expected = banner;
    for (int i = 0; i < 8; ++i) expected += "a.tga - a.tga\n";
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"a.tga"});
}

// From a script run by cmd: patterns are expanded quoted or not (as a path
// with a space must be quoted), beside a literal name too; an option's value
// and "/?" as a value are no patterns (the latter a slip: no number).
TEST(WindowsProgram, PatternsAreExpandedQuotedOrNotFromCmd) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("maps").c_str(), 0777), 0);
    writeFileBytes(dir.file("a.tga"), bumpyNormalMap(16, 16));
    writeFileBytes(dir.file("maps/m.tga"), bumpyNormalMap(16, 16));
    const std::string script = batchFile(dir, "\"*.tga\" a.tga maps/*.tga -liftborder /? \"maps\\*\".tga");
    const CommandResult result = runUnderWine({"cmd", "/c", script}, dir.path());
    EXPECT_EQ(result.out, banner + "a.tga - a.tga\na.tga - a.tga\nm.tga - m.tga\nm.tga - m.tga\n");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(isConverted(dir.file("maps/m.tga")));
}

// The console's window closes with the program only when it was made for the
// program alone: then the program waits for Enter after saying so. Under wine
// a terminal that wine makes the program's console is one; started by cmd in
// that terminal, or with its input redirected, it shares or lacks it and
// never waits. (Explorer and "start" cannot be run here: the decision they
// lead to is tested on its own.)
TEST(WindowsProgram, WaitsForEnterOnlyInAConsoleOfItsOwn) {
    TempDir dir;
    writeFileBytes(dir.file("a.tga"), bumpyNormalMap(16, 16));

    const TerminalRun alone = runInTerminal({DUNERISE_BINARY, "a.tga"}, dir.path());
    EXPECT_TRUE(alone.promptShown) << alone.shown;
    EXPECT_TRUE(alone.runningAtPrompt);
    EXPECT_EQ(alone.exitStatus, 0);
    EXPECT_NE(alone.shown.find("a.tga-a.tga\n" + promptShown + "\n"), std::string::npos) << alone.shown;
    EXPECT_TRUE(isConverted(dir.file("a.tga")));

    const TerminalRun usage = runInTerminal({DUNERISE_BINARY}, dir.path());
    EXPECT_TRUE(usage.promptShown) << usage.shown;
    EXPECT_EQ(usage.exitStatus, 0);

    const TerminalRun fromCmd = runInTerminal({"cmd", "/c", onDriveZ(DUNERISE_BINARY), "a.tga"}, dir.path());
    EXPECT_FALSE(fromCmd.promptShown) << fromCmd.shown;
    EXPECT_NE(fromCmd.shown.find("a.tga-a.tga"), std::string::npos) << fromCmd.shown;
    EXPECT_EQ(fromCmd.exitStatus, 0);

    const TerminalRun redirected = runInTerminal({DUNERISE_BINARY, "a.tga"}, dir.path(), true);
    EXPECT_FALSE(redirected.promptShown) << redirected.shown;
    EXPECT_EQ(redirected.exitStatus, 0);
}
