// The memory admission of a batch: works let in in their order while the
// budget has room, the large ones alone. Checked without threads, through
// the calls that say whether a work would wait.
#include "app/memory_gate.h"
#include "app/memory_gate_probe.h"

#include <gtest/gtest.h>

namespace {

// A gate of `works` works, budget 100 for two workers: up to 50 goes side by side.
struct Batch {
    explicit Batch(int works) : gate(100, 2) {
        for (int i = 0; i < works; ++i) gate.add();
    }
    MemoryGate gate;
    MemoryGateProbe probe{gate};
};

TEST(MemoryGate, WorksComeInTheirOrder) {
    Batch batch(3);
    MemoryGate::Pass pass;
    EXPECT_FALSE(batch.probe.tryAdmit(1, 10, pass));  // work 0 has not come yet
    EXPECT_FALSE(batch.probe.trySkip(1));
    ASSERT_TRUE(batch.probe.tryAdmit(0, 10, pass));
    EXPECT_FALSE(pass.alone);
    EXPECT_EQ(pass.bytes, 10);
    ASSERT_TRUE(batch.probe.trySkip(1));  // a work that needed no memory gives up its turn
    EXPECT_TRUE(batch.probe.tryAdmit(2, 10, pass));
}

TEST(MemoryGate, SideBySideWhileTheBudgetHasRoom) {
    Batch batch(4);
    MemoryGate::Pass first, second, third;
    ASSERT_TRUE(batch.probe.tryAdmit(0, 40, first));
    ASSERT_TRUE(batch.probe.tryAdmit(1, 40, second));
    EXPECT_FALSE(batch.probe.tryAdmit(2, 40, third));  // 120 would not fit
    batch.gate.leave(first);
    ASSERT_TRUE(batch.probe.tryAdmit(2, 40, third));
    EXPECT_FALSE(third.alone);
    batch.gate.leave(second);
    batch.gate.leave(third);
}

TEST(MemoryGate, ALargeWorkWaitsForTheOthersAndRunsAlone) {
    Batch batch(4);
    MemoryGate::Pass small, large, after;
    ASSERT_TRUE(batch.probe.tryAdmit(0, 10, small));
    EXPECT_FALSE(batch.probe.tryAdmit(1, 60, large));  // more than one worker's share: alone
    batch.gate.leave(small);
    ASSERT_TRUE(batch.probe.tryAdmit(1, 60, large));
    EXPECT_TRUE(large.alone);
    EXPECT_FALSE(batch.probe.tryAdmit(2, 1, after));  // nothing beside it
    batch.gate.leave(large);
    ASSERT_TRUE(batch.probe.tryAdmit(2, 1, after));
    EXPECT_FALSE(after.alone);
    batch.gate.leave(after);
    // A size that cannot be told counts as larger than any budget.
    MemoryGate::Pass unknown;
    ASSERT_TRUE(batch.probe.tryAdmit(3, INT64_MAX / 4, unknown));
    EXPECT_TRUE(unknown.alone);
}

TEST(MemoryGate, TheLastWorkWithNothingBesideItRunsAlone) {
    Batch batch(2);
    MemoryGate::Pass first, last;
    ASSERT_TRUE(batch.probe.tryAdmit(0, 10, first));
    batch.gate.close();
    // Its mode is fixed when its turn comes: work 0 is still there.
    EXPECT_TRUE(batch.probe.tryAdmit(1, 10, last));
    EXPECT_FALSE(last.alone);

    Batch alone(2);
    ASSERT_TRUE(alone.probe.tryAdmit(0, 10, first));
    alone.gate.leave(first);
    alone.gate.close();
    ASSERT_TRUE(alone.probe.tryAdmit(1, 10, last));
    EXPECT_TRUE(last.alone);
}

TEST(MemoryGate, AWorkDecidedAloneKeepsWaitingForRoomAlone) {
    Batch batch(3);
    MemoryGate::Pass small, large;
    ASSERT_TRUE(batch.probe.tryAdmit(0, 10, small));
    EXPECT_FALSE(batch.probe.tryAdmit(1, 60, large));
    // Asked again with a smaller size, it is still the large work of its turn.
    EXPECT_FALSE(batch.probe.tryAdmit(1, 10, large));
    batch.gate.leave(small);
    ASSERT_TRUE(batch.probe.tryAdmit(1, 10, large));
    EXPECT_TRUE(large.alone);
}

}  // namespace
