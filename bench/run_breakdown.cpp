// Where one 2048 x 2048 map's whole run goes: the library's own steps timed
// one by one, in the order the program takes them, beside whole runs of the
// program and a dd of the same file that they can be checked against. The
// steps run in a fresh process, as the program meets them (every buffer new,
// its pages touched for the first time), then once more in that process, and
// in a fresh process of their own with no sweeps (-smoothsteps 0). Prints a
// table; the median of a few repetitions each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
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

double milliseconds(const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec * 1e-3; }

// What one step cost: its time, the page faults of the process meanwhile and
// the system time of all its threads.
struct Figure {
    double ms = 0;
    double faults = 0;
    double systemMs = 0;
};

// The columns of the table.
enum Column { freshProcess, secondRun, noSweeps, columnCount };

// Step name to its figures in each repetition, by column, in the order first seen.
std::vector<std::string> order;
std::map<std::string, std::array<std::vector<Figure>, columnCount>> figures;

// Node updates of each relax line, for its rate.
std::map<std::string, double> nodeUpdates;

void record(const std::string& name, Column column, const Figure& figure) {
    if (!figures.count(name)) order.push_back(name);
    figures[name][column].push_back(figure);
}

// The median of each figure on its own.
Figure median(const std::vector<Figure>& values) {
    if (values.empty()) return {};
    const auto middle = [&](double Figure::*field) {
        std::vector<double> list;
        for (const Figure& f : values) list.push_back(f.*field);
        std::sort(list.begin(), list.end());
        return list[list.size() / 2];
    };
    return Figure{middle(&Figure::ms), middle(&Figure::faults), middle(&Figure::systemMs)};
}

// Times the steps of one run in this process and writes each as a line
// "name<TAB>ms<TAB>faults<TAB>system ms<TAB>node updates" to report.
class StepClock {
public:
    explicit StepClock(std::ostringstream& report) : report_(report) { restart(); }
    void restart() {
        start_ = Clock::now();
        getrusage(RUSAGE_SELF, &usage_);
    }
    void lap(const std::string& name, double nodes = 0) {
        const double ms = millisecondsSince(start_);
        rusage now{};
        getrusage(RUSAGE_SELF, &now);
        report_ << name << '\t' << ms << '\t' << (now.ru_minflt - usage_.ru_minflt) << '\t'
                << (milliseconds(now.ru_stime) - milliseconds(usage_.ru_stime)) << '\t' << nodes << '\n';
        restart();
    }

private:
    std::ostringstream& report_;
    Clock::time_point start_;
    rusage usage_{};
};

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

// Each level's sweeps on a copy of the fresh pyramids, as one run per level
// (the solve fuses consecutive visits only), then the steps between levels
// as often as the solve takes them. The coarse levels' right-hand sides are
// still zero there; a sweep costs the same whatever the values. False when
// a step failed.
bool timeLevels(const PoissonSolver& solver, int32_t sweeps, StepClock& clock) {
    visits.clear();
    restrictions.clear();
    prolongations.clear();
    PoissonSolver traced = solver;
    traced.options.trace = countVisit;
    if (!solvePoisson(traced, 0)) return false;
    PoissonSolver copy = solver;
    for (const auto& [level, visitCount] : visits) {
        clock.restart();
        relaxLevel(copy, level, visitCount * sweeps);
        char name[96];
        std::snprintf(name, sizeof name, "  relax level %d (%d + 1 side, %d sweeps)", level, side >> level,
                      visitCount * sweeps);
        const double nodes = static_cast<double>((side >> level) + 1);
        clock.lap(name, nodes * nodes * visitCount * sweeps);
    }
    clock.restart();
    for (const auto& [level, count] : restrictions)
        for (int32_t k = 0; k < count; ++k)
            if (!restrictResidualOf(copy, level)) return false;
    clock.lap("  residual + restriction (all levels)");
    for (const auto& [level, count] : prolongations)
        for (int32_t k = 0; k < count; ++k) prolongateAdd(copy, level + 1);
    clock.lap("  prolongation (all levels)");
    return true;
}

// One run of the program's steps on path, each timed; false when one failed.
// The levels' sweeps are timed too where timeLevelsToo is set.
bool timeSteps(const std::string& path, const std::string& output, int32_t sweeps, bool timeLevelsToo,
               std::ostringstream& report) {
    const Settings values;
    StepClock clock(report);
    FileBuffer file;
    if (!file.load(path.c_str())) return false;
    clock.lap("read the file");

    Image image;
    if (!readTga(image, file.bytes.get(), file.size).ok()) return false;
    file.release();
    clock.lap("decode the TGA");

    if (!addAlpha(image)) return false;
    clock.lap("add the alpha channel");

    // The slopes go straight into the divergence, a few rows at a time, as
    // normalsToDepth takes them.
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
    clock.lap("decode + pyramids + divergence");

    if (timeLevelsToo && !timeLevels(solver, sweeps, clock)) return false;
    clock.restart();
    if (!solvePoisson(solver, sweeps)) return false;
    clock.lap("solve (whole schedule)");

    shiftMinimumToZero(solver);
    clock.lap("shift minimum to zero");

    const Grid& level = solver.solutionPyramid[0];
    const double units = static_cast<double>(side) * side;
    writeDepthBytes(
        image.pixels.get(), side, side, flat.get(), values.invertflags,
        [&](int64_t row, size_t column) { return level[row][column]; }, nullptr, units);
    clock.lap("quantise into depth bytes");

    int32_t liftborder = values.liftborder;
    liftImageBorder(image, Settings::depthChannel, liftborder);
    clock.lap("lift the border (default 0)");

    FileReplacement replacement;
    if (!replacement.open(output.c_str())) return false;
    const ByteSink sink = [&](const uint8_t* bytes, size_t n) {
        return replacement.write(bytes, n) ? success() : failure(FailureKind::cannotWrite);
    };
    if (!encodeTga(image, sink).ok()) return false;
    clock.lap("encode + write the TGA");

    if (!replacement.commit()) return false;
    clock.lap("flush + rename");
    return true;
}

// Runs the steps in a child process of its own, from its start: once into
// the first column given, then, where again is set, once more (and each
// level's sweeps) into the second column. The child makes its own thread
// pool; this process starts none before the last child has run.
bool timeStepsInFreshProcess(const std::string& path, const std::string& output, int32_t sweeps, Column first,
                             bool again) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(pipeEnds[0]);
        std::ostringstream firstReport, secondReport;
        bool ok = timeSteps(path, output, sweeps, false, firstReport);
        if (again) ok = ok && timeSteps(path, output, sweeps, true, secondReport);
        const std::string text = firstReport.str() + "\n" + secondReport.str();
        ok = ok && write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(ok ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::istringstream lines(text);
    Column column = first;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            column = secondRun;
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        Figure figure;
        double nodes = 0;
        std::getline(fields, name, '\t');
        fields >> figure.ms >> figure.faults >> figure.systemMs >> nodes;
        record(name, column, figure);
        if (nodes > 0) nodeUpdates[name] = nodes;
    }
    return true;
}

// A whole command, from a fresh copy of the input on disk.
bool timeCommand(const std::string& name, const std::vector<std::string>& command, const std::string& path,
                 const std::vector<uint8_t>& original) {
    if (!writeFile(path, original)) return false;
    long peak = 0;
    rusage usage{};
    const auto start = Clock::now();
    const bool succeeded = runQuietly(command, "", peak, &usage);
    record(name, freshProcess,
           Figure{millisecondsSince(start), static_cast<double>(usage.ru_minflt), milliseconds(usage.ru_stime)});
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

// One row of the table: the columns a line has figures in. The indented
// lines time the solve's parts on their own, in the second run.
void printLine(const std::string& name) {
    const auto& columns = figures[name];
    std::printf("  %-46s", name.c_str());
    if (name.rfind("  ", 0) == 0) {
        const Figure again = median(columns[secondRun]);
        std::printf(" %29s %9.1f", "", again.ms);
        if (nodeUpdates.count(name) && again.ms > 0)
            std::printf("  %6.2f G node updates/s", nodeUpdates[name] / again.ms / 1e6);
        std::printf("\n");
        return;
    }
    const Figure fresh = median(columns[freshProcess]);
    std::printf(" %9.1f %9.0f %9.1f", fresh.ms, fresh.faults, fresh.systemMs);
    if (!columns[secondRun].empty()) std::printf(" %9.1f", median(columns[secondRun]).ms);
    if (!columns[noSweeps].empty()) {
        const Figure none = median(columns[noSweeps]);
        std::printf(" %11.1f %9.0f", none.ms, none.faults);
    }
    std::printf("\n");
}

}  // namespace

int main() {
    char directory[] = "/tmp/dunerise-breakdown-XXXXXX";
    if (!mkdtemp(directory)) return 1;
    const std::string path = std::string(directory) + "/map.tga";
    const std::string output = std::string(directory) + "/out.tga";
    const std::string copied = std::string(directory) + "/copy.tga";
    const std::vector<uint8_t> original = normalMapTga(side);
    const int32_t sweeps = Settings().smoothsteps;
    bool ok = true;
    for (int r = 0; r < repetitions && ok; ++r) {
        ok = writeFile(path, original) && timeStepsInFreshProcess(path, output, sweeps, freshProcess, true) &&
             timeStepsInFreshProcess(path, output, 0, noSweeps, false);
        long peak = 0;
        auto start = Clock::now();
        runQuietly({DUNERISE_BINARY}, "", peak);  // the usage text: start, nothing else
        record("process start and exit (usage)", freshProcess, Figure{millisecondsSince(start), 0, 0});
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
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("One %d x %d map, step by step (%d threads; median of %d runs; load average %.1f %.1f %.1f):\n", side,
                side, ThreadPool::shared().threadCount(), repetitions, load[0], load[1], load[2]);
    std::printf("  %-46s %29s %11s %21s\n", "", "in a fresh process", "again", "-smoothsteps 0, fresh");
    std::printf("  %-46s %9s %9s %9s %9s %11s %9s\n", "step", "ms", "faults", "sys ms", "ms", "ms", "faults");
    std::array<Figure, columnCount> sums;
    double relaxation = 0;  // the relax lines, each level's sweeps as one call
    double between = 0;     // the steps between levels
    for (const std::string& name : order) {
        const bool part = name.rfind("  ", 0) == 0;
        const bool relax = name.rfind("  relax", 0) == 0;
        const bool whole = name.rfind("whole", 0) == 0 || name.rfind("dd", 0) == 0 || name.rfind("process", 0) == 0;
        if (part) (relax ? relaxation : between) += median(figures[name][secondRun]).ms;
        if (!part && !whole) {
            for (int c = 0; c < columnCount; ++c) {
                const Figure m = median(figures[name][c]);
                sums[c].ms += m.ms;
                sums[c].faults += m.faults;
                sums[c].systemMs += m.systemMs;
            }
        }
        printLine(name);
        if (name == "  prolongation (all levels)") {
            // What the solve spends beyond its parts timed alone: each
            // level's sweeps come in several calls, each filling and
            // draining its pipeline, and its steps wait on each other.
            const double solve = median(figures["solve (whole schedule)"][secondRun]).ms;
            std::printf("    %-44s %29s %9.1f\n", "relax lines together", "", relaxation);
            std::printf("    %-44s %29s %9.1f\n", "solve less the steps between levels", "", solve - between);
        }
        if (name == "flush + rename") {
            std::printf("  %-46s %9.1f %9.0f %9.1f %9.1f %11.1f %9.0f\n", "sum of the steps (indented lines excluded)",
                        sums[freshProcess].ms, sums[freshProcess].faults, sums[freshProcess].systemMs,
                        sums[secondRun].ms, sums[noSweeps].ms, sums[noSweeps].faults);
        }
    }
    const Figure none = median(figures["whole run, -smoothsteps 0"][freshProcess]);
    const Figure dd = median(figures["dd conv=fsync of the file"][freshProcess]);
    if (dd.ms > 0) std::printf("  %-46s %9.2fx\n", "-smoothsteps 0 against dd", none.ms / dd.ms);
    std::printf("  %-46s %9.1f GB/s\n", "memory, read + written, every thread", streamingRate());
    return 0;
}
