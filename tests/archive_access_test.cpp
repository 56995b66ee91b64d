/*
 * Exercises archive reading and the entry name rules against zip files built on the spot in
 * temporary directories. The listing and reading tests write an archive, sometimes alter its raw
 * bytes, then open it through OpenArchive and compare names, contents and failure kinds. Three
 * small helpers carry that work: one lists names, one reads an entry by name, one patches header
 * fields. The later tests need no archive: they pass plain strings to the checks for escaping
 * names and Windows device names, and to the function that builds an entry's output path.
 */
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

#include "support/archive_entry_path.h"
#include "support/entry_name_safety.h"
#include "support/host_files.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

// Lists through a handle of its own, closed on return. The names are collected even when the open
// fails, so callers can also check that a failed open leaves no names behind. The result of the
// open goes to opened when the caller passes one.
std::vector<std::string> listed(const std::string& archive, bool* opened = nullptr) {
    OpenArchive open;
    const bool ok = open.open(archive.c_str());
    if (opened) *opened = ok;
    std::vector<std::string> out;
    for (int32_t i = 0; i < open.names().count; ++i) out.emplace_back(open.names().items[i].text());
    return out;
}

// The whole entry found by name, or "(none)" when none is found or it cannot
// be read whole.
std::string contentOf(OpenArchive& archive, const std::string& name) {
    const int32_t entry = archive.find(name.c_str());
    EntryBytes bytes;
    // UINT64_MAX means no limit, so the entry must be read to its end. An empty entry gives "" and
    // so stays distinct from "(none)".
    if (entry < 0 || !archive.read(entry, UINT64_MAX, bytes)) return "(none)";
    return std::string(bytes.bytes.get(), bytes.bytes.get() + bytes.count);
}

// Overwrites the 32-bit little-endian field at offset within every record that
// starts with signature (local headers and central directory entries).
void patchRecords(Bytes& zip, uint32_t signature, size_t offset, uint32_t value) {
    // The bound keeps the patched field inside the buffer, and with it the four signature bytes,
    // as offset is never negative. Every byte position is tried, not just record starts, so
    // compressed data that happened to contain the signature would be patched too. memcpy avoids
    // unaligned access; the value is stored in the host's byte order, which must be little-endian
    // to match the format.
    for (size_t at = 0; at + offset + 4 <= zip.size(); ++at) {
        uint32_t found;
        std::memcpy(&found, &zip[at], 4);
        if (found != signature) continue;
        std::memcpy(&zip[at + offset], &value, 4);
    }
}
// The signatures as a little-endian host reads them: the bytes in the file are "PK" 3 4 and "PK" 1
// 2.
constexpr uint32_t localHeader = 0x04034b50;
constexpr uint32_t centralHeader = 0x02014b50;

TEST(OpenArchiveListing, NamesInDirectoryOrder) {
    TempDir dir;
    // Longer than a listed name can be: 300 bytes go in and 259 come out.
    const std::string longName(300, 'n');
    ASSERT_TRUE(writeZipArchive(dir.file("a.pk4"), {{"z/last.txt", textBytes("1")},
                                                    {"A_local.tga", textBytes("22")},
                                                    {"textures/", {}},
                                                    {longName, textBytes("3")}}));
    bool opened = false;
    EXPECT_EQ(listed(dir.file("a.pk4"), &opened),
              (std::vector<std::string>{"z/last.txt", "A_local.tga", "textures/", std::string(259, 'n')}));
    EXPECT_TRUE(opened);
    // The cut name keeps the length it is stored with.
    OpenArchive archive;
    ASSERT_TRUE(archive.open(dir.file("a.pk4").c_str()));
    EXPECT_EQ(archive.storedNameLength(3), 300u);
    EXPECT_EQ(archive.storedNameLength(0), 10u);
}

TEST(OpenArchiveListing, EmptyMissingAndForeignFiles) {
    TempDir dir;
    ASSERT_TRUE(writeZipArchive(dir.file("empty.pk4"), {}));
    Bytes commented = readFileBytes(dir.file("empty.pk4"));
    // An archive without entries is just the 22-byte end record, whose last two bytes, at 20 and
    // 21, hold the comment length. Setting the low byte to 3 announces the three bytes appended
    // next.
    commented[20] = 3;
    for (char ch : {'a', 'b', 'c'}) commented.push_back(static_cast<uint8_t>(ch));
    writeFileBytes(dir.file("commented.pk4"), commented);
    // The record still announces a comment of 3 bytes but only 2 follow, and such an archive must
    // not open.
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
        // Starts as the opposite of the expected result, so the check fails if listed never sets
        // it.
        bool opened = !c.opens;
        EXPECT_TRUE(listed(c.path, &opened).empty()) << c.path;
        EXPECT_EQ(opened, c.opens) << c.path;
    }
}

TEST(OpenArchiveReading, FindsTheEntryWithoutCaseAndReadsItsFile) {
    TempDir dir;
    // The first two names differ only in case, and the last two lie on either side of the lookup
    // limit: 255 bytes can be found, 256 cannot.
    ASSERT_TRUE(writeZipArchive(dir.file("a.pk4"), {{"tex/Brick_local.tga", textBytes("first")},
                                                    {"tex/brick_LOCAL.tga", textBytes("second")},
                                                    {"empty.txt", {}},
                                                    {std::string(255, 'k'), textBytes("long")},
                                                    {std::string(256, 'm'), textBytes("too long")}}));
    OpenArchive archive;
    ASSERT_TRUE(archive.open(dir.file("a.pk4").c_str()));
    // Either spelling finds the first entry of the two.
    EXPECT_EQ(contentOf(archive, "tex/brick_LOCAL.tga"), "first");
    EXPECT_EQ(contentOf(archive, "TEX/BRICK_LOCAL.TGA"), "first");
    EXPECT_EQ(contentOf(archive, "empty.txt"), "");
    EXPECT_EQ(contentOf(archive, std::string(255, 'K')), "long");
    EXPECT_EQ(contentOf(archive, std::string(256, 'm')), "(none)");
    EXPECT_EQ(contentOf(archive, "absent.txt"), "(none)");
    // Where file names keep their case, each entry's file gets its own data;
    // where they do not, both names are one file, which gets the first's.
    EXPECT_EQ(archive.dataOf(1), fileNamesIgnoreCase() ? 0 : 1);
    EXPECT_EQ(archive.dataOf(0), 0);
    // The entry whose name is too long to be found has no data to give, hence -1 although it is
    // listed.
    EXPECT_EQ(archive.dataOf(4), -1);
    // A read stops where it is told to.
    EntryBytes bytes;
    // Entry 1 is reached by index here, since a search by name stops at entry 0. Three of its six
    // bytes are returned, while entrySize still reports the full size.
    ASSERT_TRUE(archive.read(1, 3, bytes));
    EXPECT_EQ(std::string(bytes.bytes.get(), bytes.bytes.get() + bytes.count), "sec");
    EXPECT_EQ(bytes.entrySize, 6u);
    // A second handle shares the list and reads the same.
    OpenArchive second;
    ASSERT_TRUE(second.reopen(archive));
    EXPECT_EQ(second.names().count, 5);
    EXPECT_EQ(contentOf(second, "tex/brick_local.tga"), "first");
    std::string copied;
    // The data may come in several pieces, so they are appended; returning true asks for the next
    // one.
    ASSERT_TRUE(second.copy(1, [&](const uint8_t* piece, size_t count) {
        copied.append(piece, piece + count);
        return true;
    }));
    EXPECT_EQ(copied, "second");
}

TEST(OpenArchiveReading, EntriesThatDoNotReadWhole) {
    TempDir dir;
    const Bytes payload(5000, 'p');
    ASSERT_TRUE(writeZipArchive(dir.file("good.pk4"), {{"x.bin", payload}}));
    const Bytes good = readFileBytes(dir.file("good.pk4"));

    Bytes huge = good;  // claims 2 GiB
    // The uncompressed size lies at offset 22 of a local header and at 24 of a central directory
    // entry. Both are changed so that the two records agree and the claimed size alone is at
    // fault.
    patchRecords(huge, localHeader, 22, 0x80000000u);
    patchRecords(huge, centralHeader, 24, 0x80000000u);
    writeFileBytes(dir.file("huge.pk4"), huge);

    Bytes longer = good;  // claims more bytes than the data holds
    // The data inflates to 5000 bytes, 1000 short of the claim, so the shortfall shows only when
    // the end is reached and the first 18 bytes still read.
    patchRecords(longer, localHeader, 22, 6000);
    patchRecords(longer, centralHeader, 24, 6000);
    writeFileBytes(dir.file("longer.pk4"), longer);

    Bytes damaged = good;  // the deflated data of the first entry garbled
    // A local header has 30 fixed bytes, then the 5 of "x.bin". Skipping 4 more leaves the start
    // of the deflated data intact and flips bits in the eight bytes from 39 to 46.
    for (size_t i = 30 + 5 + 4; i < 30 + 5 + 12; ++i) damaged[i] ^= 0x5A;
    writeFileBytes(dir.file("damaged.pk4"), damaged);

    const struct {
        const char* archive;
        FailureKind kind;
        bool firstBytesRead;  // as far as a header: 18 bytes
    } cases[] = {{"huge.pk4", FailureKind::tooLarge, true},
                 {"longer.pk4", FailureKind::damagedEntry, true},
                 {"damaged.pk4", FailureKind::damagedEntry, false}};
    for (const auto& c : cases) {
        OpenArchive archive;
        ASSERT_TRUE(archive.open(dir.file(c.archive).c_str())) << c.archive;
        EntryBytes bytes;
        FailureReason reason;
        EXPECT_FALSE(archive.read(0, UINT64_MAX, bytes, &reason)) << c.archive;
        EXPECT_EQ(reason.kind, c.kind) << c.archive;
        // A failed read must leave no partial buffer behind.
        EXPECT_FALSE(bytes.bytes) << c.archive;
        EXPECT_EQ(archive.read(0, 18, bytes), c.firstBytesRead) << c.archive;
        // The receiver accepts every piece, so a false result can only come from the entry itself.
        bool copiedAll = archive.copy(0, [](const uint8_t*, size_t) { return true; });
        EXPECT_EQ(copiedAll, false) << c.archive;
    }
}

TEST(EntryNameSafety, RefusesNamesThatLeaveTheDirectory) {
    // Covers climbing out with either separator, absolute paths, drives, streams and servers. A
    // colon is refused wherever it stands, and "a/.." is refused although it only leads back to
    // the start.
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
    for (const std::string& name : unsafe) EXPECT_FALSE(isSafeEntryName(name.c_str())) << name;

    // Dots are harmless unless a component is exactly "..", so "..a", "b.." and "..." pass.
    for (const char* name : {"a/b.tga", "..a/b..", "a/.../b", "a/./b", "a..b", "a\\b.tga"}) {
        EXPECT_TRUE(isSafeEntryName(name)) << name;
    }
}

// Names Windows opens as devices, in any component, case, extension and with
// the spaces and dots it strips, are unsafe on every host; names that only
// look like them are not.
TEST(EntryNameSafety, WindowsDeviceNamesAreUnsafeEverywhere) {
    // The byte pairs C2 B9, C2 B2 and C2 B3 are the superscript digits 1, 2 and 3 in UTF-8, which
    // count as port digits after COM and LPT.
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
        // Checked beside the device test itself, to show that the general name check includes it.
        EXPECT_FALSE(isSafeEntryName(name)) << name;
    }
    // Near misses: COM10 has a digit too many, COM none, and C2 B4 is no superscript digit. A lone
    // C2 or B9 is only half of a pair. Spaces matter only at the end, so " CON" and "nu l" are
    // ordinary names.
    for (const char* name :
         {"CONSOLE.tga", "con_local.tga", "xcon", "COM10", "COM", "LPT", "COMA.tga", "LPT1a", "NULL.tga", "a.con",
          "t/aux_d.tga", "CONIN", "CONOUT", "COM\xC2\xB4", "COM\xC2", "COM\xB9", " CON", "nu l", ""}) {
        EXPECT_FALSE(namesWindowsDevice(name)) << name;
        EXPECT_TRUE(isSafeEntryName(name)) << name;
    }
}

TEST(EntryFilePath, TheArchiveFolderThenTheNameWithSlashes) {
    TextString path;
    // Only the entry's name has its backslashes turned into slashes; the folder is kept exactly as
    // given.
    ASSERT_TRUE(entryFilePath("out\\", "tex\\a/b_local.tga", path));
    EXPECT_STREQ(path.text(), "out\\tex/a/b_local.tga");
    // The same path object is used again, so the call must replace the earlier text. An empty
    // folder adds no separator.
    ASSERT_TRUE(entryFilePath("", "a.tga", path));
    EXPECT_STREQ(path.text(), "a.tga");
}

}  // namespace
