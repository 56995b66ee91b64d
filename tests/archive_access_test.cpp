#include "support/archive_access.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/entry_name_safety.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

std::vector<std::string> listed(const std::string& archive, bool* opened = nullptr) {
    StringList names;
    const bool ok = listArchiveEntries(archive.c_str(), names);
    if (opened) *opened = ok;
    std::vector<std::string> out;
    for (int32_t i = 0; i < names.count; ++i) out.emplace_back(names.items[i].text());
    return out;
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Overwrites the 32-bit little-endian field at offset within every record that
// starts with signature (local headers and central directory entries).
void patchRecords(Bytes& zip, uint32_t signature, size_t offset, uint32_t value) {
    for (size_t at = 0; at + offset + 4 <= zip.size(); ++at) {
        uint32_t found;
        std::memcpy(&found, &zip[at], 4);
        if (found != signature) continue;
        std::memcpy(&zip[at + offset], &value, 4);
    }
}
constexpr uint32_t localHeader = 0x04034b50;
constexpr uint32_t centralHeader = 0x02014b50;

TEST(ListArchiveEntries, NamesInDirectoryOrder) {
    TempDir dir;
    const std::string longName(300, 'n');
    ASSERT_TRUE(writeZipArchive(dir.file("a.pk4"), {{"z/last.txt", textBytes("1")},
                                                    {"A_local.tga", textBytes("22")},
                                                    {"textures/", {}},
                                                    {longName, textBytes("3")}}));
    bool opened = false;
    EXPECT_EQ(listed(dir.file("a.pk4"), &opened),
              (std::vector<std::string>{"z/last.txt", "A_local.tga", "textures/", std::string(259, 'n')}));
    EXPECT_TRUE(opened);

    // Appends to what the list holds already.
    StringList names;
    ASSERT_TRUE(names.pushBack(TextString("before")).ok());
    ASSERT_TRUE(listArchiveEntries(dir.file("a.pk4").c_str(), names));
    ASSERT_EQ(names.count, 5);
    EXPECT_STREQ(names.items[0].text(), "before");
    EXPECT_STREQ(names.items[1].text(), "z/last.txt");
}

TEST(ListArchiveEntries, EmptyMissingAndForeignFiles) {
    TempDir dir;
    ASSERT_TRUE(writeZipArchive(dir.file("empty.pk4"), {}));
    Bytes commented = readFileBytes(dir.file("empty.pk4"));
    commented[20] = 3;
    for (char ch : {'a', 'b', 'c'}) commented.push_back(static_cast<uint8_t>(ch));
    writeFileBytes(dir.file("commented.pk4"), commented);
    Bytes truncated = commented;
    truncated.pop_back();
    writeFileBytes(dir.file("truncated.pk4"), truncated);
    writeFileBytes(dir.file("text.pk4"), textBytes("this is not a zip archive at all, just text\n"));
    writeFileBytes(dir.file("zero.pk4"), {});
    const struct {
        std::string path;
        bool opens;
    } cases[] = {{dir.file("empty.pk4"), true},
                 {dir.file("commented.pk4"), true},
                 {dir.file("truncated.pk4"), false},
                 {dir.file("text.pk4"), false},
                 {dir.file("zero.pk4"), false},
                 {dir.file("missing.pk4"), false},
                 {dir.path(), false}};
    for (const auto& c : cases) {
        StringList names;
        ASSERT_TRUE(names.pushBack(TextString("kept")).ok());
        EXPECT_EQ(listArchiveEntries(c.path.c_str(), names), c.opens) << c.path;
        EXPECT_EQ(names.count, 1) << c.path;
    }
}

TEST(ExtractArchiveEntry, WritesTheEntryFoundWithoutCase) {
    TempDir dir;
    const std::string archive = dir.file("a.pk4");
    ASSERT_TRUE(writeZipArchive(archive, {{"tex/Brick_local.tga", textBytes("first")},
                                          {"tex/brick_LOCAL.tga", textBytes("second")},
                                          {"empty.txt", {}},
                                          {std::string(255, 'k'), textBytes("long")},
                                          {std::string(256, 'm'), textBytes("too long")}}));
    ASSERT_EQ(mkdir(dir.file("tex").c_str(), 0777), 0);
    const std::string prefix = dir.path() + "/";

    // Either spelling finds the first entry of the two; the file takes the given spelling.
    EXPECT_TRUE(extractArchiveEntry(archive.c_str(), prefix.c_str(), "tex/brick_LOCAL.tga"));
    EXPECT_EQ(readFileBytes(dir.file("tex/brick_LOCAL.tga")), textBytes("first"));
    EXPECT_FALSE(extractArchiveEntry(archive.c_str(), prefix.c_str(), "TEX/BRICK_LOCAL.TGA"));  // no directory TEX
    EXPECT_TRUE(extractArchiveEntry(archive.c_str(), prefix.c_str(), "empty.txt"));
    EXPECT_TRUE(fileExists(dir.file("empty.txt")));
    EXPECT_TRUE(readFileBytes(dir.file("empty.txt")).empty());
    EXPECT_TRUE(extractArchiveEntry(archive.c_str(), prefix.c_str(), std::string(255, 'K').c_str()));
    EXPECT_FALSE(extractArchiveEntry(archive.c_str(), prefix.c_str(), std::string(256, 'm').c_str()));
    EXPECT_FALSE(extractArchiveEntry(archive.c_str(), prefix.c_str(), "absent.txt"));
    EXPECT_FALSE(extractArchiveEntry(dir.file("missing.pk4").c_str(), prefix.c_str(), "empty.txt"));

    // A second extraction undoes a change made in between.
    writeFileBytes(dir.file("tex/brick_LOCAL.tga"), textBytes("changed"));
    EXPECT_TRUE(extractArchiveEntry(archive.c_str(), prefix.c_str(), "tex/brick_local.tga"));
    EXPECT_EQ(readFileBytes(dir.file("tex/brick_local.tga")), textBytes("first"));

    EXPECT_EQ(listFilesRecursively(dir.path()),
              (std::vector<std::string>{std::string(255, 'K'), "a.pk4", "empty.txt", "tex/brick_LOCAL.tga",
                                        "tex/brick_local.tga"}));
}

TEST(ExtractArchiveEntry, EmptyPrefixWritesIntoTheCurrentDirectory) {
    TempDir dir;
    ASSERT_TRUE(writeZipArchive(dir.file("a.pk4"), {{"here.txt", textBytes("here")}}));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const bool extracted = extractArchiveEntry("a.pk4", "", "here.txt");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_TRUE(extracted);
    EXPECT_EQ(readFileBytes(dir.file("here.txt")), textBytes("here"));
}

TEST(ExtractArchiveEntry, FailuresLeaveNothingWritten) {
    TempDir dir;
    const std::string prefix = dir.path() + "/";
    const Bytes payload(5000, 'p');
    ASSERT_TRUE(writeZipArchive(dir.file("good.pk4"), {{"x.bin", payload}, {"sub/y.bin", payload}}));
    const Bytes good = readFileBytes(dir.file("good.pk4"));

    Bytes huge = good;  // claims 2 GiB
    patchRecords(huge, localHeader, 22, 0x80000000u);
    patchRecords(huge, centralHeader, 24, 0x80000000u);
    writeFileBytes(dir.file("huge.pk4"), huge);

    Bytes longer = good;  // claims more bytes than the data holds
    patchRecords(longer, localHeader, 22, 6000);
    patchRecords(longer, centralHeader, 24, 6000);
    writeFileBytes(dir.file("longer.pk4"), longer);

    Bytes damaged = good;  // the deflated data of the first entry garbled
    for (size_t i = 30 + 5 + 4; i < 30 + 5 + 12; ++i) damaged[i] ^= 0x5A;
    writeFileBytes(dir.file("damaged.pk4"), damaged);

    for (const char* archive : {"huge.pk4", "longer.pk4", "damaged.pk4"}) {
        EXPECT_FALSE(extractArchiveEntry(dir.file(archive).c_str(), prefix.c_str(), "x.bin")) << archive;
        EXPECT_FALSE(fileExists(dir.file("x.bin"))) << archive;
    }
    // The directory of the file is not there, or the path names a directory.
    EXPECT_FALSE(extractArchiveEntry(dir.file("good.pk4").c_str(), prefix.c_str(), "sub/y.bin"));
    ASSERT_EQ(mkdir(dir.file("x.bin").c_str(), 0777), 0);
    EXPECT_FALSE(extractArchiveEntry(dir.file("good.pk4").c_str(), prefix.c_str(), "x.bin"));
}

TEST(ExtractArchiveEntry, ShortWriteRemovesThePartialFile) {
    TempDir dir;
    const Bytes payload(100000, 'q');
    ASSERT_TRUE(writeZipArchive(dir.file("a.pk4"), {{"big.bin", payload}}));
    const std::string archive = dir.file("a.pk4");
    const std::string prefix = dir.path() + "/";
    const pid_t child = fork();
    if (child == 0) {
        // Files above 4 KiB cannot be written in this process.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(extractArchiveEntry(archive.c_str(), prefix.c_str(), "big.bin") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "extraction reported success";
    EXPECT_FALSE(fileExists(dir.file("big.bin")));
}

TEST(ExtractArchiveEntry, RefusesNamesThatLeaveTheDirectory) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("inner").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("inner/a").c_str(), 0777), 0);
    const std::vector<std::string> unsafe = {"../evil.txt",
                                             "a/../../evil.txt",
                                             "a\\..\\..\\evil.txt",
                                             "..",
                                             "a/..",
                                             "/abs.txt",
                                             "\\abs.txt",
                                             "C:\\x.txt",
                                             "c:x.txt",
                                             "x.txt:s",
                                             "a/b:c.txt",
                                             "ab:c",
                                             "1:/b",
                                             "\\\\srv\\share\\x.txt",
                                             "//srv/x.txt"};
    std::vector<ZipEntry> entries;
    for (const std::string& name : unsafe) entries.push_back({name, textBytes("evil")});
    ASSERT_TRUE(writeZipArchive(dir.file("inner/a.pk4"), entries));
    const std::string prefix = dir.file("inner/a/");
    for (const std::string& name : unsafe) {
        EXPECT_FALSE(isSafeEntryName(name.c_str())) << name;
        EXPECT_FALSE(extractArchiveEntry(dir.file("inner/a.pk4").c_str(), prefix.c_str(), name.c_str())) << name;
    }
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"inner/a.pk4"});

    for (const char* name : {"a/b.tga", "..a/b..", "a/.../b", "a/./b", "a..b", "a\\b.tga"}) {
        EXPECT_TRUE(isSafeEntryName(name)) << name;
    }
}

// Names Windows opens as devices, in any component, case, extension and with
// the spaces and dots it strips, are unsafe on every host; names that only
// look like them are not.
TEST(EntryNameSafety, WindowsDeviceNamesAreUnsafeEverywhere) {
    for (const char* name : {"CON",
                             "con",
                             "Con.tga",
                             "t/PRN.tga",
                             "aux/x_local.tga",
                             "NUL.",
                             "NUL..",
                             "nul ",
                             "CON .tga",
                             "t\\nul.tar.gz",
                             "COM0",
                             "com1.tga",
                             "COM9/x.tga",
                             "LPT0",
                             "lpt5.tga",
                             "k_local.tga/COM1",
                             "y_d.z/COM1.tga",
                             "m_local.tga/NUL",
                             "x_local.tga/CON",
                             "COM\xC2\xB9",
                             "lpt\xC2\xB2.tga",
                             "COM\xC2\xB3 .x",
                             "CONIN$",
                             "conout$.tga",
                             "a/b/CONOUT$"}) {
        EXPECT_TRUE(namesWindowsDevice(name)) << name;
        EXPECT_FALSE(isSafeEntryName(name)) << name;
    }
    for (const char* name :
         {"CONSOLE.tga", "con_local.tga", "xcon", "COM10", "COM", "LPT", "COMA.tga", "LPT1a", "NULL.tga", "a.con",
          "t/aux_d.tga", "CONIN", "CONOUT", "COM\xC2\xB4", "COM\xC2", "COM\xB9", " CON", "nu l", ""}) {
        EXPECT_FALSE(namesWindowsDevice(name)) << name;
        EXPECT_TRUE(isSafeEntryName(name)) << name;
    }
}

TEST(MakeDirectories, CreatesEveryParentAndRewritesSeparators) {
    TempDir dir;
    const struct {
        std::string relative;
        std::string rewritten;
        std::vector<std::string> directories;
    } cases[] = {
        {"out\\textures/a/b_local.tga", "out/textures/a/b_local.tga", {"out", "out/textures", "out/textures/a"}},
        {"o2\\a\\b\\c.tga", "o2/a/b/c.tga", {"o2", "o2/a", "o2/a/b"}},
        {"o3//x/y.tga", "o3//x/y.tga", {"o3", "o3/x"}},
        {"plain.tga", "plain.tga", {}},
    };
    for (const auto& c : cases) {
        TextString path((dir.path() + "/" + c.relative).c_str());
        makeDirectories(path);
        EXPECT_EQ(std::string(path.text()), dir.path() + "/" + c.rewritten);
        for (const std::string& d : c.directories) EXPECT_TRUE(isDirectory(dir.file(d))) << d;
        EXPECT_FALSE(fileExists(dir.path() + "/" + c.rewritten)) << "the file name itself is no directory";
    }
}

}  // namespace
