#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace testing_support;

TEST(CommandLine, NoArgumentsPrintsBannerAndUsage) {
    TempDir dir;
    CommandResult result = runDunerise({}, dir.path());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out.substr(0, 15), "Dunerise tool\n\n");
}
