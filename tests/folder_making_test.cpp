// The folders made for results: the path folded before any is made, and
// what a folder that cannot be made reports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "support/folder_making.h"
#include "support/host_files.h"
#include "tests/test_support.h"

using namespace testing_support;

TEST(FolderMaking, DotsAndStepsBackFoldBeforeAnyFolderIsMade) {
    const struct {
        const char* path;
        const char* folded;
    } cases[] = {
        {"out/../out2/./x/..", "out2/"},
        {"./out", "out"},
        {"out/.", "out/"},
        {"a/b/../../c", "c"},
        {"a/..", "."},
        {"/a/..", "/"},
        {"../out", "../out"},
        {"a/../../out", "../out"},
        {"/srv//data/./x", "/srv//data/x"},
        {"out", "out"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(foldFolderPath(c.path), c.folded) << c.path;
}

TEST(FolderMaking, AStepBackThroughALinkStays) {
    TempDir dir;
    ASSERT_TRUE(makeFolders(dir.file("deep/er").c_str()));
    ASSERT_EQ(symlink("deep/er", dir.file("link").c_str()), 0);
    // link/.. is deep, not the folder that holds the link.
    EXPECT_EQ(foldFolderPath(dir.file("link/../out")), dir.file("link/../out"));
    EXPECT_EQ(foldFolderPath(dir.file("deep/../out")), dir.file("out"));
}

TEST(FolderMaking, AFileInTheWayIsNoFolder) {
    TempDir dir;
    writeFileBytes(dir.file("afile"), Bytes{1});
    errno = 0;
    EXPECT_FALSE(makeFolders(dir.file("afile").c_str()));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_TRUE(makeFolders(dir.file("a/b/").c_str()));
    EXPECT_TRUE(makeFolders(dir.file("a/b").c_str()));
    EXPECT_TRUE(isFolder(dir.file("a/b").c_str()));
}
