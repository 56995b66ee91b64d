// The multigrid cycle: the arithmetic of each level operation, pinned to the
// bit, and the fixed schedule of visits.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "depth/multigrid.h"
#include "depth/plain_schedule.h"
#include "depth/pyramid.h"
#include "depth/solver_schedule.h"
#include "support/thread_pool.h"
#include "tests/array_allocation_probe.h"
#include "tests/test_support.h"

namespace {

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ here though they
// are equal as floats, and a NaN matches a NaN with the same bits though == would say no. The
// memcpy reads the representation without breaking the aliasing rules.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The bits of a value, any NaN as one: which of two NaNs an operation gives
// depends on the order the compiler puts its operands in, which may differ
// between a loop in vector registers and one node by node.
uint32_t bitsOrNaN(float value) { return std::isnan(value) ? 0x7fc00000u : bitsOf(value); }

// Records the schedule of a solver while alive.
std::vector<std::string>* recordedSteps = nullptr;

// Writes through recordedSteps without a null check, so it may run only while a ScheduleRecorder
// is alive. SmoothVisitsPerLevel parses this text: it reads the level from position 7 on, just
// after "smooth ", so a change of wording has to be made there and in the expected lists too.
void recordStep(MultigridStep step, int32_t fromLevel, int32_t toLevel) {
    std::string text = step == MultigridStep::smooth ? "smooth " + std::to_string(fromLevel)
                       : step == MultigridStep::restrict
                           ? "restrict " + std::to_string(fromLevel) + ">" + std::to_string(toLevel)
                           : "prolongate " + std::to_string(fromLevel) + ">" + std::to_string(toLevel);
    recordedSteps->push_back(text);
}

class ScheduleRecorder {
public:
    explicit ScheduleRecorder(PoissonSolver& solver) : solver_(solver) {
        recordedSteps = &steps;
        solver_.options.trace = recordStep;
    }
    ~ScheduleRecorder() {
        solver_.options.trace = nullptr;
        recordedSteps = nullptr;
    }
    std::vector<std::string> steps;

private:
    PoissonSolver& solver_;
};

// Pyramids for side n whose level-0 right-hand side is a fixed, nonzero field.
void buildWithRightHandSide(PoissonSolver& solver, int32_t n) {
    // A failed ASSERT returns from this helper but not from the test that called it; the caller
    // carries on with the failure recorded.
    ASSERT_TRUE(buildPyramids(solver, n));
    Grid& f = solver.rhsPyramid[0];
    // Both loops include n, because a level of side n has n + 1 nodes each way. The values run
    // from -2 to 2.
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j) f[i][j] = static_cast<float>((i * 7 + j * 3) % 5) - 2.0f;
}

bool levelIsZero(const Grid& grid) {
    for (float value : grid.values())
        if (value != 0.0f) return false;
    return true;
}

std::vector<float> valuesOf(const Grid& grid) { return std::vector<float>(grid.values().begin(), grid.values().end()); }

}  // namespace

TEST(RelaxSweep, SingleSweepOnTheThreeByThreeLevel) {
    PoissonSolver solver;
    ASSERT_TRUE(buildPyramids(solver, 2));
    // With h = 1/2 the centre becomes 1.8 * (0 + 1 * 1/4) / 4 = 0.1125.
    solver.rhsPyramid[0][1][1] = 1.0f;
    relaxSweep(solver, 0);
    const Grid& u = solver.solutionPyramid[0];
    // 0.1125, 0.0675 and 0.1215 in exact arithmetic; omega is the float 1.8
    // widened, which puts the last two one and two units in the last place below.
    EXPECT_EQ(bitsOf(u[1][1]), 0x3de66666u);
    // A border node averages over the neighbours it has. This one has three, of which only the
    // centre is nonzero when it is reached: 1.8 * 0.1125 / 3 = 0.0675.
    EXPECT_EQ(bitsOf(u[1][2]), 0x3d8a3d70u);
    EXPECT_EQ(bitsOf(u[2][1]), 0x3d8a3d70u);
    // The corner has two neighbours, both already updated in this same sweep: 1.8 * (0.0675 +
    // 0.0675) / 2 = 0.1215.
    EXPECT_EQ(bitsOf(u[2][2]), 0x3df8d4fcu);
    // In row order the first four nodes come before the centre and see only zeros. Node (2, 0)
    // comes later, but its neighbours (1, 0) and (2, 1) are still zero at that point.
    for (auto [i, j] : {std::pair{0, 0}, {0, 1}, {0, 2}, {1, 0}, {2, 0}}) EXPECT_EQ(u[i][j], 0.0f) << i << j;
    EXPECT_EQ(solver.rhsPyramid[0][1][1], 1.0f);
}

TEST(ComputeResidual, IsRightHandSideMinusOperatorAndIgnoresAConstant) {
    PoissonSolver solver;
    ASSERT_TRUE(buildPyramids(solver, 2));
    Grid& u = solver.solutionPyramid[0];
    u[1][1] = 1.0f;
    solver.rhsPyramid[0][0][0] = 0.5f;
    const Grid residual = computeResidual(solver, 0);
    ASSERT_EQ(residual.side(), 3);
    // h = 1/2: the centre sees (4 * 1 - 0) * 4, its edge neighbours (0 - 1) * 4.
    EXPECT_EQ(residual[1][1], -16.0f);
    EXPECT_EQ(residual[0][1], 4.0f);
    EXPECT_EQ(residual[1][2], 4.0f);
    EXPECT_EQ(residual[0][0], 0.5f);
    EXPECT_EQ(residual[2][2], 0.0f);
    EXPECT_EQ(u[1][1], 1.0f);

    for (float& value : u.values()) value += 3.25f;
    EXPECT_EQ(valuesOf(computeResidual(solver, 0)), valuesOf(residual));
}

TEST(RestrictResidual, FullWeightingWithoutRenormalisationAtTheBorder) {
    PoissonSolver solver;
    ASSERT_TRUE(buildPyramids(solver, 4));
    solver.rhsPyramid[1][2][2] = 99.0f;  // overwritten
    Grid residual;
    ASSERT_TRUE(makeZeroGrid(5, residual));
    residual[2][2] = 16.0f;  // coincides with coarse node (1, 1)
    residual[1][1] = 16.0f;  // diagonal to four coarse nodes
    residual[0][1] = 32.0f;  // on the border, between coarse nodes (0, 0) and (0, 1)
    restrictResidual(solver, residual, 0);
    const Grid& f = solver.rhsPyramid[1];
    const std::vector<float> expected = {5, 5, 0, 1, 5, 0, 0, 0, 0};
    EXPECT_EQ(valuesOf(f), expected);

    // A uniform residual: the border nodes lose the weight of the missing fine nodes.
    for (float& value : residual.values()) value = 16.0f;
    restrictResidual(solver, residual, 0);
    const std::vector<float> uniform = {9, 12, 9, 12, 16, 12, 9, 12, 9};
    EXPECT_EQ(valuesOf(f), uniform);
}

// The cycle restricts without a whole residual grid, each piece of coarse
// rows making the residual rows it reads: the same coarse F, bit for bit, as
// the residual grid restricted, whatever the side and the thread count. The
// values include zeros of both signs, an infinity and a NaN.
TEST(RestrictResidualOf, EqualsTheWholeResidualRestricted) {
    const testing_support::ProcessStateGuard guard;
    std::mt19937 random(21);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(), std::nanf("")};
    for (int32_t n : {4, 8, 64, 128, 256, 1024}) {
        PoissonSolver solver;
        ASSERT_TRUE(buildPyramids(solver, n));
        for (GridPyramid* pyramid : {&solver.solutionPyramid, &solver.rhsPyramid})
            for (float& v : (*pyramid)[0].values()) v = random() % 97 == 0 ? specials[random() % 4] : value(random);
        // The reference on the calling thread alone.
        ThreadPool::shared().setThreadCount(1);
        const Grid residual = computeResidual(solver, 0);
        restrictResidual(solver, residual, 0);
        const Grid expected = solver.rhsPyramid[1];
        for (int32_t threads : {1, 2, 3, 7, 15}) {
            SCOPED_TRACE(testing::Message() << "side " << n << ", threads " << threads);
            ThreadPool::shared().setThreadCount(threads);
            for (float& v : solver.rhsPyramid[1].values()) v = 99.0f;
            ASSERT_TRUE(restrictResidualOf(solver, 0));
            const Grid& f = solver.rhsPyramid[1];
            ASSERT_EQ(f.side(), n / 2 + 1);
            for (int32_t i = 0; i < f.side(); ++i)
                for (int32_t j = 0; j < f.side(); ++j)
                    ASSERT_EQ(bitsOrNaN(f[i][j]), bitsOrNaN(expected[i][j])) << i << ", " << j;
        }
    }
    PoissonSolver none;
    EXPECT_FALSE(restrictResidualOf(none, 0));
}

TEST(ProlongateAdd, AddsBilinearInterpolationAndKeepsTheCoarseLevel) {
    PoissonSolver solver;
    ASSERT_TRUE(buildPyramids(solver, 4));
    Grid& coarse = solver.solutionPyramid[1];
    coarse[1][1] = 8.0f;
    coarse[0][0] = 4.0f;
    Grid& fine = solver.solutionPyramid[0];
    fine[3][3] = 1.0f;
    prolongateAdd(solver, 1);
    EXPECT_EQ(fine[2][2], 8.0f);
    EXPECT_EQ(fine[0][0], 4.0f);
    // An edge midpoint averages its two coarse neighbours: (4 + 0) / 2.
    EXPECT_EQ(fine[0][1], 2.0f);
    EXPECT_EQ(fine[1][0], 2.0f);
    EXPECT_EQ(fine[1][1], 3.0f);  // (4 + 0 + 0 + 8) / 4
    EXPECT_EQ(fine[2][3], 4.0f);
    EXPECT_EQ(fine[3][2], 4.0f);
    EXPECT_EQ(fine[3][3], 3.0f);  // 8 / 4 plus the 1 already there
    EXPECT_EQ(fine[4][4], 0.0f);
    EXPECT_EQ(coarse[1][1], 8.0f);
    EXPECT_EQ(coarse[0][0], 4.0f);
}

TEST(ProlongateAdd, EqualsThePlainStepOnEverySideAndThreadCount) {
    const testing_support::ProcessStateGuard guard;
    std::mt19937 random(22);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::infinity(), std::nanf("")};
    for (int32_t n : {4, 8, 64, 128, 256, 1024}) {
        PoissonSolver solver;
        ASSERT_TRUE(buildPyramids(solver, n));
        for (int32_t level : {0, 1})
            for (float& v : solver.solutionPyramid[level].values())
                v = random() % 97 == 0 ? specials[random() % 4] : value(random);
        const Grid start = solver.solutionPyramid[0];
        prolongateAddStepByStep(solver, 1);
        const Grid expected = solver.solutionPyramid[0];
        for (int32_t threads : {1, 2, 3, 15}) {
            SCOPED_TRACE(testing::Message() << "side " << n << ", threads " << threads);
            ThreadPool::shared().setThreadCount(threads);
            solver.solutionPyramid[0] = start;
            prolongateAdd(solver, 1);
            const Grid& u = solver.solutionPyramid[0];
            for (int32_t i = 0; i < u.side(); ++i)
                for (int32_t j = 0; j < u.side(); ++j)
                    ASSERT_EQ(bitsOrNaN(u[i][j]), bitsOrNaN(expected[i][j])) << i << ", " << j;
        }
    }
}

TEST(SolvePoisson, OrderOfStepsForSidesFourAndEight) {
    PoissonSolver solver;
    struct Case {
        int32_t n;
        std::vector<std::string> steps;
    };
    // clang-format off
    const Case cases[] = {
        {4,
         {"smooth 0", "restrict 0>1", "smooth 1", "prolongate 1>0", "smooth 0", "smooth 0", "restrict 0>1",
          "prolongate 1>0", "smooth 0"}},
        {8,
         {"smooth 0", "restrict 0>1", "smooth 1", "restrict 1>2", "smooth 2", "prolongate 2>1", "smooth 1",
          "smooth 1", "restrict 1>2", "prolongate 2>1", "smooth 1", "smooth 1", "prolongate 1>0", "smooth 0",
          "smooth 0", "restrict 0>1", "smooth 1", "restrict 1>2", "prolongate 2>1", "smooth 1",
          "prolongate 1>0", "smooth 0"}},
    };
    // clang-format on
    const testing_support::ProcessStateGuard guard;
    for (SolverSchedule schedule : {SolverSchedule::plain, SolverSchedule::parallel}) {
        solver.options.schedule = schedule;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "side " << c.n << (schedule == SolverSchedule::plain ? ", plain" : ""));
            buildWithRightHandSide(solver, c.n);
            ScheduleRecorder recorder(solver);
            EXPECT_TRUE(solvePoisson(solver, 1));
            EXPECT_EQ(recorder.steps, c.steps);
        }
    }
}

TEST(SolvePoisson, SmoothVisitsPerLevel) {
    PoissonSolver solver;
    for (int32_t levels = 2; levels <= 8; ++levels) {
        const int32_t n = int32_t{1} << levels;
        SCOPED_TRACE(n);
        ASSERT_TRUE(buildPyramids(solver, n));
        ScheduleRecorder recorder(solver);
        EXPECT_TRUE(solvePoisson(solver, 0));
        std::vector<int> visits(static_cast<size_t>(levels), 0);
        int prolongationsFromCoarsest = 0;
        for (const std::string& step : recorder.steps) {
            if (step.rfind("smooth ", 0) == 0) ++visits[std::stoul(step.substr(7))];
            if (step == "prolongate " + std::to_string(levels - 1) + ">" + std::to_string(levels - 2))
                ++prolongationsFromCoarsest;
        }
        std::vector<int> expected(static_cast<size_t>(levels));
        expected[0] = 4;
        for (int32_t l = 1; l < levels - 1; ++l) expected[l] = 2 * l + 5;
        expected[levels - 1] = 1;
        EXPECT_EQ(visits, expected);
        EXPECT_EQ(prolongationsFromCoarsest, levels);
    }
}

TEST(SolvePoisson, NothingMovesForSideTwoNoSweepsOrAZeroRightHandSide) {
    PoissonSolver solver;
    struct Case {
        const char* what;
        int32_t n;
        int32_t sweeps;
        bool zeroRhs;
    };
    for (const Case& c : {Case{"side 2", 2, 50, false}, Case{"no sweeps", 8, 0, false},
                          Case{"negative sweeps", 8, -3, false}, Case{"zero rhs", 8, 5, true}}) {
        SCOPED_TRACE(c.what);
        if (c.zeroRhs) {
            ASSERT_TRUE(buildPyramids(solver, c.n));
        } else {
            buildWithRightHandSide(solver, c.n);
        }
        ScheduleRecorder recorder(solver);
        EXPECT_TRUE(solvePoisson(solver, c.sweeps));
        if (c.n == 2) {
            EXPECT_TRUE(recorder.steps.empty());
        }
        for (const Grid& grid : solver.solutionPyramid) EXPECT_TRUE(levelIsZero(grid));
        shiftMinimumToZero(solver);
        std::vector<float> output(static_cast<size_t>(c.n * c.n), -1.0f);
        extractSolution(solver, c.n, c.n, output.data());
        EXPECT_EQ(output, std::vector<float>(output.size(), 0.0f));
    }
}

TEST(SolvePoisson, ReducesTheResidualOnLevelZero) {
    PoissonSolver solver;
    const int32_t n = 32;
    buildWithRightHandSide(solver, n);
    // Make the right-hand side add up to zero, as the divergence of slopes does.
    double sum = 0.0;
    for (float value : solver.rhsPyramid[0].values()) sum += value;
    solver.rhsPyramid[0][0][0] = static_cast<float>(solver.rhsPyramid[0][0][0] - sum);
    auto residualSize = [&] {
        double total = 0.0;
        const Grid residual = computeResidual(solver, 0);
        for (float value : residual.values()) total += value * static_cast<double>(value);
        return total;
    };
    const double before = residualSize();
    ASSERT_TRUE(solvePoisson(solver, 50));
    EXPECT_LT(residualSize(), before * 0.01);
}

TEST(ShiftMinimumToZero, CountsTheExtraRowAndColumnAndExtractLeavesThemOut) {
    PoissonSolver solver;
    const int32_t n = 4;
    ASSERT_TRUE(buildPyramids(solver, n));
    Grid& u = solver.solutionPyramid[0];
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j) u[i][j] = static_cast<float>(i * 10 + j);
    u[n][2] = -5.0f;  // the smallest value, beyond the last pixel row
    shiftMinimumToZero(solver);
    EXPECT_EQ(u[n][2], 0.0f);
    EXPECT_EQ(u[0][0], 5.0f);
    EXPECT_EQ(u[n][n], 49.0f);
    std::vector<float> output(n * n);
    extractSolution(solver, n, n, output.data());
    // The shift is +5 and the output is packed n to a row: pixel (1, 2) lands at index 6 with the
    // value 12 + 5 = 17.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) EXPECT_EQ(output[i * n + j], static_cast<float>(i * 10 + j + 5));
}

// The residual's rows, a few per thread, are the schedule's only allocation:
// without memory for them the solve gives up, and a quarter of a level's
// memory is more than it needs.
TEST(SolvePoisson, FailsCleanlyOnlyWhenTheResidualRowsCannotBeAllocated) {
    PoissonSolver solver;
    buildWithRightHandSide(solver, 1024);
    {
        // The size must match the solver's request exactly: three rows of 1025 floats, 12300
        // bytes. The inner scope ends the probe before the pyramids are built again below.
        const array_allocation_probe::FailArraysOfSize noResidualRows(3 * 1025 * sizeof(float));
        EXPECT_FALSE(solvePoisson(solver, 0));
    }
    if (!testing_support::addressSpaceCanBeCapped)
        GTEST_SKIP() << "address-space limits do not work under the sanitizers";
    buildWithRightHandSide(solver, 1024);
    // The cap also lowers the hard limit, which an unprivileged process cannot raise again, so it
    // is applied in a child. The child leaves through _exit to skip the test runner's own
    // shutdown, with 0 for solved, 1 for a solve that gave up and 3 for a cap that could not be
    // set.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ThreadPool::shared();  // its threads take address space: start them before the cap
        const long inUse = testing_support::addressSpaceInUse();
        // The finest level takes 1025 * 1025 * 4 bytes, about 4 MiB, against 1 MiB of headroom. A
        // negative inUse makes this value meaningless, but the next check exits before it is
        // applied.
        const rlim_t cap = static_cast<rlim_t>(inUse + 1024 * 1024);  // a quarter of the level
        rlimit limit{cap, cap};
        if (inUse < 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        const bool solved = solvePoisson(solver, 2);
        _exit(solved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Separates a child killed by a signal, as an abort on a failed allocation would be, from one
    // that returned an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit normally";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
