// The parallel schedule must write the same depth bytes and leave the same
// solution floats as the plain one, for every size, sweep count, number of
// threads and relaxation kernel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/map_conversion.h"
#include "app/settings.h"
#include "depth/fast/band_relaxation.h"
#include "depth/normals_to_depth.h"
#include "depth/pyramid.h"
#include "depth/solver_schedule.h"
#include "image/image.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"
#include "tests/test_support.h"

namespace {

using testing_support::loadJpeg;
using testing_support::testdataAvailable;
using testing_support::testdataPath;
using Bytes = std::vector<uint8_t>;

// Converts the same normal map to depth under the plain schedule on one thread and under the
// parallel one on several thread counts, then compares the results exactly. A conversion yields an
// Outcome: the success flag, the bytes written over the input, and level 0 of the solver's
// solution as bit patterns, which shows differences that rounding to bytes would hide. The
// schedule and the shared pool's thread count are process-wide, so a guard is taken before they
// are changed. Further tests send padded images through the whole pipeline, use a real map, and
// keep one solver over maps of changing size.
struct Outcome {
    bool converted = false;
    Bytes pixels;
    std::vector<uint32_t> solution;  // level 0 of the solution as bit patterns
};

std::vector<uint32_t> solutionBits(const PoissonSolver& solver) {
    std::vector<uint32_t> bits;
    if (solver.solutionPyramid.empty()) return bits;
    const ConstGridRow values = solver.solutionPyramid[0].values();
    bits.resize(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
    return bits;
}

Outcome convert(Bytes pixels, int32_t side, int32_t sweeps, SolverSchedule schedule, int32_t threads) {
    const testing_support::ProcessStateGuard guard;
    ThreadPool::shared().setThreadCount(threads);
    Outcome outcome;
    PoissonSolver solver;
    solver.options.schedule = schedule;
    outcome.converted = normalsToDepth(solver, pixels.data(), side, side, 4, Settings().invertflags, sweeps).ok();
    outcome.pixels = std::move(pixels);
    outcome.solution = solutionBits(solver);
    return outcome;
}

// Mostly smooth slopes with noise, so that the solution has structure, and a
// few grey pixels for the flat rule.
Bytes randomNormalMap(int32_t side, std::mt19937& random) {
    std::uniform_int_distribution<int> noise(-40, 40);
    std::uniform_int_distribution<int> rare(0, 99);
    Bytes pixels(static_cast<size_t>(side) * side * 4);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * side + x) * 4];
            // About one pixel in a hundred becomes grey.
            if (rare(random) == 0) {
                p[0] = p[1] = p[2] = 128;
            } else {
                // The sums stay inside a byte, so the casts never wrap: x * 7 % 61 - 30 lies in
                // -30..30 and the noise in -40..40, which gives 58..198. At x = 10 the value
                // before noise is 128 + 9 - 30 = 107. In the same way green stays in 62..194 and
                // blue in 180..220.
                p[0] = static_cast<uint8_t>(128 + (x * 7 % 61) - 30 + noise(random));
                p[1] = static_cast<uint8_t>(128 + (y * 5 % 53) - 26 + noise(random));
                p[2] = static_cast<uint8_t>(200 + noise(random) / 2);
            }
            p[3] = 0;
        }
    }
    return pixels;
}

const std::vector<int32_t>& threadCounts() {
    // On a machine with up to three usable processors the last count repeats an earlier one, which
    // only costs time.
    static const std::vector<int32_t> counts{1, 2, 3, usableProcessorCount()};
    return counts;
}

// The parallel schedule with the kernels the levels choose, on every thread
// count, and unless only those, with each kernel the program holds forced on
// every level in turn, on one thread and on all (the pipelined relaxation's
// own tests take each kernel through every thread count and long runs).
void expectSameOutcome(const Bytes& pixels, int32_t side, int32_t sweeps, bool everyKernel = true) {
    const Outcome plain = convert(pixels, side, sweeps, SolverSchedule::plain, 1);
    ASSERT_TRUE(plain.converted);
    std::vector<const BandKernel*> kernels = {nullptr};
    const RunnableBandKernels held = runnableBandKernels();
    if (everyKernel)
        for (int32_t k = 0; k < held.count; ++k) kernels.push_back(&held.kernels[k]);
    for (const BandKernel* kernel : kernels) {
        std::optional<ForcedBandKernel> forced;
        if (kernel) forced.emplace(*kernel);
        const std::string which = kernel ? kernel->name : "chosen";
        const std::vector<int32_t> threadCountsHere =
            kernel ? std::vector<int32_t>{1, usableProcessorCount()} : threadCounts();
        for (int32_t threads : threadCountsHere) {
            const Outcome parallel = convert(pixels, side, sweeps, SolverSchedule::parallel, threads);
            EXPECT_TRUE(parallel.converted);
            EXPECT_TRUE(parallel.pixels == plain.pixels) << "depth bytes differ: side " << side << ", smoothsteps "
                                                         << sweeps << ", threads " << threads << ", kernel " << which;
            EXPECT_TRUE(parallel.solution == plain.solution) << "solution differs: side " << side << ", smoothsteps "
                                                             << sweeps << ", threads " << threads << ", kernel " << which;
        }
    }
}

}  // namespace

TEST(ParallelSolver, SameBytesAndFloatsAsThePlainSchedule) {
    std::mt19937 random(2024);
    for (int32_t side : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}) {
        for (int32_t sweeps : {0, 1, 2, 7, 50}) {
            SCOPED_TRACE("side " + std::to_string(side) + ", smoothsteps " + std::to_string(sweeps));
            expectSameOutcome(randomNormalMap(side, random), side, sweeps, sweeps < 50);
        }
    }
}

TEST(ParallelSolver, SameBytesAndFloatsOnALargeMap) {
    std::mt19937 random(77);
    expectSameOutcome(randomNormalMap(1024, random), 1024, 50, false);
}

TEST(ParallelSolver, SameBytesOnPaddedImages) {
    std::mt19937 random(5);
    const struct { int32_t width, height; } sizes[] = {{1, 8}, {64, 4}, {256, 32}, {16, 512}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        std::uniform_int_distribution<int> byte(0, 255);
        Bytes source(static_cast<size_t>(size.width) * size.height * 3);
        for (uint8_t& b : source) b = static_cast<uint8_t>(byte(random));
        std::vector<Bytes> results;
        const testing_support::ProcessStateGuard guard;
        for (int run = 0; run < 1 + static_cast<int>(threadCounts().size()); ++run) {
            ThreadPool::shared().setThreadCount(run == 0 ? 1 : threadCounts()[run - 1]);
            Image image;
            testing_support::shapeImage(image, size.width, size.height, 3);
            std::memcpy(image.pixels.get(), source.data(), source.size());
            PoissonSolver solver;
            solver.options.schedule = run == 0 ? SolverSchedule::plain : SolverSchedule::parallel;
            ASSERT_TRUE(convertMap(image, Settings(), solver).converted());
            results.emplace_back(image.pixels.get(), image.pixels.get() + imageBytes(image));
        }
        for (size_t run = 1; run < results.size(); ++run)
            EXPECT_TRUE(results[run] == results[0]) << "threads " << threadCounts()[run - 1];
    }
}

TEST(ParallelSolver, SameBytesOnARealNormalMap) {
    if (!testdataAvailable()) GTEST_SKIP() << "the shared test data folder is absent";
    Image image;
    ASSERT_TRUE(loadJpeg(image, testdataPath("normal-height/bricks2_normal.jpg").c_str()).ok());
    ASSERT_TRUE(addAlpha(image));
    ASSERT_EQ(image.width, image.height);
    const Bytes pixels(image.pixels.get(), image.pixels.get() + imageBytes(image));
    expectSameOutcome(pixels, image.width, Settings().smoothsteps);
}

// One solver kept for a run of maps of different sizes, as a batch's worker
// keeps its own: each map gets the bytes and level-0 floats it gets with a
// solver of its own, whichever maps came before it, on any thread count.
TEST(ParallelSolver, OneSolverForMapsOfManySizesGivesEachItsOwnResult) {
    std::mt19937 random(31);
    // The sides shrink, grow and come back, so a solver meets both smaller and larger maps than
    // its last one, and a repeated side with different pixels.
    const std::vector<int32_t> sides{256, 64, 512, 64, 1, 128, 512, 2, 256};
    std::vector<Bytes> maps;
    std::vector<Outcome> alone;
    for (int32_t side : sides) {
        maps.push_back(randomNormalMap(side, random));
        alone.push_back(convert(maps.back(), side, 7, SolverSchedule::parallel, usableProcessorCount()));
        ASSERT_TRUE(alone.back().converted);
    }
    const testing_support::ProcessStateGuard guard;
    for (int32_t threads : threadCounts()) {
        ThreadPool::shared().setThreadCount(threads);
        // Lives across all the maps of one thread count; values left over from an earlier map
        // would show in the bytes or floats below.
        PoissonSolver solver;
        for (size_t k = 0; k < sides.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "map " << k << " (side " << sides[k] << "), threads " << threads);
            // A copy, since the conversion overwrites its input and the next thread count needs
            // the map again.
            Bytes pixels = maps[k];
            ASSERT_TRUE(normalsToDepth(solver, pixels.data(), sides[k], sides[k], 4, Settings().invertflags, 7).ok());
            EXPECT_TRUE(pixels == alone[k].pixels);
            EXPECT_TRUE(solutionBits(solver) == alone[k].solution);
        }
    }
}
