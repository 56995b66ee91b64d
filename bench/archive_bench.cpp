// The archive mode on an archive of 5,000 entries, 1,000 of them 16 x 16
// normal maps, each with a diffuse and a specular map, a height map (no
// companion) and a material text.
//
// archiveWithoutSolver runs the whole archive mode with a depth step that only
// adds the alpha channel: the time spent outside the solver (listing, sorting,
// extraction, companion matching, reading and writing the files, the console
// lines). archiveWithSolver is the same run with the real depth pipeline, for
// scale. The argument is saveflags: 4 (the default: normal map and specular
// map taken out) and 7 (normal, diffuse and specular maps taken out and
// written).
//
// readsFromOpenArchive reads 400 entries (every fifth normal map and its
// specular map) from the archive held open with the positions recorded while
// listing, as the archive mode does.
//
// sharedStemArchive runs the program on an archive of 20,000 entries: 10,000
// maps t/m_local.tga.K that do not load, all with the same stem, and 10,000
// diffuse maps t/m_d.K, each a companion of every map (-saveflags 2). Nothing
// is solved: the time is the planning, the memory estimate and the reading
// of 10,000 maps (goal: under 5 s).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/archive_conversion.h"
#include "app/batch_run.h"
#include "app/map_conversion.h"
#include "app/settings.h"
#include "bench/bench_support.h"
#include "depth/solver_schedule.h"
#include "image/image.h"
#include "support/archive_access.h"

namespace {

constexpr int materialCount = 1000;
constexpr int materialsPerDirectory = 50;
constexpr int side = 16;

// An uncompressed 24-bit TGA, bottom-up, with pixels that vary with seed.
std::vector<uint8_t> tga(int seed, bool normalMap) {
    std::vector<uint8_t> file = trueColourTgaHeader(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int r = normalMap ? 128 + ((x * 37 + y * 11 + seed) % 61) - 30 : (x * 13 + seed) & 255;
            const int g = normalMap ? 128 + ((x * 5 + y * 29 + seed * 3) % 53) - 26 : (y * 7 + seed) & 255;
            file.push_back(normalMap ? 220 : static_cast<uint8_t>(seed));
            file.push_back(static_cast<uint8_t>(g));
            file.push_back(static_cast<uint8_t>(r));
        }
    }
    return file;
}

// The archive, written once into a directory of its own and removed at exit.
class BenchArchive {
public:
    BenchArchive() {
        char pattern[] = "/tmp/dunerise-archive-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        directory_ = pattern;
        const std::string path = directory_ + "/textures.pk4";
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        if (!zip) return;
        bool ok = true;
        const auto add = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
            ok = ok && addZipEntry(zip, name, bytes);
        };
        const std::string text = "{ diffusemap _d specularmap _s bumpmap _local heightmap _h }\n";
        for (int m = 0; m < materialCount; ++m) {
            char stem[64];
            std::snprintf(stem, sizeof stem, "textures/set%02d/material%04d", m / materialsPerDirectory, m);
            add(std::string(stem) + "_local.tga", tga(m, true));
            add(std::string(stem) + "_d.tga", tga(m, false));
            add(std::string(stem) + "_s.tga", tga(m + 1, false));
            add(std::string(stem) + "_h.tga", tga(m + 2, false));
            add(std::string(stem) + ".mtr", std::vector<uint8_t>(text.begin(), text.end()));
        }
        if (zipClose(zip, nullptr) == ZIP_OK && ok) path_ = path;
    }
    ~BenchArchive() {
        if (!directory_.empty()) removeTree(directory_);
    }
    const std::string& path() const { return path_; }

private:
    std::string directory_;
    std::string path_;
};

const BenchArchive& benchArchive() {
    static const BenchArchive archive;
    return archive;
}

// The names the read benchmark takes out.
std::vector<std::string> sampledEntries() {
    std::vector<std::string> names;
    for (int m = 0; m < materialCount; m += 5) {
        char stem[64];
        std::snprintf(stem, sizeof stem, "textures/set%02d/material%04d", m / materialsPerDirectory, m);
        names.push_back(std::string(stem) + "_local.tga");
        names.push_back(std::string(stem) + "_s.tga");
    }
    return names;
}

void readsFromOpenArchive(benchmark::State& state) {
    OpenArchive archive;
    if (benchArchive().path().empty() || !archive.open(benchArchive().path().c_str())) {
        state.SkipWithError("the archive does not open");
        return;
    }
    std::vector<int32_t> entries;
    for (const std::string& name : sampledEntries()) entries.push_back(archive.find(name.c_str()));
    bool failed = false;
    for (auto _ : state) {
        for (const int32_t entry : entries) {
            EntryBytes bytes;
            failed = !archive.read(entry, UINT64_MAX, bytes) || failed;
        }
    }
    if (failed) state.SkipWithError("an entry was not read");
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}

// The archive of maps that share one stem and all its companions.
class SharedStemArchive {
public:
    static constexpr int maps = 10000;
    SharedStemArchive() {
        char pattern[] = "/tmp/dunerise-shared-stem-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        directory_ = pattern;
        const std::string path = directory_ + "/shared.pk4";
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        if (!zip) return;
        bool ok = true;
        const std::vector<uint8_t> text = {'n', 'o', ' ', 'T', 'G', 'A'};
        for (int k = 0; k < maps && ok; ++k) {
            ok = addZipEntry(zip, "t/m_local.tga." + std::to_string(k), text) &&
                 addZipEntry(zip, "t/m_d." + std::to_string(k), text);
        }
        if (zipClose(zip, nullptr) == ZIP_OK && ok) path_ = path;
    }
    ~SharedStemArchive() {
        if (!directory_.empty()) removeTree(directory_);
    }
    const std::string& path() const { return path_; }
    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
    std::string path_;
};

void sharedStemArchive(benchmark::State& state) {
    static const SharedStemArchive archive;
    if (archive.path().empty()) {
        state.SkipWithError("the archive could not be written");
        return;
    }
    long peakBytes = 0;
    // Every map gives ERROR, so the program's exit status is 1.
    for (auto _ : state) runQuietly({DUNERISE_BINARY, "-saveflags", "2", "shared.pk4"}, archive.directory(), peakBytes);
    state.SetItemsProcessed(state.iterations() * 2 * SharedStemArchive::maps);
}

// The console lines go to /dev/null while the runs are timed.
class QuietStandardOutput {
public:
    QuietStandardOutput() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStandardOutput() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

MapResult alphaOnly(Image& map, const Settings& values, PoissonSolver&, LiftborderTurn*, bool, int32_t) {
    MapResult result;
    result.liftborderLeft = values.liftborder;
    if (map.components == 3 && !addAlpha(map)) {
        result.outcome = MapResult::Outcome::failed;
        result.status = failure(FailureKind::outOfMemory);
    }
    result.gotDepth = map.components == 4;
    return result;
}

void runArchive(benchmark::State& state, MapConversion convert, SolverOptions solverOptions = {}) {
    const std::string& path = benchArchive().path();
    if (path.empty()) {
        state.SkipWithError("the archive could not be written");
        return;
    }
    Settings values;
    values.saveflags = static_cast<int32_t>(state.range(0));
    bool failed = false;
    {
        QuietStandardOutput quiet;
        for (auto _ : state) {
            BatchRun batch(0, BatchRun::defaultMemoryBudget, solverOptions);
            if (!convertArchive(batch, path.c_str(), values, BatchWork(), false, convert)) failed = true;
            if (batch.finish()) failed = true;
        }
    }
    if (failed) state.SkipWithError("the archive run printed an error");
    state.SetItemsProcessed(state.iterations() * materialCount);
}

void archiveWithoutSolver(benchmark::State& state) { runArchive(state, alphaOnly); }

void archiveWithSolver(benchmark::State& state) { runArchive(state, convertMap); }
// The same with the plain schedule: small maps must not be slower in parallel.
void archiveWithPlainSolver(benchmark::State& state) {
    SolverOptions plain;
    plain.schedule = SolverSchedule::plain;
    runArchive(state, convertMap, plain);
}

}  // namespace

BENCHMARK(archiveWithoutSolver)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(archiveWithSolver)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(archiveWithPlainSolver)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readsFromOpenArchive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(sharedStemArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
