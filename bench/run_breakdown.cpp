// Where one 2048 x 2048 map's whole run goes: the library's own steps timed
// one by one in this process, in the order the program takes them, beside
// whole runs of the program and a dd of the same file that they can be
// checked against. Prints a table; the median of a few repetitions each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "bench/bench_support.h"
#include "depth/depth_bytes.h"
#include "depth/multigrid.h"
#include "image/border_lift.h"
#include "image/file_buffer.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "image/image_writers.h"
#include "support/allocation.h"
#include "support/file_replacement.h"
#include "support/thread_pool.h"

namespace {

constexpr int32_t side = 2048;
constexpr int repetitions = 5;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Step name to its time in each repetition, in the order first seen.
std::vector<std::string> order;
std::map<std::string, std::vector<double>> times;

// Node updates of each relax line, for its rate.
std::map<std::string, double> nodeUpdates;

void record(const std::string& name, double milliseconds) {
    if (!times.count(name)) order.push_back(name);
    times[name].push_back(milliseconds);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Visits of each level by the solve's schedule, and its restrictions from
// and prolongations into each level.
std::map<int32_t, int32_t> visits;
std::map<int32_t, int32_t> restrictions;
std::map<int32_t, int32_t> prolongations;
void countVisit(MultigridStep step, int32_t fromLevel, int32_t toLevel) {
    if (step == MultigridStep::smooth) ++visits[fromLevel];
    if (step == MultigridStep::restrict) ++restrictions[fromLevel];
    if (step == MultigridStep::prolongate) ++prolongations[toLevel];
}

// One run of the program's steps on path, each timed; false when one failed.
bool timeSteps(const std::string& path, const std::string& output) {
    const Settings values;
    auto start = Clock::now();
    FileBuffer file;
    if (!file.load(path.c_str())) return false;
    record("read the file", millisecondsSince(start));

    start = Clock::now();
    Image image;
    if (!readTga(image, file.bytes.get(), file.size).ok()) return false;
    file.release();
    record("decode the TGA", millisecondsSince(start));

    start = Clock::now();
    if (!addAlpha(image)) return false;
    record("add the alpha channel", millisecondsSince(start));

    // The slopes go straight into the divergence, a few rows at a time, as
    // normalsToDepth takes them.
    start = Clock::now();
    const size_t count = static_cast<size_t>(side) * side;
    std::unique_ptr<uint8_t[]> flat = allocateArray<uint8_t>(count);
    if (!flat) return false;
    const uint8_t* pixels = image.pixels.get();
    const auto slopeRow = [&](int32_t row, float* gx, float* gy, bool first) {
        const size_t rowStart = static_cast<size_t>(row) * side;
        decodeSlopeRun(pixels, rowStart, side, values.invertflags, first ? flat.get() + rowStart : nullptr, gx, gy);
    };
    PoissonSolver solver;
    if (!buildRightHandSide(solver, slopeRow, side, side)) return false;
    record("decode + pyramids + divergence", millisecondsSince(start));

    // Each level's sweeps on a copy of the fresh pyramids, as one run per
    // level (the solve fuses consecutive visits only), before the solve itself.
    // The coarse levels' right-hand sides are still zero there; a sweep costs
    // the same whatever the values.
    visits.clear();
    restrictions.clear();
    prolongations.clear();
    PoissonSolver traced = solver;
    traced.options.trace = countVisit;
    if (!solvePoisson(traced, 0)) return false;
    PoissonSolver copy = solver;
    for (const auto& [level, visitCount] : visits) {
        start = Clock::now();
        relaxLevel(copy, level, visitCount * values.smoothsteps);
        char name[96];
        std::snprintf(name, sizeof name, "  relax level %d (%d + 1 side, %d sweeps)", level, side >> level,
                      visitCount * values.smoothsteps);
        record(name, millisecondsSince(start));
        const double nodes = static_cast<double>((side >> level) + 1);
        nodeUpdates[name] = nodes * nodes * visitCount * values.smoothsteps;
    }

    // The steps between levels, as often as the solve takes them.
    start = Clock::now();
    for (const auto& [level, count] : restrictions)
        for (int32_t k = 0; k < count; ++k)
            if (!restrictResidualOf(copy, level)) return false;
    record("  residual + restriction (all levels)", millisecondsSince(start));
    start = Clock::now();
    for (const auto& [level, count] : prolongations)
        for (int32_t k = 0; k < count; ++k) prolongateAdd(copy, level + 1);
    record("  prolongation (all levels)", millisecondsSince(start));

    start = Clock::now();
    if (!solvePoisson(solver, values.smoothsteps)) return false;
    record("solve (whole schedule)", millisecondsSince(start));

    start = Clock::now();
    shiftMinimumToZero(solver);
    record("shift minimum to zero", millisecondsSince(start));

    start = Clock::now();
    const Grid& level = solver.solutionPyramid[0];
    const double units = static_cast<double>(side) * side;
    writeDepthBytes(
        image.pixels.get(), side, side, flat.get(), values.invertflags,
        [&](int64_t row, size_t column) { return level[row][column]; }, nullptr, units);
    record("quantise into depth bytes", millisecondsSince(start));

    start = Clock::now();
    int32_t liftborder = values.liftborder;
    liftImageBorder(image, Settings::depthChannel, liftborder);
    record("lift the border (default 0)", millisecondsSince(start));

    start = Clock::now();
    FileReplacement replacement;
    if (!replacement.open(output.c_str())) return false;
    const ByteSink sink = [&](const uint8_t* bytes, size_t n) {
        return replacement.write(bytes, n) ? success() : failure(FailureKind::cannotWrite);
    };
    if (!encodeTga(image, sink).ok()) return false;
    record("encode + write the TGA", millisecondsSince(start));

    start = Clock::now();
    if (!replacement.commit()) return false;
    record("flush + rename", millisecondsSince(start));
    return true;
}

// A whole command, from a fresh copy of the input on disk.
bool timeCommand(const std::string& name, const std::vector<std::string>& command, const std::string& path,
                 const std::vector<uint8_t>& original) {
    if (!writeFile(path, original)) return false;
    long peak = 0;
    const auto start = Clock::now();
    const bool succeeded = runQuietly(command, "", peak);
    record(name, millisecondsSince(start));
    return succeeded;
}

// Bytes a second the memory moves, read and written, when every thread of
// the pool copies its share of a buffer far larger than the caches: the
// limit of any step that streams the level's rows. The best of a few copies.
double streamingRate() {
    constexpr size_t bytes = size_t{256} << 20;
    std::unique_ptr<uint8_t[]> from = allocateZeroedArray<uint8_t>(bytes);
    std::unique_ptr<uint8_t[]> to = allocateZeroedArray<uint8_t>(bytes);
    if (!from || !to) return 0.0;
    ThreadPool& pool = ThreadPool::shared();
    double best = 0.0;
    for (int r = 0; r < repetitions; ++r) {
        const auto start = Clock::now();
        pool.run(pool.threadCount(), [&](int32_t index, int32_t count) {
            const size_t first = bytes / static_cast<size_t>(count) * static_cast<size_t>(index);
            const size_t end = index + 1 == count ? bytes : first + bytes / static_cast<size_t>(count);
            std::memcpy(to.get() + first, from.get() + first, end - first);
        });
        best = std::max(best, 2.0 * bytes / (millisecondsSince(start) * 1e6));
    }
    return best;
}

}  // namespace

int main() {
    char directory[] = "/tmp/dunerise-breakdown-XXXXXX";
    if (!mkdtemp(directory)) return 1;
    const std::string path = std::string(directory) + "/map.tga";
    const std::string output = std::string(directory) + "/out.tga";
    const std::string copied = std::string(directory) + "/copy.tga";
    const std::vector<uint8_t> original = normalMapTga(side);
    bool ok = true;
    for (int r = 0; r < repetitions && ok; ++r) {
        ok = writeFile(path, original) && timeSteps(path, output);
        long peak = 0;
        auto start = Clock::now();
        runQuietly({DUNERISE_BINARY}, "", peak);  // the usage text: start, nothing else
        record("process start and exit (usage)", millisecondsSince(start));
        ok = ok && timeCommand("whole run, every thread", {DUNERISE_BINARY, path}, path, original);
        ok = ok && timeCommand("whole run, taskset -c 0,1", {"/usr/bin/taskset", "-c", "0,1", DUNERISE_BINARY, path},
                               path, original);
        ok = ok &&
             timeCommand("whole run, -smoothsteps 0", {DUNERISE_BINARY, "-smoothsteps", "0", path}, path, original);
        ok = ok && timeCommand("dd conv=fsync of the file",
                               {"/usr/bin/dd", "if=" + path, "of=" + copied, "bs=4M", "conv=fsync", "status=none"},
                               path, original);
    }
    std::remove(path.c_str());
    std::remove(output.c_str());
    std::remove(copied.c_str());
    rmdir(directory);
    if (!ok) {
        std::printf("the breakdown failed\n");
        return 1;
    }
    std::printf("One %d x %d map, step by step (%d threads; median of %d runs):\n", side, side,
                ThreadPool::shared().threadCount(), repetitions);
    double steps = 0;
    double relaxation = 0;  // the relax lines, each level's sweeps as one call
    double between = 0;     // the steps between levels
    for (const std::string& name : order) {
        const double ms = median(times[name]);
        // The indented lines time the solve's parts on their own.
        const bool part = name.rfind("  ", 0) == 0;
        const bool relax = name.rfind("  relax", 0) == 0;
        const bool whole = name.rfind("whole", 0) == 0 || name.rfind("dd", 0) == 0 || name.rfind("process", 0) == 0;
        if (!part && !whole) steps += ms;
        (relax ? relaxation : between) += part ? ms : 0.0;
        if (relax && ms > 0) {
            std::printf("  %-44s %9.1f ms  %6.2f G node updates/s\n", name.c_str(), ms, nodeUpdates[name] / ms / 1e6);
        } else {
            std::printf("  %-44s %9.1f ms\n", name.c_str(), ms);
        }
        if (name == "solve (whole schedule)") {
            // What the solve spends beyond its parts timed alone: each
            // level's sweeps come in several calls, each filling and
            // draining its pipeline, and its steps wait on each other.
            std::printf("    %-42s %9.1f ms\n", "relax lines together", relaxation);
            std::printf("    %-42s %9.1f ms\n", "solve less the steps between levels", ms - between);
        }
        if (name == "flush + rename")
            std::printf("  %-44s %9.1f ms\n", "sum of the steps (indented lines excluded)", steps);
    }
    std::printf("  %-44s %9.1f GB/s\n", "memory, read + written, every thread", streamingRate());
    return 0;
}
