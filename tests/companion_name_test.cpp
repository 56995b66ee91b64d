#include "app/companion_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CompanionName, FirstMarkerAfterTheStemDecides) {
    const TextString stem("textures/a/b");
    // clang-format off
    const struct {
        const char* name;
        bool diffuse;
        bool specular;
    } cases[] = {
        {"textures/a/b_d.tga", true, false},
        {"textures/a/b_d2.tga", true, false},
        {"textures/a/b_d_old.tga", true, false},
        {"textures/a/bb_d.tga", true, false},
        {"textures/a/b_d_local.tga", true, false},
        {"textures/a/b_d.jpg", true, false},
        {"textures/a/b_s_d.tga", true, true},
        {"textures/a/b_s9", false, true},
        {"textures/a/b_dirt.tga", false, false},    // the first "_d" is followed by a letter
        {"textures/a/b_dx_d.tga", false, false},    // only the first "_d" counts
        {"textures/a/b_d", false, false},           // nothing after the marker
        {"textures/a/B_d.tga", false, false},       // the stem is compared with case
        {"textures/a/b_D.tga", false, false},       // and so is the marker
        {"textures/a/x_d.tga", false, false},
        {"textures/a/", false, false},              // shorter than the stem
        {"textures-a/b_d.tga", false, false},       // "_" and "-" are different bytes here
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(isCompanionName(c.name, stem, "_d"), c.diffuse) << c.name;
        EXPECT_EQ(isCompanionName(c.name, stem, "_s"), c.specular) << c.name;
    }
}

TEST(CompanionName, EmptyStemAndStemCutFromAName) {
    const TextString empty("");
    EXPECT_TRUE(isCompanionName("_s.tga", empty, "_s"));
    EXPECT_TRUE(isCompanionName("x_s_1.tga", empty, "_s"));
    EXPECT_FALSE(isCompanionName("x_so.tga", empty, "_s"));

    // The archive mode cuts a copy of the normal map's name at its marker.
    TextString stem("dir/wall_local.tga");
    stem.setChar(stem.find("_local.tga"), '\0');
    EXPECT_TRUE(isCompanionName("dir/wall_s.tga", stem, "_s"));
    EXPECT_FALSE(isCompanionName("dir/wal_s.tga", stem, "_s"));
}

}  // namespace
