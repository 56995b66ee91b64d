// The thread count follows the processors the process may run on.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "support/processor_count.h"
#include "support/thread_pool.h"

namespace {

int processorsOfTheMask() {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) return 0;
    return CPU_COUNT(&mine);
}

// Runs check in a child restricted to the first `count` processors of this
// process's mask (which must have that many); the child's exit status is
// check's verdict.
void expectInRestrictedChild(int count, bool (*check)(int)) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    ASSERT_GE(CPU_COUNT(&mine), count);
    cpu_set_t restricted;
    CPU_ZERO(&restricted);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) {
            CPU_SET(cpu, &restricted);
            ++taken;
        }
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe work before the check; the pool is made in the child.
        if (sched_setaffinity(0, sizeof restricted, &restricted) != 0) _exit(2);
        _exit(check(count) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "restricted to " << count << " processors";
}

}  // namespace

TEST(ProcessorCount, CountsTheProcessorsOfTheAffinityMask) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    EXPECT_EQ(usableProcessorCount(), CPU_COUNT(&mine));
    for (int count : {1, 2, 3}) {
        if (count > processorsOfTheMask()) {
            GTEST_SKIP() << "masks of " << count << " and more processors not tried: this process may use "
                         << processorsOfTheMask();
        }
        expectInRestrictedChild(count, [](int expected) { return usableProcessorCount() == expected; });
    }
}

TEST(ProcessorCount, TheSharedPoolStartsOneThreadPerUsableProcessor) {
    for (int count : {1, 2}) {
        if (count > processorsOfTheMask()) {
            GTEST_SKIP() << "masks of " << count << " and more processors not tried: this process may use "
                         << processorsOfTheMask();
        }
        expectInRestrictedChild(count, [](int expected) { return ThreadPool::shared().threadCount() == expected; });
    }
}
