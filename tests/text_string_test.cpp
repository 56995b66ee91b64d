/*
 * Checks how TextString sizes its buffer and what its operations do to text, length and capacity.
 * Construction grows the capacity by halves from 16, while assign, concat and makeRoom double the
 * capacity they start from, so the tests build strings both ways and compare exact byte counts.
 * Others cover a string assigned or joined into itself, moves, and refused allocations, which
 * arrive as a result whose reason the caller reads.
 */
#include "support/text_string.h"

#include <gtest/gtest.h>

#include "tests/array_allocation_probe.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

namespace {

std::string repeated(int n) { return std::string(static_cast<size_t>(n), 'x'); }

TEST(TextString, DefaultIsEmptyWithSixteenBytes) {
    TextString s;
    EXPECT_EQ(s.capacity, 16);
    EXPECT_EQ(s.length, 0);
    EXPECT_STREQ(s.text(), "");
}

TEST(TextString, ConstructionFromTextGrowsByHalfSteps) {
    // The capacity must hold the text and its NUL, and grows by half of itself, rounded down: 16,
    // 24, 36, 54, 81, 121, 181, 271, 406, 609, 913. So 53 characters just fit into 54 bytes, 54
    // need 81, and 900 end at 913.
    const struct {
        int length;
        int capacity;
    } cases[] = {{0, 16}, {15, 16}, {16, 24}, {23, 24}, {24, 36}, {40, 54}, {53, 54}, {54, 81}, {900, 913}};
    for (const auto& c : cases) {
        const std::string text = repeated(c.length);
        TextString s(text.c_str());
        EXPECT_EQ(s.capacity, c.capacity) << c.length;
        EXPECT_EQ(s.length, c.length);
        EXPECT_EQ(std::string(s.text()), text);
    }
}

TEST(TextString, AssignGrowsByDoublingAndNeverShrinks) {
    TextString s;
    // 41 bytes with the NUL: 16 doubles to 32, then to 64.
    EXPECT_TRUE(s.assign(repeated(40).c_str()).ok());
    EXPECT_EQ(s.capacity, 64);
    EXPECT_EQ(s.length, 40);
    EXPECT_TRUE(s.assign("abc").ok());
    EXPECT_EQ(s.capacity, 64);
    EXPECT_STREQ(s.text(), "abc");

    // From a TextString alike; one built with half steps keeps doubling from its own capacity.
    TextString half(repeated(16).c_str());  // capacity 24
    // 31 bytes do not fit into 24, so one doubling gives 48; half steps would have stopped at 36.
    EXPECT_TRUE(half.assign(TextString(repeated(30).c_str())).ok());
    EXPECT_EQ(half.capacity, 48);
    EXPECT_EQ(std::string(half.text()), repeated(30));

    // A text inside the own buffer is taken correctly.
    TextString own("abcdef");
    // The source lies in the buffer being overwritten, so the copy has to cope with overlapping
    // ranges.
    EXPECT_TRUE(own.assign(own.text() + 2).ok());
    EXPECT_STREQ(own.text(), "cdef");
    EXPECT_TRUE(own.assign(own).ok());
    EXPECT_STREQ(own.text(), "cdef");
}

// Copies go through assign, which can say that it found no memory; a copy
// constructor could not.
static_assert(!std::is_copy_constructible_v<TextString> && !std::is_copy_assignable_v<TextString>);

TEST(TextString, AssignedCopiesAreDeep) {
    TextString grown;
    EXPECT_TRUE(grown.assign(repeated(40).c_str()).ok());
    EXPECT_TRUE(grown.assign("ab").ok());
    TextString copy;
    ASSERT_TRUE(copy.assign(grown).ok());
    // The copy is sized from its own 16 bytes for the two characters, not from the 64 that grown
    // still holds.
    EXPECT_EQ(copy.capacity, 16);
    EXPECT_EQ(copy.length, 2);
    copy.setChar(0, 'Z');
    EXPECT_STREQ(grown.text(), "ab");
    EXPECT_STREQ(copy.text(), "Zb");
}

TEST(TextString, ConcatSizesItsResult) {
    // Doubling starts from the left string's capacity, not from 16: 20 characters are built into
    // 24 bytes and the joined 50 need 51, so 24 goes to 48 and then 96. 15 and 1 need 17 bytes
    // with the NUL and so take 32.
    const struct {
        int left;
        int right;
        int capacity;
    } cases[] = {{10, 3, 16}, {10, 10, 32}, {20, 30, 96}, {0, 0, 16}, {15, 1, 32}};
    for (const auto& c : cases) {
        TextString left(repeated(c.left).c_str());
        const std::string right(static_cast<size_t>(c.right), 'y');
        TextString joined;
        ASSERT_TRUE(left.concat(right.c_str(), joined).ok());
        EXPECT_EQ(joined.capacity, c.capacity) << c.left << "+" << c.right;
        EXPECT_EQ(std::string(joined.text()), repeated(c.left) + right);
        EXPECT_EQ(joined.length, c.left + c.right);
        EXPECT_EQ(left.length, c.left);  // unchanged
        TextString fromString;
        ASSERT_TRUE(left.concat(TextString(right.c_str()), fromString).ok());
        EXPECT_EQ(std::string(fromString.text()), repeated(c.left) + right);
        // The result may be the string itself.
        ASSERT_TRUE(left.concat(right.c_str(), left).ok());
        EXPECT_EQ(std::string(left.text()), repeated(c.left) + right);
    }
}

TEST(TextString, FindAndSetChar) {
    TextString s("a_x_x");
    EXPECT_EQ(s.find("_x"), 1);
    EXPECT_EQ(s.find("y"), -1);
    EXPECT_EQ(s.find(""), 0);
    EXPECT_EQ(s.find("a_x_x_"), -1);

    // A NUL inside the text cuts it there, so length drops to the position; another character
    // leaves length alone. A position of -1 changes nothing, nor does a NUL at 6, where the text
    // already ends.
    const struct {
        int position;
        char ch;
        const char* text;
        int length;
    } cases[] = {{3, '\0', "abc", 3},     {3, 'Z', "abcZef", 6}, {6, '\0', "abcdef", 6},
                 {-1, '\0', "abcdef", 6}, {0, '\0', "", 0},      {5, 'Q', "abcdeQ", 6}};
    for (const auto& c : cases) {
        TextString t("abcdef");
        t.setChar(c.position, c.ch);
        EXPECT_STREQ(t.text(), c.text) << c.position;
        EXPECT_EQ(t.length, c.length);
    }
}

TEST(TextString, SortingMovesWholeValues) {
    std::vector<TextString> values;
    for (const char* text : {"delta", "a much longer text than sixteen bytes", "charlie", "bravo"}) {
        values.emplace_back(text);
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const TextString& a, const TextString& b) { return std::string(a.text()) < b.text(); });
    EXPECT_STREQ(values[0].text(), "a much longer text than sixteen bytes");
    EXPECT_STREQ(values[3].text(), "delta");

    // A moved-from string reads as empty and takes text again.
    TextString source("moved");
    TextString target(std::move(source));
    EXPECT_STREQ(target.text(), "moved");
    EXPECT_STREQ(source.text(), "");  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(source.assign("again").ok());
    EXPECT_STREQ(source.text(), "again");
    EXPECT_EQ(source.capacity, 16);
}

// A text that cannot have its memory is reported, and the string keeps what it had.
TEST(TextString, OperationsThatFindNoMemorySaySoAndChangeNothing) {
    const std::string forty = repeated(40);         // doubling from 16 asks for 64 bytes
    const TextString twenty(repeated(20).c_str());  // joined with forty: 24, 48, then 96 bytes
    TextString s("kept");
    TextString joined("before");
    {
        // assign would double 16 bytes to 64 to hold 41, and makeRoom(40) arrives at the same
        // size, so both run into the refusal.
        const array_allocation_probe::FailArraysOfSize noMemory(64);
        EXPECT_EQ(s.assign(forty.c_str()).reason.kind, FailureKind::outOfMemory);
        EXPECT_EQ(s.makeRoom(40).reason.kind, FailureKind::outOfMemory);
    }
    {
        const array_allocation_probe::FailArraysOfSize noMemory(96);
        EXPECT_EQ(twenty.concat(forty.c_str(), joined).reason.kind, FailureKind::outOfMemory);
    }
    EXPECT_STREQ(s.text(), "kept");
    EXPECT_EQ(s.capacity, 16);
    EXPECT_STREQ(joined.text(), "before");
    // 2147483648 is one more than an int32_t holds, so the request is turned down for its size,
    // which is another kind of failure than a lack of memory.
    EXPECT_EQ(s.makeRoom(int64_t{1} << 31).reason.kind, FailureKind::tooLarge);
}

}  // namespace
