// Every fuzz target's entry point, built without libFuzzer, run over the
// committed seed corpus and over the inputs of past findings, so that the
// ordinary and the sanitizer builds catch a finding coming back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

using namespace testing_support;

namespace {

class FuzzReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzReplay, SeedsAndRegressionsPass) {
    const std::string target = GetParam();
    std::vector<std::string> inputs = {sourcePath("fuzz/corpus/" + target)};
    const std::string regressions = sourcePath("fuzz/regressions/" + target);
    if (fileExists(regressions)) inputs.push_back(regressions);
    TempDir dir;
    const CommandResult result =
        runProgram(std::string(DUNERISE_FUZZ_BINARY_DIR) + "/" + target + "_replay", inputs, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err.substr(result.err.size() > 4000 ? result.err.size() - 4000 : 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::Values("tga_reader_fuzz", "pipeline_fuzz", "jpeg_reader_fuzz", "archive_fuzz",
                                           "png_reader_fuzz", "dds_reader_fuzz"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
