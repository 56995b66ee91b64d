// The path of a result in the -outdir folder: the folder, the host's
// separator unless the folder ends in a separator already, then the name.
#include <gtest/gtest.h>

#include <string>

#include "support/folder_making.h"

TEST(JoinFolder, JoinsWithTheHostsSeparator) {
#ifdef _WIN32
    const std::string separator = "\\";
#else
    const std::string separator = "/";
#endif
    struct Case {
        const char* folder;
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"out", "m.tga", "out" + separator + "m.tga"},
        {"out/deep", "m.tga", "out/deep" + separator + "m.tga"},
        {"out/", "m.tga", "out/m.tga"},
        {"out", "", "out" + separator},  // a prefix for the names of an archive's files
        {"", "m.tga", "m.tga"},
#ifdef _WIN32
        {"C:\\maps\\", "m.tga", "C:\\maps\\m.tga"},
#else
        {"out\\", "m.tga", "out\\/m.tga"},  // a backslash is part of a name here
#endif
    };
    for (const Case& c : cases) EXPECT_EQ(joinFolder(c.folder, c.name), c.path) << c.folder << " + " << c.name;
}
