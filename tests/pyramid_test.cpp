// The solver's pyramids: their shapes for each image side, the refusals, and
// the right-hand side that the slope field puts on level 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "depth/pyramid.h"
#include "depth/solver_schedule.h"
#include "support/thread_pool.h"
#include "tests/test_support.h"

namespace {

// Lists the sides in level order, the finest grid first. An empty pyramid gives an empty list.
std::vector<int32_t> sidesOf(const GridPyramid& pyramid) {
    std::vector<int32_t> sides;
    for (const Grid& grid : pyramid) sides.push_back(grid.side());
    return sides;
}

// An empty pyramid passes, which the case of side 1 relies on.
bool everyValueIsZero(const GridPyramid& pyramid) {
    for (const Grid& grid : pyramid) {
        const ConstGridRow values = grid.values();
        // Checked before the values, because a grid that holds too few or none of them would
        // otherwise pass the loop unseen.
        if (values.size() != static_cast<size_t>(grid.side()) * static_cast<size_t>(grid.side())) return false;
        for (float value : values)
            if (value != 0.0f) return false;
    }
    return true;
}

// Small reproducible slopes, different at every pixel.
std::vector<float> pseudoRandomSlopes(int32_t count, uint32_t seed) {
    std::vector<float> values(static_cast<size_t>(count));
    for (float& value : values) {
        // Unsigned arithmetic wraps, so the same seed gives the same slopes on each run.
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which fit a signed int. The remainder less 1000 lies in -1000
        // to 1000, so slopes run from -4 to 4 in steps of 0.004.
        value = static_cast<float>(static_cast<int32_t>(seed >> 8) % 2001 - 1000) / 250.0f;
    }
    return values;
}

// Comparing bits is stricter than comparing floats: it tells 0.0 from -0.0. Copying the bytes is
// the well-defined way to get at them.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Level 0 of F as the net flux was first written: over whole slope arrays
// extended by their last row and column, one node after the other.
std::vector<float> referenceDivergence(const std::vector<float>& gx, const std::vector<float>& gy, size_t n) {
    // Nodes number one more than pixels each way, so indices are clamped to the last pixel: with n
    // = 4, node 4 reads pixel 3.
    const auto at = [&](size_t i, size_t j) { return std::min(i, n - 1) * n + std::min(j, n - 1); };
    auto P = [&](size_t i, size_t j) { return static_cast<double>(gx[at(i, j)]); };
    auto Q = [&](size_t i, size_t j) { return static_cast<double>(gy[at(i, j)]); };
    std::vector<float> f((n + 1) * (n + 1));
    for (size_t i = 0; i <= n; ++i) {
        for (size_t j = 0; j <= n; ++j) {
            // Each side a node has adds half the sum of two slopes, and a border node simply lacks
            // the outer side. Inside, the node's own slope cancels and half the difference of its
            // neighbours remains. The order of the four terms matters, since the result is
            // compared bit for bit and another order could round differently.
            double sum = 0.0;
            if (i > 0) sum += -0.5 * (Q(i - 1, j) + Q(i, j));
            if (i < n) sum += 0.5 * (Q(i + 1, j) + Q(i, j));
            if (j > 0) sum += -0.5 * (P(i, j - 1) + P(i, j));
            if (j < n) sum += 0.5 * (P(i, j + 1) + P(i, j));
            // The sum is kept in double and rounded to float once, here.
            f[i * (n + 1) + j] = static_cast<float>(sum);
        }
    }
    return f;
}

}  // namespace

TEST(BuildPyramids, LevelSidesForEachImageSide) {
    PoissonSolver solver;
    struct Case {
        int32_t n;
        std::vector<int32_t> sides;
        int32_t coarsest;
    };
    const Case cases[] = {
        {1, {}, -1}, {2, {3}, 0}, {4, {5, 3}, 1}, {8, {9, 5, 3}, 2}, {256, {257, 129, 65, 33, 17, 9, 5, 3}, 7},
    };
    // The same solver goes through all the sides, so each build must also replace what the one
    // before left. A side n gives a first grid of n + 1 nodes, and each further level halves the
    // intervals until a grid of side 3: for 8 these are 9, 5 and 3. Side 1 has no level, hence the
    // coarsest level -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_TRUE(buildPyramids(solver, c.n));
        EXPECT_EQ(sidesOf(solver.solutionPyramid), c.sides);
        EXPECT_EQ(sidesOf(solver.rhsPyramid), c.sides);
        EXPECT_EQ(solver.coarsestLevel(), c.coarsest);
        EXPECT_TRUE(everyValueIsZero(solver.solutionPyramid));
        EXPECT_TRUE(everyValueIsZero(solver.rhsPyramid));
    }
}

TEST(BuildPyramids, RefusesSidesThatAreNotPowersOfTwoAndChangesNothing) {
    PoissonSolver solver;
    ASSERT_TRUE(buildPyramids(solver, 4));
    // A mark in the coarsest grid: a refused build that cleared or rebuilt the grids would wipe it
    // out even if the shapes came out the same.
    solver.solutionPyramid[1][1][1] = 2.5f;
    for (int32_t n : {6, 0, -4, 3}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(buildPyramids(solver, n));
        EXPECT_EQ(sidesOf(solver.solutionPyramid), (std::vector<int32_t>{5, 3}));
        EXPECT_EQ(sidesOf(solver.rhsPyramid), (std::vector<int32_t>{5, 3}));
        EXPECT_EQ(solver.coarsestLevel(), 1);
        EXPECT_EQ(solver.solutionPyramid[1][1][1], 2.5f);
    }
}

TEST(BuildRightHandSide, ConstantSlopeGivesFluxOnTheTwoFacingBorders) {
    PoissonSolver solver;
    const int32_t n = 8;
    // 0.375 is 3/8, which a float holds exactly, so the test can compare for equality.
    const float slope = 0.375f;
    for (bool alongRows : {true, false}) {
        SCOPED_TRACE(alongRows ? "gx" : "gy");
        std::vector<float> gx(n * n, alongRows ? slope : 0.0f);
        std::vector<float> gy(n * n, alongRows ? 0.0f : slope);
        ASSERT_TRUE(buildRightHandSide(solver, gx.data(), gy.data(), n, n));
        const Grid& f = solver.rhsPyramid[0];
        ASSERT_EQ(f.side(), n + 1);
        for (int32_t i = 0; i <= n; ++i) {
            for (int32_t j = 0; j <= n; ++j) {
                // The index along the slope's direction. At 0 the one side present gives 0.5 *
                // (slope + slope) = slope, at n it gives -slope, and between them the two cancel.
                const int32_t across = alongRows ? j : i;
                const float expected = across == 0 ? slope : across == n ? -slope : 0.0f;
                ASSERT_EQ(f[i][j], expected) << "node " << i << ", " << j;
            }
        }
        // Only level 0 receives the slopes; the coarser levels must start from zero. Each grid is
        // wrapped in a pyramid of its own so that the same check can be used.
        for (size_t level = 1; level < solver.rhsPyramid.size(); ++level)
            EXPECT_TRUE(everyValueIsZero(GridPyramid{solver.rhsPyramid[level]}));
        EXPECT_TRUE(everyValueIsZero(solver.solutionPyramid));
    }
}

TEST(BuildRightHandSide, FluxOfAnySlopesAddsUpToZero) {
    PoissonSolver solver;
    const int32_t n = 32;
    const std::vector<float> gx = pseudoRandomSlopes(n * n, 1);
    const std::vector<float> gy = pseudoRandomSlopes(n * n, 2);
    ASSERT_TRUE(buildRightHandSide(solver, gx.data(), gy.data(), n, n));
    // Each average of two neighbouring slopes is added at one node and taken away at the next, so
    // the total is zero except for rounding. Summing in double keeps the test's own rounding
    // small.
    double sum = 0.0, magnitude = 0.0;
    for (float value : solver.rhsPyramid[0].values()) {
        sum += value;
        magnitude += value < 0 ? -value : value;
    }
    // Without this, a right-hand side of nothing but zeros would also add up to zero.
    EXPECT_GT(magnitude, 100.0);
    EXPECT_NEAR(sum, 0.0, 1e-4);

    // An interior node holds the central differences; the far row and column
    // repeat the last pixel row and column.
    const Grid& f = solver.rhsPyramid[0];
    auto at = [&](const std::vector<float>& g, int32_t i, int32_t j) { return static_cast<double>(g[i * n + j]); };
    const int32_t i = 5, j = 9;
    const double central = 0.5 * (at(gy, i + 1, j) - at(gy, i - 1, j)) + 0.5 * (at(gx, i, j + 1) - at(gx, i, j - 1));
    EXPECT_NEAR(f[i][j], central, 1e-5);
    // At the last node both slopes of each pair are clamped to the last pixel, so the flux there
    // is minus the sum of that pixel's two slopes.
    const double corner =
        -0.5 * (at(gy, n - 1, n - 1) + at(gy, n - 1, n - 1)) - 0.5 * (at(gx, n - 1, n - 1) + at(gx, n - 1, n - 1));
    EXPECT_EQ(f[n][n], static_cast<float>(corner));
}

TEST(BuildRightHandSide, ZeroSlopesAndANewImageStartFromZeroEverywhere) {
    PoissonSolver solver;
    const int32_t n = 16;
    const std::vector<float> gx = pseudoRandomSlopes(n * n, 3);
    ASSERT_TRUE(buildRightHandSide(solver, gx.data(), gx.data(), n, n));
    // Each grid has at least side 3, so node (1, 1) exists on every level.
    for (Grid& grid : solver.solutionPyramid) grid[1][1] = 7.0f;  // what a solve would have left

    const std::vector<float> zero(n * n, 0.0f);
    ASSERT_TRUE(buildRightHandSide(solver, zero.data(), zero.data(), n, n));
    // Side 16 gives grids of 17, 9, 5 and 3.
    EXPECT_EQ(solver.solutionPyramid.size(), 4u);
    EXPECT_TRUE(everyValueIsZero(solver.solutionPyramid));
    EXPECT_TRUE(everyValueIsZero(solver.rhsPyramid));
}

TEST(BuildRightHandSide, RefusesImagesThatAreNotSquarePowersOfTwo) {
    PoissonSolver solver;
    // 64 values cover the largest case below, 6 x 6 with 36 pixels, so even a build that wrongly
    // went ahead would have slopes to read.
    const std::vector<float> slopes(64, 1.0f);
    ASSERT_TRUE(buildRightHandSide(solver, slopes.data(), slopes.data(), 4, 4));
    // A copy with its own values, so later changes in the solver cannot reach it.
    const GridPyramid before = solver.rhsPyramid;
    struct Case {
        int32_t width, height;
    };
    // A square that is no power of two, powers of two that are not square, both ways round, and an
    // empty image.
    for (const Case& c : {Case{6, 6}, Case{8, 4}, Case{4, 8}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_FALSE(buildRightHandSide(solver, slopes.data(), slopes.data(), c.width, c.height));
        ASSERT_EQ(sidesOf(solver.rhsPyramid), sidesOf(before));
        const ConstGridRow now = solver.rhsPyramid[0].values(), then = before[0].values();
        EXPECT_TRUE(std::equal(now.begin(), now.end(), then.begin(), then.end()));
        EXPECT_EQ(solver.coarsestLevel(), 1);
    }
}

TEST(BuildRightHandSide, SideOneHasNoLevel) {
    PoissonSolver solver;
    const float slope = 1.0f;
    // One pixel needs one slope each way, so the address of a single float serves as the array.
    // The call succeeds although no grid is built.
    EXPECT_TRUE(buildRightHandSide(solver, &slope, &slope, 1, 1));
    EXPECT_TRUE(solver.rhsPyramid.empty());
    EXPECT_TRUE(solver.solutionPyramid.empty());
    EXPECT_EQ(solver.coarsestLevel(), -1);
}

// Slopes made a few rows at a time give F bit for bit as whole arrays do, on
// any thread count, and every pixel row is asked for first
// exactly once, also where there is no grid.
TEST(BuildRightHandSide, SlopeRowsGiveTheSameFluxAsWholeArrays) {
    // The loop below changes the thread count of the shared pool, so this has to be made before it
    // and live to the end of the test.
    const testing_support::ProcessStateGuard guard;
    for (int32_t n : {1, 2, 4, 64, 256, 1024}) {
        const std::vector<float> gx = pseudoRandomSlopes(n * n, 5 + n);
        const std::vector<float> gy = pseudoRandomSlopes(n * n, 6 + n);
        const std::vector<float> expected = referenceDivergence(gx, gy, static_cast<size_t>(n));
        for (int32_t threads : {1, 2, 3, 15}) {
            SCOPED_TRACE(testing::Message() << "side " << n << ", threads " << threads);
            ThreadPool::shared().setThreadCount(threads);
            // The trailing parentheses start the counters at zero. They are atomic because pool
            // threads may ask for rows at the same time.
            std::unique_ptr<std::atomic<int>[]> firsts(new std::atomic<int>[static_cast<size_t>(n)]());
            std::unique_ptr<std::atomic<int>[]> asked(new std::atomic<int>[static_cast<size_t>(n)]());
            const auto slopeRow = [&](int32_t row, float* rowGx, float* rowGy, bool first) {
                // A row may be asked for more than once, but just one of those calls may have
                // first set, so the two are counted apart.
                ++asked[row];
                if (first) ++firsts[row];
                std::copy(gx.begin() + row * n, gx.begin() + (row + 1) * n, rowGx);
                std::copy(gy.begin() + row * n, gy.begin() + (row + 1) * n, rowGy);
            };
            PoissonSolver solver;
            ASSERT_TRUE(buildRightHandSide(solver, slopeRow, n, n));
            for (int32_t row = 0; row < n; ++row) {
                EXPECT_EQ(firsts[row], 1) << "row " << row;
                EXPECT_GE(asked[row], 1) << "row " << row;
            }
            // There is no grid to compare for side 1, but the counts above have already shown that
            // its one row was asked for.
            if (n == 1) {
                EXPECT_TRUE(solver.rhsPyramid.empty());
                continue;
            }
            const Grid& f = solver.rhsPyramid[0];
            // The expected values lie in one array with n + 1 to a row, and each node must agree
            // to the last bit on every thread count.
            for (int32_t i = 0; i <= n; ++i)
                for (int32_t j = 0; j <= n; ++j)
                    ASSERT_EQ(bitsOf(f[i][j]), bitsOf(expected[static_cast<size_t>(i) * (n + 1) + j]))
                        << i << ", " << j;
        }
    }
}

// A copy holds values of its own; a grid moved from is left empty, with no
// side that would promise values it no longer has.
TEST(Grid, CopiesHoldTheirOwnValuesAndAMovedFromGridIsEmpty) {
    Grid grid;
    ASSERT_TRUE(makeZeroGrid(3, grid));
    grid[1][2] = 5.0f;
    Grid copy = grid;
    // Writing to the copy must not show in the original; if both shared their values, the next
    // check would find 7.
    copy[1][2] = 7.0f;
    EXPECT_EQ(grid[1][2], 5.0f);
    const Grid moved = std::move(grid);
    EXPECT_EQ(moved.side(), 3);
    EXPECT_EQ(moved[1][2], 5.0f);
    EXPECT_EQ(grid.side(), 0);  // NOLINT(bugprone-use-after-move): what is left is the point
    EXPECT_EQ(grid.values().size(), 0u);
}
