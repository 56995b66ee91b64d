#include "app/entry_name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

TEST(EntryNameOrder, SignedBytesWithUnderscoreAsDash) {
    // clang-format off
    const struct {
        const char* first;
        const char* second;
        int expected;  // sign of the comparison
    } cases[] = {
        {"a_b", "a-b", 0},           // "_" is taken as "-" on both sides
        {"a_b", "a-c", -1},
        {"a_b", "a.b", -1},          // "-" (0x2D) before "." (0x2E), although "_" is 0x5F
        {"a_b", "aA", -1},
        {"a", "a", 0},
        {"a", "ab", -1},             // the end of a name counts as 0
        {"a\x80", "a", -1},          // bytes from 0x80 are negative: before the end of a name
        {"a\xff", "a\x80", 1},
        {"\xc3\xa9", "A", -1},
        {"", "\x01", -1},
        {"", "", 0},
        {"B", "a", -1},              // with case: capitals first
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compareEntryNames(c.first, c.second)), c.expected) << c.first << " | " << c.second;
        EXPECT_EQ(sign(compareEntryNames(c.second, c.first)), -c.expected) << c.second << " | " << c.first;
    }
    // The difference of the two taken bytes, not only its sign.
    EXPECT_EQ(compareEntryNames("ab", "a"), 'b');
    EXPECT_EQ(compareEntryNames("a\x80", "a_"), -128 - '-');
}

TEST(EntryNameOrder, NamesWithACommonPrefixLieTogether) {
    std::vector<std::string> names = {"t/b_d.tga", "t/b-x",  "t/b",   "t/a_local.tga", "t/b\xc3\xa9", "t/c",
                                      "t/b.tga",   "t/bb_d", "t/B_d", "t/b_local.tga", "t/\x80",      "u"};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return compareEntryNames(a.c_str(), b.c_str()) < 0; });
    for (const std::string prefix : {"t/b_", "t/b-", "t/b", "t/", "", "t/bb"}) {
        const auto has = [&](const std::string& name) {
            return hasEntryNamePrefix(name.c_str(), prefix.c_str(), static_cast<int32_t>(prefix.size()));
        };
        const auto first = std::find_if(names.begin(), names.end(), has);
        const auto afterLast = std::find_if(names.rbegin(), names.rend(), has).base();
        ASSERT_LT(first, afterLast) << prefix;
        EXPECT_TRUE(std::all_of(first, afterLast, has)) << prefix;
    }
    EXPECT_TRUE(hasEntryNamePrefix("t/b-x", "t/b_", 4));
    EXPECT_FALSE(hasEntryNamePrefix("t/b", "t/b_", 4));
    EXPECT_FALSE(hasEntryNamePrefix("t/B_", "t/b_", 4));
}

}  // namespace
