// Which work of a batch waits for which, from what each does to the files.
#include "app/work_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Paths listed in creates are held apart from writes: two works that both create "d" need not wait
// for each other, while two that both write "a" must.
FileAccess access(std::vector<std::string> reads, std::vector<std::string> writes,
                  std::vector<std::string> creates = {}) {
    FileAccess result;
    result.reads = std::move(reads);
    result.writes = std::move(writes);
    result.creates = std::move(creates);
    return result;
}

// All three lists stay empty, so the flag alone has to order this work against the others.
FileAccess barrier() {
    FileAccess result;
    result.barrier = true;
    return result;
}

using Works = std::vector<int64_t>;

// Expected numbers are zero-based positions in the order of add. A list may leave out works
// already waited for through a later one: with readers 0 and 1 and then writer 2, the next writer
// gets {2}, as 2 itself follows both. Readers 1 and 2 after writer 0 give {0, 1, 2}.
TEST(WorkOrder, EachWorkFollowsTheEarlierWorksItSharesFilesWith) {
    struct Case {
        const char* what;
        std::vector<FileAccess> earlier;
        FileAccess next;
        Works follows;
    };
    // clang-format off
    const Case cases[] = {
        {"reads what another writes", {access({}, {"a"})}, access({"a"}, {}), {0}},
        {"writes what another reads", {access({"a"}, {})}, access({}, {"a"}), {0}},
        {"writes what another writes", {access({}, {"a"})}, access({}, {"a"}), {0}},
        {"two readers", {access({"a"}, {})}, access({"a"}, {}), {}},
        {"other files", {access({"a"}, {"b"})}, access({"c"}, {"d"}), {}},
        {"a writer ends what the readers before it started",
         {access({"a"}, {}), access({"a"}, {}), access({}, {"a"})}, access({}, {"a"}), {2}},
        {"readers since the last writer", {access({}, {"a"}), access({"a"}, {}), access({"a"}, {})},
         access({}, {"a"}), {0, 1, 2}},
        {"makers of one folder", {access({"d"}, {"d/x"}, {"d"})}, access({"d"}, {"d/y"}, {"d"}), {}},
        {"reads a folder another makes", {access({"d"}, {"d/x"}, {"d"})}, access({"d"}, {}), {0}},
        {"writes a name another makes as a folder", {access({}, {}, {"d"})}, access({}, {"d"}), {0}},
        {"makes a folder another reads", {access({"d"}, {})}, access({}, {}, {"d"}), {0}},
        {"a barrier follows everything", {access({"a"}, {}), access({}, {"b"})}, barrier(), {0, 1}},
        {"everything follows a barrier", {access({}, {"a"}), barrier()}, access({"z"}, {}), {1}},
        {"a barrier follows the barrier and what came after it",
         {access({}, {"a"}), barrier(), access({"b"}, {})}, barrier(), {1, 2}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkOrder order;
        for (const FileAccess& earlier : c.earlier) (void)order.add(earlier);
        // Asked before add, since adding makes the work part of the history. The same answer from
        // both also shows that asking records nothing: in the writer-after-writer case a recorded
        // query would turn {0} into {1}.
        EXPECT_EQ(order.mustFollow(c.next), c.follows);
        EXPECT_EQ(order.add(c.next), c.follows);
    }
}

TEST(WorkOrder, AStepOfItsOwnIsNotAWorkAndDoneWorksNoLongerHold) {
    WorkOrder order;
    EXPECT_EQ(order.add(access({}, {"archive"})), Works{});
    // Opening the archive must wait for its writer, and is no work that later ones wait for.
    EXPECT_EQ(order.mustFollow(access({"archive"}, {})), Works{0});
    // Had the query above been kept as a reader, this would be {0, 1}. This writer becomes work 1,
    // which the checks below mark done.
    EXPECT_EQ(order.add(access({}, {"archive"})), Works{0});

    EXPECT_FALSE(order.allDone({0, 1}));
    order.markDone(0);
    EXPECT_TRUE(order.isDone(0));
    EXPECT_FALSE(order.allDone({0, 1}));
    order.markDone(1);
    EXPECT_TRUE(order.allDone({0, 1}));
    // An empty list counts as done, so a work that follows nothing has nothing to wait for.
    EXPECT_TRUE(order.allDone({}));
}

}  // namespace
