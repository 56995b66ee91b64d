// FileReplacement's temporaries: never under a name a user would take for a
// file, gone after a commit or a failure, and what a killed run left removed
// by the next replacement of the same target, never what a live one holds.
#include "support/file_replacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace testing_support;

namespace {

// Both kinds of temporary: nameless where the host and file system make
// them (Linux), and hidden named ones.
class FileReplacementTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { FileReplacement::useNamedTemporaries(GetParam()); }
    void TearDown() override { FileReplacement::useNamedTemporaries(false); }
};

bool replace(const std::string& target, const Bytes& bytes) {
    FileReplacement file;
    return file.open(target.c_str()) && file.write(bytes.data(), bytes.size()) && file.commit();
}

std::string hidden(const std::string& name, int slot) { return "." + name + ".dunerise-" + std::to_string(slot); }

TEST_P(FileReplacementTest, OnlyTheTargetStaysAndNoNameShowsWhileWriting) {
    TempDir dir;
    const std::string target = dir.file("t.tga");
    ASSERT_TRUE(replace(target, {1, 2, 3}));
    ASSERT_TRUE(replace(target, {4, 5}));
    EXPECT_EQ(readFileBytes(target), (Bytes{4, 5}));
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"t.tga"});

    FileReplacement file;
    ASSERT_TRUE(file.open(target.c_str()));
    ASSERT_TRUE(file.write(Bytes(100, 7).data(), 100));
    const std::vector<std::string> whileWriting = listFilesRecursively(dir.path());
    // Nameless, or one hidden name of our pattern beside the target.
    EXPECT_TRUE(whileWriting == std::vector<std::string>{"t.tga"} ||
                whileWriting == (std::vector<std::string>{hidden("t.tga", 0), "t.tga"}));
#ifdef _WIN32
    if (whileWriting.size() == 2) {
        const DWORD attributes = GetFileAttributesA(dir.file(hidden("t.tga", 0)).c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN));
    }
#endif
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readFileBytes(target), Bytes(100, 7));
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"t.tga"});
#ifdef _WIN32
    EXPECT_FALSE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_HIDDEN);
#endif

    // Given up: the temporary goes, the target stays.
    {
        FileReplacement abandoned;
        ASSERT_TRUE(abandoned.open(target.c_str()));
        ASSERT_TRUE(abandoned.write(Bytes(10, 9).data(), 10));
    }
    EXPECT_EQ(readFileBytes(target), Bytes(100, 7));
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"t.tga"});
}

// What killed runs left under the hidden names of a target goes with its next
// replacement; the hidden names of other targets stay.
TEST_P(FileReplacementTest, LeftoversOfKilledRunsGoWithTheNextReplacement) {
    TempDir dir;
    writeFileBytes(dir.file(hidden("t.tga", 0)), {1});
    writeFileBytes(dir.file(hidden("t.tga", 3)), {1});
    writeFileBytes(dir.file(hidden("u.tga", 0)), {1});
    writeFileBytes(dir.file("t.tga"), {2});
    ASSERT_TRUE(replace(dir.file("t.tga"), {3}));
    EXPECT_EQ(readFileBytes(dir.file("t.tga")), Bytes{3});
    EXPECT_EQ(listFilesRecursively(dir.path()), (std::vector<std::string>{hidden("u.tga", 0), "t.tga"}));
}

// A temporary that a live replacement holds is never taken from it.
TEST_P(FileReplacementTest, LiveTemporariesAreLeftToTheirWriters) {
    TempDir dir;
    const std::string target = dir.file("t.tga");
    FileReplacement first, second;
    ASSERT_TRUE(first.open(target.c_str()));
    ASSERT_TRUE(first.write(Bytes{1}.data(), 1));
    ASSERT_TRUE(second.open(target.c_str()));
    ASSERT_TRUE(second.write(Bytes{2}.data(), 1));
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(readFileBytes(target), Bytes{2});
    ASSERT_TRUE(first.commit());
    EXPECT_EQ(readFileBytes(target), Bytes{1});
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"t.tga"});
}

#ifndef _WIN32
// A process that dies while writing (no destructor runs) leaves no name a
// user sees, and at most a hidden one, which the next replacement removes.
TEST_P(FileReplacementTest, ADeadWriterLeavesNoVisibleName) {
    TempDir dir;
    const std::string target = dir.file("t.tga");
    writeFileBytes(target, {5});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileReplacement file;
        const bool opened = file.open(target.c_str()) && file.write(Bytes(1000, 6).data(), 1000);
        _exit(opened ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> left = listFilesRecursively(dir.path());
    if (GetParam()) {
        EXPECT_EQ(left, (std::vector<std::string>{hidden("t.tga", 0), "t.tga"}));
    } else {
        EXPECT_EQ(left, std::vector<std::string>{"t.tga"});
    }
    EXPECT_EQ(readFileBytes(target), Bytes{5});
    ASSERT_TRUE(replace(target, {7}));
    EXPECT_EQ(listFilesRecursively(dir.path()), std::vector<std::string>{"t.tga"});
}
#endif

#ifdef _WIN32
// Windows makes no nameless files.
INSTANTIATE_TEST_SUITE_P(Temporaries, FileReplacementTest, ::testing::Values(true),
#else
INSTANTIATE_TEST_SUITE_P(Temporaries, FileReplacementTest, ::testing::Values(false, true),
#endif
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Named" : "Nameless");
                         });

// A name as long as names may be is cut to leave room for the additions,
// never inside a UTF-8 character.
TEST(FileReplacementName, LongNamesAreCutBetweenCharacters) {
    std::string name;
    while (name.size() < 250) name += "\xC3\xA9";  // é
    const std::string temporary = FileReplacement::temporaryName("d/" + name, 1);
    ASSERT_EQ(temporary.substr(0, 3), "d/.");
    ASSERT_EQ(temporary.substr(temporary.size() - 11), ".dunerise-1");
    const std::string kept = temporary.substr(3, temporary.size() - 3 - 11);
    EXPECT_LE(kept.size() + 12, 255u);
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    EXPECT_EQ(FileReplacement::temporaryName("a/b/map.tga", 0), "a/b/.map.tga.dunerise-0");
}

}  // namespace
