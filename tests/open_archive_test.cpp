// The archive held open for a run must find exactly what the unzip API's own
// search finds: the same entry for every name, the same refusals, and a
// second handle the same as the first.
#include <gtest/gtest.h>
#include <unzip.h>

#include <random>
#include <string>
#include <vector>

#include "support/archive_access.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

// Looks names up in small zip archives along two paths and compares the results: OpenArchive's
// find and read on a handle that stays open, and the unzip API's own search on a handle opened
// anew for the lookup. Both paths reduce to one string, the entry's content or "(none)" for a miss
// or failed read, so refusals compare in the same way as finds. The archives are written to a
// temporary folder first, with contents that tell which of several matching names was picked. The
// last test checks OpenArchive alone, on files that do not open, an empty archive and a reused
// object.
std::vector<std::string> names(const StringList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) out.emplace_back(list.items[i].text());
    return out;
}

// The whole entry that the unzip API's search (without case) finds for name,
// or "(none)".
std::string foundByTheLibrary(const std::string& archivePath, const std::string& name) {
    unzFile archive = unzOpen(archivePath.c_str());
    if (!archive) return "(none)";
    std::string content = "(none)";
    unz_file_info64 info;
    // Locating makes the entry current, and the two calls after it act on the current entry, so
    // this order is fixed.
    if (unzLocateFile(archive, name.c_str(), 2) == UNZ_OK &&
        unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(archive) == UNZ_OK) {
        // An entry of size 0 leads to a read of 0 bytes and the content "", which stays distinct
        // from "(none)".
        std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
        const int read = unzReadCurrentFile(archive, &bytes[0], static_cast<unsigned>(bytes.size()));
        // Closing reports a checksum mismatch once an entry is read to its end, so the content
        // counts only after a good close and a read of the full size.
        if (unzCloseCurrentFile(archive) == UNZ_OK && read == static_cast<int>(bytes.size())) content = bytes;
    }
    unzClose(archive);
    return content;
}

// A negative index from find is a miss. The string is built from a pointer range, so zero bytes
// inside an entry do not cut it short.
std::string foundByIndex(OpenArchive& archive, const std::string& name) {
    const int32_t entry = archive.find(name.c_str());
    EntryBytes bytes;
    if (entry < 0 || !archive.read(entry, UINT64_MAX, bytes)) return "(none)";
    return std::string(bytes.bytes.get(), bytes.bytes.get() + bytes.count);
}

void expectSameEntry(const std::string& archivePath, OpenArchive& archive, const std::string& name) {
    EXPECT_EQ(foundByIndex(archive, name), foundByTheLibrary(archivePath, name)) << name;
}

TEST(OpenArchive, FindsWhatTheLibrarySearchFinds) {
    TempDir dir;
    const std::string archivePath = dir.file("a.pk4");
    ASSERT_TRUE(writeZipArchive(archivePath, {{"tex/Brick_local.tga", textBytes("first")},
                                              {"tex/brick_LOCAL.tga", textBytes("second")},
                                              {"empty.txt", {}},
                                              {"a\xe9.txt", textBytes("e acute")},
                                              {"A\xc9.txt", textBytes("E acute")},  // bytes from 0x80 keep their case
                                              {std::string(255, 'k'), textBytes("longest")},
                                              {std::string(256, 'm'), textBytes("too long")},
                                              {std::string(300, 'n'), textBytes("cut")},
                                              {"../evil.txt", textBytes("evil")},
                                              {"tex/", {}}}));

    OpenArchive archive;
    ASSERT_TRUE(archive.open(archivePath.c_str()));
    OpenArchive second;
    ASSERT_TRUE(second.reopen(archive));
    EXPECT_EQ(names(second.names()), names(archive.names()));
    // Names that differ only in case, the empty file and the folder entry all count, so nothing is
    // merged or skipped.
    EXPECT_EQ(archive.names().count, 10);

    // No expected content is written here: the library's answer decides, also for the long names.
    // "TEX/brick_local.TGA" matches both brick entries without case, so the two paths must agree
    // on which one wins. The 259 letters n are a mere prefix of the stored 300.
    for (const std::string& name :
         {std::string("tex/Brick_local.tga"), std::string("tex/brick_LOCAL.tga"), std::string("TEX/brick_local.TGA"),
          std::string("tex/BRICK_LOCAL.TGA"), std::string("empty.txt"), std::string("EMPTY.TXT"),
          std::string("a\xe9.txt"), std::string("A\xe9.TXT"), std::string("a\xc9.txt"), std::string("A\xc9.txt"),
          std::string(255, 'K'), std::string(256, 'm'), std::string(259, 'n'), std::string("../evil.txt"),
          std::string("absent.txt"), std::string("tex/"), std::string("")}) {
        expectSameEntry(archivePath, archive, name);
        expectSameEntry(archivePath, second, name);
    }
}

TEST(OpenArchive, FindsTheFirstOfManyNamesThatDifferOnlyInCase) {
    TempDir dir;
    const std::string archivePath = dir.file("many.pk4");
    // Short names over a small alphabet repeat often, in every mix of case.
    const char alphabet[] = {'a', 'A', 'b', 'B', '_', '-', '\xe9', '\xc9', '0'};
    std::mt19937 random(5);
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 400; ++i) {
        std::string name = "n";
        const int length = 1 + static_cast<int>(random() % 4);
        // About a quarter of the 400 names get a single character after the n. Without case the
        // nine characters fall into seven classes, so each of those seven names occurs about 14
        // times.
        for (int k = 0; k < length; ++k) name += alphabet[random() % sizeof alphabet];
        // The content is the entry's index, so even two identical names can be told apart by what
        // is read.
        entries.push_back({name, textBytes(std::to_string(i))});
    }
    ASSERT_TRUE(writeZipArchive(archivePath, entries));
    OpenArchive archive;
    ASSERT_TRUE(archive.open(archivePath.c_str()));
    ASSERT_EQ(archive.names().count, 400);
    for (const ZipEntry& entry : entries) {
        std::string other = entry.name;
        // Swaps the case of ASCII letters only: "nA_" becomes "Na_". Bytes from 0x80 lie outside
        // both ranges, whether char is signed or not.
        for (char& ch : other) ch = (ch >= 'a' && ch <= 'z') ? ch - 32 : (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
        expectSameEntry(archivePath, archive, entry.name);
        expectSameEntry(archivePath, archive, other);
        // No stored name contains an x, so this must miss; a search that accepted a mere prefix
        // would show here.
        expectSameEntry(archivePath, archive, entry.name + "x");
    }
}

TEST(OpenArchive, ArchivesThatDoNotOpenOrHoldNothing) {
    TempDir dir;
    writeFileBytes(dir.file("text.pk4"), textBytes("no zip archive, only text\n"));
    ASSERT_TRUE(writeZipArchive(dir.file("empty.pk4"), {}));
    const struct {
        std::string path;
        bool opens;
    } cases[] = {{dir.file("text.pk4"), false}, {dir.file("missing.pk4"), false}, {dir.file("empty.pk4"), true}};
    for (const auto& c : cases) {
        OpenArchive archive;
        EXPECT_EQ(archive.open(c.path.c_str()), c.opens) << c.path;
        EXPECT_EQ(archive.names().count, 0) << c.path;
        EXPECT_EQ(foundByIndex(archive, "kept"), "(none)") << c.path;
        OpenArchive second;
        // Reopening succeeds even from an archive that did not open, and gives a handle that finds
        // nothing.
        EXPECT_TRUE(second.reopen(archive)) << c.path;
        EXPECT_EQ(foundByIndex(second, "kept"), "(none)") << c.path;
    }
    // An archive object is reused: opening another replaces what it held.
    OpenArchive archive;
    ASSERT_TRUE(writeZipArchive(dir.file("one.pk4"), {{"one.txt", textBytes("1")}}));
    ASSERT_TRUE(archive.open(dir.file("one.pk4").c_str()));
    EXPECT_EQ(foundByIndex(archive, "one.txt"), "1");
    // A failed open also drops the entries held before: one.txt can no longer be found afterwards.
    ASSERT_FALSE(archive.open(dir.file("text.pk4").c_str()));
    EXPECT_EQ(foundByIndex(archive, "one.txt"), "(none)");
    EXPECT_EQ(archive.names().count, 0);
}

}  // namespace
