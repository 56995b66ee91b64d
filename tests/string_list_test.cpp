/*
 * Checks a growable list of text strings: how its capacity steps up, where insertions land, how
 * much storage appending and reserving take, and what a failed allocation leaves behind. fill()
 * loads a list and texts() reads it back as standard strings, so a test can compare the whole
 * content at once. The tests also read count, capacity and items directly, because the growth
 * steps are part of what they pin down. The memory test fills its lists before it arms the
 * allocation probe, which would otherwise fail the setup.
 */
#include "support/string_list.h"

#include <gtest/gtest.h>

#include "tests/array_allocation_probe.h"

#include <string>
#include <vector>

#include <type_traits>

namespace {

// Its operations dispatch through a table, yet it is never destroyed through a base.
static_assert(std::is_polymorphic_v<StringList> && !std::has_virtual_destructor_v<StringList>);

// Copies only the first count slots, so spare slots never show up and the result stays valid when
// the list changes afterwards.
std::vector<std::string> texts(const StringList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) out.emplace_back(list.items[i].text());
    return out;
}

// A failed ASSERT returns from this helper only, and the calling test goes on. The macro also
// needs the function to return void.
void fill(StringList& list, std::initializer_list<const char*> values) {
    for (const char* value : values) ASSERT_TRUE(list.pushBack(TextString(value)).ok());
}

TEST(StringList, PushBackGrowsInSteps) {
    StringList list;
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.items, nullptr);
    std::vector<int32_t> capacities;
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back("entry" + std::to_string(i));
        ASSERT_TRUE(list.pushBack(TextString(expected.back().c_str())).ok());
        capacities.push_back(list.capacity);
    }
    // The first push takes 4 slots, and a full list then grows by half, rounded down: 4 + 2 = 6, 6
    // + 3 = 9, 9 + 4 = 13, 13 + 6 = 19, 19 + 9 = 28.
    const std::vector<int32_t> steps = {4, 4, 4, 4, 6, 6, 9, 9, 9, 13, 13, 13, 13, 19, 19, 19, 19, 19, 19, 28};
    EXPECT_EQ(capacities, steps);
    EXPECT_EQ(texts(list), expected);
    // Spare slots hold empty strings.
    for (int32_t i = list.count; i < list.capacity; ++i) EXPECT_STREQ(list.items[i].text(), "");
}

TEST(StringList, InsertShiftsOrAppends) {
    // An index equal to the count or beyond it appends, as 2 and 7 show for a list of two. A
    // negative index is refused and the list keeps its content.
    const struct {
        int32_t index;
        std::vector<std::string> result;
    } cases[] = {
        {0, {"a", "b", "c"}}, {1, {"b", "a", "c"}}, {2, {"b", "c", "a"}}, {7, {"b", "c", "a"}}, {-1, {"b", "c"}}};
    for (const auto& c : cases) {
        StringList list;
        fill(list, {"b", "c"});
        EXPECT_EQ(list.insert(TextString("a"), c.index).ok(), c.index >= 0);
        EXPECT_EQ(texts(list), c.result) << c.index;
    }

    // Insertion that needs new storage and longer slots keeps every text.
    StringList full;
    // Four entries fill the first step of four slots exactly, so the fifth forces the growth to 6.
    fill(full, {"one", "a text well beyond sixteen bytes", "three", "four"});
    ASSERT_TRUE(full.insert(TextString("zero"), 0).ok());
    EXPECT_EQ(full.capacity, 6);
    EXPECT_EQ(texts(full),
              (std::vector<std::string>{"zero", "one", "a text well beyond sixteen bytes", "three", "four"}));
}

TEST(StringList, AppendReserveAndClear) {
    StringList four;
    fill(four, {"a", "b", "c", "d"});
    StringList three;
    fill(three, {"e", "f", "g"});
    ASSERT_TRUE(four.append(three).ok());
    EXPECT_EQ(four.count, 7);
    EXPECT_EQ(four.capacity, 7);  // exactly the sum, not a step
    EXPECT_EQ(texts(four), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(texts(three), (std::vector<std::string>{"e", "f", "g"}));

    StringList self;
    fill(self, {"x", "y"});
    // Source and target are the same list here, so the append must copy just the two entries
    // present at its start, although the count grows meanwhile.
    ASSERT_TRUE(self.append(self).ok());
    EXPECT_EQ(texts(self), (std::vector<std::string>{"x", "y", "x", "y"}));

    StringList six;
    fill(six, {"1", "2", "3", "4", "5"});
    ASSERT_EQ(six.capacity, 6);
    // A reserve below the present capacity succeeds and does not shrink the storage.
    ASSERT_TRUE(six.reserve(2).ok());
    EXPECT_EQ(six.capacity, 6);
    // Reserve takes the exact number asked for, not the growth step, which would be 9.
    ASSERT_TRUE(six.reserve(10).ok());
    EXPECT_EQ(six.capacity, 10);
    EXPECT_EQ(texts(six), (std::vector<std::string>{"1", "2", "3", "4", "5"}));

    six.clear();
    EXPECT_EQ(six.count, 0);
    EXPECT_EQ(six.capacity, 0);
    EXPECT_EQ(six.items, nullptr);
    // After a clear the list grows like a new one, starting at 4 slots.
    ASSERT_TRUE(six.pushBack(TextString("again")).ok());
    EXPECT_EQ(six.capacity, 4);
    EXPECT_EQ(texts(six), std::vector<std::string>{"again"});
}

TEST(StringList, RefusesAValueWhoseCopyFoundNoMemory) {
    StringList list;
    fill(list, {"kept"});
    TextString hollow("gone");
    // The move takes the text away from hollow and leaves it as a copy without memory would be.
    // pushBack has to report that instead of storing an empty entry.
    TextString taker(std::move(hollow));
    EXPECT_EQ(list.pushBack(std::move(hollow)).reason.kind,  // NOLINT(bugprone-use-after-move)
              FailureKind::outOfMemory);
    EXPECT_EQ(texts(list), std::vector<std::string>{"kept"});
}

// An element that cannot take its text is reported, and the list stays as it was.
TEST(StringList, OperationsThatFindNoMemorySaySoAndChangeNothing) {
    const std::string forty(40, 'x');  // a slot of 16 bytes doubles to 64 for it
    StringList list;
    fill(list, {"a", "b"});
    StringList other;
    // Filled while memory is still available, so that append gets a sound source and fails on its
    // own allocation.
    fill(other, {forty.c_str()});
    {
        const array_allocation_probe::FailArraysOfSize noMemory(64);
        EXPECT_EQ(list.pushBack(TextString(forty.c_str())).reason.kind, FailureKind::outOfMemory);
        EXPECT_EQ(list.insert(TextString(forty.c_str()), 0).reason.kind, FailureKind::outOfMemory);
        EXPECT_EQ(list.append(other).reason.kind, FailureKind::outOfMemory);
    }
    EXPECT_EQ(texts(list), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
