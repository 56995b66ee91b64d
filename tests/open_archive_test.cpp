// The archive held open for a run must list and extract exactly as the
// archive access that opens the archive for every call: the same names, the
// same entry found for every name, the same refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/archive_access.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

std::vector<std::string> names(const StringList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) out.emplace_back(list.items[i].text());
    return out;
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Extracts name both ways, each into a directory of its own, and expects the
// same result and the same file (or none).
void expectSameExtraction(const std::string& archivePath, OpenArchive& archive, const std::string& name,
                          const TempDir& byPath, const TempDir& byIndex) {
    const std::string prefixByPath = byPath.path() + "/";
    const std::string prefixByIndex = byIndex.path() + "/";
    const bool reopened = extractArchiveEntry(archivePath.c_str(), prefixByPath.c_str(), name.c_str());
    const bool indexed = extractArchiveEntry(archive, prefixByIndex.c_str(), name.c_str());
    EXPECT_EQ(indexed, reopened) << name;
    const bool written = isRegularFile(prefixByPath + name);
    EXPECT_EQ(isRegularFile(prefixByIndex + name), written) << name;
    if (written) {
        EXPECT_EQ(readFileBytes(prefixByIndex + name), readFileBytes(prefixByPath + name)) << name;
    }
    unlink((prefixByPath + name).c_str());
    unlink((prefixByIndex + name).c_str());
}

TEST(OpenArchive, ListsAndExtractsAsTheArchiveAccessDoes) {
    TempDir dir, byPath, byIndex;
    for (const TempDir* d : {&byPath, &byIndex}) ASSERT_EQ(mkdir((d->path() + "/tex").c_str(), 0777), 0);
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
    StringList listed;
    ASSERT_TRUE(listed.pushBack(TextString("kept")).ok());
    ASSERT_TRUE(openArchive(archivePath.c_str(), archive, listed));
    StringList expected;
    ASSERT_TRUE(expected.pushBack(TextString("kept")).ok());
    ASSERT_TRUE(listArchiveEntries(archivePath.c_str(), expected));
    EXPECT_EQ(names(listed), names(expected));

    for (const std::string& name :
         {std::string("tex/Brick_local.tga"), std::string("tex/brick_LOCAL.tga"), std::string("TEX/brick_local.TGA"),
          std::string("tex/BRICK_LOCAL.TGA"), std::string("empty.txt"), std::string("EMPTY.TXT"),
          std::string("a\xe9.txt"), std::string("A\xe9.TXT"), std::string("a\xc9.txt"), std::string("A\xc9.txt"),
          std::string(255, 'K'), std::string(256, 'm'), std::string(259, 'n'), std::string("../evil.txt"),
          std::string("absent.txt"), std::string("tex/"), std::string("")}) {
        expectSameExtraction(archivePath, archive, name, byPath, byIndex);
    }

    // A second extraction undoes a change made in between, as a fresh one does.
    ASSERT_TRUE(extractArchiveEntry(archive, (byIndex.path() + "/").c_str(), "empty.txt"));
    writeFileBytes(byIndex.file("empty.txt"), textBytes("changed"));
    ASSERT_TRUE(extractArchiveEntry(archive, (byIndex.path() + "/").c_str(), "empty.txt"));
    EXPECT_TRUE(readFileBytes(byIndex.file("empty.txt")).empty());
}

TEST(OpenArchive, FindsTheFirstOfManyNamesThatDifferOnlyInCase) {
    TempDir dir, byPath, byIndex;
    const std::string archivePath = dir.file("many.pk4");
    // Short names over a small alphabet repeat often, in every mix of case.
    const char alphabet[] = {'a', 'A', 'b', 'B', '_', '-', '\xe9', '\xc9', '0'};
    std::mt19937 random(5);
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 400; ++i) {
        std::string name = "n";
        const int length = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < length; ++k) name += alphabet[random() % sizeof alphabet];
        entries.push_back({name, textBytes(std::to_string(i))});
    }
    ASSERT_TRUE(writeZipArchive(archivePath, entries));
    OpenArchive archive;
    StringList listed;
    ASSERT_TRUE(openArchive(archivePath.c_str(), archive, listed));
    ASSERT_EQ(listed.count, 400);
    for (const ZipEntry& entry : entries) {
        std::string other = entry.name;
        for (char& ch : other) ch = (ch >= 'a' && ch <= 'z') ? ch - 32 : (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
        expectSameExtraction(archivePath, archive, entry.name, byPath, byIndex);
        expectSameExtraction(archivePath, archive, other, byPath, byIndex);
        expectSameExtraction(archivePath, archive, entry.name + "x", byPath, byIndex);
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
        StringList listed;
        ASSERT_TRUE(listed.pushBack(TextString("kept")).ok());
        EXPECT_EQ(openArchive(c.path.c_str(), archive, listed), c.opens) << c.path;
        EXPECT_EQ(names(listed), std::vector<std::string>{"kept"}) << c.path;
        EXPECT_FALSE(extractArchiveEntry(archive, (dir.path() + "/").c_str(), "kept")) << c.path;
    }
    // An archive object is reused: opening another replaces what it held.
    OpenArchive archive;
    StringList listed;
    ASSERT_TRUE(writeZipArchive(dir.file("one.pk4"), {{"one.txt", textBytes("1")}}));
    ASSERT_TRUE(openArchive(dir.file("one.pk4").c_str(), archive, listed));
    ASSERT_FALSE(openArchive(dir.file("text.pk4").c_str(), archive, listed));
    EXPECT_FALSE(extractArchiveEntry(archive, (dir.path() + "/").c_str(), "one.txt"));
    EXPECT_EQ(names(listed), std::vector<std::string>{"one.txt"});
}

}  // namespace
