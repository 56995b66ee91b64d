// The pipelined relaxation must give the values of plain sweeps bit for bit,
// with every kernel and any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "depth/fast/band_relaxation.h"
#include "depth/fast/pipelined_relaxation.h"
#include "depth/grid.h"
#include "depth/plain_relaxation.h"
#include "depth/plain_schedule.h"
#include "depth/pyramid.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"

namespace {

void fillRandom(Grid& grid, std::mt19937& random, float scale) {
    std::uniform_real_distribution<float> value(-scale, scale);
    for (float& x : grid.values()) x = value(random);
}

// Equal bit for bit, except that any two NaNs count as equal: which NaN an
// operation on two NaNs gives depends on the order the compiler puts its
// operands in, even in the plain sweeps, and no depth byte depends on it.
bool sameBits(const Grid& a, const Grid& b) {
    if (a.side() != b.side()) return false;
    for (int32_t i = 0; i < a.side(); ++i) {
        if (std::memcmp(a[i].data(), b[i].data(), sizeof(float) * a[i].size()) == 0) continue;
        for (int32_t j = 0; j < a.side(); ++j) {
            if (std::isnan(a[i][j]) && std::isnan(b[i][j])) continue;
            if (std::memcmp(&a[i][j], &b[i][j], sizeof(float)) != 0) return false;
        }
    }
    return true;
}

std::vector<BandKernel> kernels() {
    const RunnableBandKernels runnable = runnableBandKernels();
    return std::vector<BandKernel>(runnable.kernels, runnable.kernels + runnable.count);
}

// Runs the plain sweeps on level 0 and the pipelined ones on copies of its
// starting values, with every kernel and thread count.
void expectSameAsPlainSweeps(PoissonSolver& solver, int32_t side, int32_t sweeps, ThreadPool& pool) {
    const Grid start = solver.solutionPyramid[0];
    for (int32_t k = 0; k < sweeps; ++k) relaxSweep(solver, 0);
    for (const BandKernel& kernel : kernels()) {
        for (int32_t threads : {1, 2, 3, usableProcessorCount()}) {
            pool.setThreadCount(threads);
            Grid u = start;
            relaxSweepsPipelined(u, solver.rhsPyramid[0], sweeps, pool, kernel);
            EXPECT_TRUE(sameBits(u, solver.solutionPyramid[0]))
                << "side " << side << ", sweeps " << sweeps << ", kernel " << kernel.name << ", threads " << threads;
        }
    }
}

}  // namespace

TEST(PipelinedRelaxation, MatchesPlainSweepsBitForBit) {
    PoissonSolver solver;
    std::mt19937 random(12345);
    ThreadPool pool(usableProcessorCount());
    for (int32_t side : {3, 5, 9, 17, 33, 65, 129, 257, 513, 1025}) {
        for (int32_t sweeps : {0, 1, 2, 7, 50}) {
            if (side == 1025 && sweeps == 50) continue;  // the plain sweeps alone would take seconds
            ASSERT_TRUE(buildPyramids(solver, side - 1));
            fillRandom(solver.solutionPyramid[0], random, 1.0f);
            fillRandom(solver.rhsPyramid[0], random, 100.0f);
            expectSameAsPlainSweeps(solver, side, sweeps, pool);
        }
    }
}

// A level whose ring of bands fills the cache with fewer sweeps than the
// kernel takes at once: shorter runs, and runs of unequal length.
TEST(PipelinedRelaxation, MatchesPlainSweepsOnALevelOfLongRows) {
    PoissonSolver solver;
    std::mt19937 random(2049);
    ThreadPool pool(usableProcessorCount());
    ASSERT_TRUE(buildPyramids(solver, 2048));
    fillRandom(solver.solutionPyramid[0], random, 1.0f);
    fillRandom(solver.rhsPyramid[0], random, 100.0f);
    expectSameAsPlainSweeps(solver, 2049, 7, pool);
}

// Levels cut into pieces of columns, each piece's sweeps in one run or
// several: sides a column either side of where the pieces' count changes
// (every 128 columns, as far as there are threads) and of where a level gets
// another thread (every 64 rows), and sides on which only the narrower
// kernels run. The grids need not be levels of a pyramid.
TEST(PipelinedRelaxation, MatchesPlainSweepsAtTheEdgesOfPieces) {
    std::mt19937 random(385);
    ThreadPool pool(usableProcessorCount());
    struct Case {
        int32_t side;
        int32_t sweeps;
    };
    const Case cases[] = {{127, 9},  {129, 50}, {131, 9}, {191, 9},  {193, 50},  {195, 9},
                          {249, 9},  {253, 9},  {255, 9}, {257, 50}, {257, 130}, {259, 9},
                          {265, 12}, {377, 9},  {383, 9}, {385, 50}, {387, 9},   {393, 5}};
    for (const Case& c : cases) {
        Grid u;
        Grid f;
        ASSERT_TRUE(makeZeroGrid(c.side, u) && makeZeroGrid(c.side, f));
        fillRandom(u, random, 1.0f);
        fillRandom(f, random, 100.0f);
        Grid plain = u;
        for (int32_t k = 0; k < c.sweeps; ++k) relaxGridSweep(plain, f);
        for (const BandKernel& kernel : kernels()) {
            for (int32_t threads : {1, 2, 3, usableProcessorCount()}) {
                pool.setThreadCount(threads);
                Grid pipelined = u;
                relaxSweepsPipelined(pipelined, f, c.sweeps, pool, kernel);
                EXPECT_TRUE(sameBits(pipelined, plain)) << "side " << c.side << ", sweeps " << c.sweeps << ", kernel "
                                                        << kernel.name << ", threads " << threads;
            }
        }
    }
}

// Zeros of both signs, infinities, NaNs, subnormals and huge values, where a
// changed order or a skipped +0.0 would show.
TEST(PipelinedRelaxation, MatchesPlainSweepsOnSpecialValues) {
    PoissonSolver solver;
    std::mt19937 random(99);
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(),
                              -1e-40f,
                              3e38f,
                              -3e38f,
                              1.0f};
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> rare(0, 999);
    ThreadPool pool(usableProcessorCount());
    ASSERT_TRUE(buildPyramids(solver, 128));
    for (float& x : solver.solutionPyramid[0].values())
        x = rare(random) < 5 ? specials[pick(random)] : (pick(random) < 5 ? 0.0f : -0.0f);
    for (float& x : solver.rhsPyramid[0].values()) x = rare(random) < 5 ? specials[pick(random)] : -0.0f;
    expectSameAsPlainSweeps(solver, 129, 3, pool);
}

// Every program holds the kernels of other processors too (on x86-64 the two
// lanes as plain pairs and in SSE2 registers), so that the tests above check
// each of them on any machine; a forced kernel is taken while it lives.
TEST(PipelinedRelaxation, EveryKernelIsHeldAndCanBeForced) {
    const std::vector<BandKernel> held = kernels();
    ASSERT_FALSE(held.empty());
#if defined(__x86_64__)
    ASSERT_GE(held.size(), 2u);
    EXPECT_STREQ(held[0].name, "plain pairs");
    EXPECT_STREQ(held[1].name, "SSE2");
#endif
    EXPECT_STREQ(bestBandKernel().name, held.back().name);
    for (const BandKernel& kernel : held) {
        const ForcedBandKernel forced(kernel);
        EXPECT_STREQ(bandKernelForLevel(1025, 15).name, kernel.name);
    }
    EXPECT_EQ(ForcedBandKernel::current(), nullptr);
}
