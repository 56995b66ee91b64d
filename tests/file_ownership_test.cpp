// A result that replaces a file keeps that file's owner and group where the
// process may give them, and its permission bits: run as root over another
// user's 0600 file, a result owned by root would lock its owner out.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

TEST(FileOwnership, ReplacementsKeepTheOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const passwd* user = getpwnam("nobody");
    if (!user) GTEST_SKIP() << "no user nobody to give the files to";
    const uid_t owner = user->pw_uid;
    const gid_t group = user->pw_gid;

    struct OwnedCase {
        const char* what;
        std::string file;  // owned by the other user before the run
        std::vector<std::string> args;
    };
    const std::vector<OwnedCase> cases = {
        {"a TGA converted in place", "wall.tga", {"wall.tga"}},
        {"a result under -outdir", "out/wall.tga", {"-outdir", "out", "wall.tga"}},
        {"a companion below the archive's folder", "w_s.tga", {"maps.pk4"}},
        {"a kept normal map", "w_local.tga", {"-saveflags", "1", "maps.pk4"}},
    };
    const Bytes map = bumpyNormalMap(8, 8);
    for (const OwnedCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
        writeFileBytes(dir.file("wall.tga"), map);
        ASSERT_TRUE(writeZipArchive(dir.file("maps.pk4"), {{"w_local.tga", map}, {"w_s.tga", map}}));
        writeFileBytes(dir.file(c.file), map);
        ASSERT_EQ(chown(dir.file(c.file).c_str(), owner, group), 0);
        ASSERT_EQ(chmod(dir.file(c.file).c_str(), 0600), 0);

        const CommandResult result = runDunerise(c.args, dir.path());
        EXPECT_EQ(result.exitStatus, 0) << result.out;
        struct stat info;
        ASSERT_EQ(stat(dir.file(c.file).c_str(), &info), 0);
        EXPECT_NE(readFileBytes(dir.file(c.file)), map);  // it was replaced
        EXPECT_EQ(info.st_uid, owner);
        EXPECT_EQ(info.st_gid, group);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
}
