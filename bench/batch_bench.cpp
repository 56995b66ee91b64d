// Batches of the whole program: 40 normal maps of 512 x 512, loose on the
// command line and in an archive with a diffuse and a specular map each
// (-saveflags 6), each run in a process of its own from the original files
// again. The plain program (arguments and maps one after the other, every step
// on one thread, the plain solver schedule) is timed in the same run, as the
// reference that scripts/bench.sh divides by. peak_bytes: the largest
// resident size of the program.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr int32_t side = 512;

// A normal map of bumps and ridges that differ from map to map.
std::vector<uint8_t> normalMapTga(int seed) {
    std::vector<uint8_t> file = trueColourTgaHeader(side, side);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> noise(-20, 20);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            file.push_back(static_cast<uint8_t>(210 + noise(random) / 4));                         // B
            file.push_back(static_cast<uint8_t>(128 + (y + seed) % 48 - 24 + noise(random)));      // G
            file.push_back(static_cast<uint8_t>(128 + (x * 3 + seed) % 64 - 32 + noise(random)));  // R
        }
    }
    return file;
}

const char* benchmarkBinary = nullptr;

// The largest resident size of a process counts the memory of the one it was
// spawned from (the kernel keeps the high-water mark across exec), so the
// program is started from a small process of its own: this binary again, as
// `--probe FILE program args...`, which runs the program and writes its
// largest resident size in bytes to FILE.
int probe(int argc, char** argv) {
    if (argc < 4) return 2;
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child) return 2;
    FILE* out = std::fopen(argv[2], "w");
    if (out) {
        std::fprintf(out, "%ld\n", usage.ru_maxrss * 1024L);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// Runs the program in directory; its largest resident size goes to peakBytes.
bool runProgram(const std::string& binary, const std::vector<std::string>& args, const std::string& directory,
                long& peakBytes) {
    const std::string peakFile = directory + ".peak";
    std::vector<std::string> command = {benchmarkBinary, "--probe", peakFile, binary};
    command.insert(command.end(), args.begin(), args.end());
    long probePeak = 0;  // the probe's, which counts this process's high-water mark: unused
    const bool succeeded = runQuietly(command, directory, probePeak);
    long peak = 0;
    if (FILE* in = std::fopen(peakFile.c_str(), "r")) {
        if (std::fscanf(in, "%ld", &peak) != 1) peak = 0;
        std::fclose(in);
    }
    std::remove(peakFile.c_str());
    peakBytes = std::max(peakBytes, peak);
    return succeeded;
}

// The 40 maps, made once; each run starts from them.
struct Maps {
    std::vector<std::vector<uint8_t>> files;
    std::vector<uint8_t> archive;

    Maps() {
        for (int i = 0; i < 40; ++i) files.push_back(normalMapTga(i));
        char pattern[] = "/tmp/dunerise-batch-archive-XXXXXX";
        if (!mkdtemp(pattern)) return;
        const std::string path = std::string(pattern) + "/maps.pk4";
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        bool ok = zip != nullptr;
        const auto add = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
            ok = ok && addZipEntry(zip, name, bytes);
        };
        for (int i = 0; i < 40; ++i) {
            const std::string stem = "textures/maps/map" + std::to_string(10 + i);
            add(stem + "_local.tga", files[i]);
            add(stem + "_d.tga", files[(i + 1) % 40]);
            add(stem + "_s.tga", files[(i + 2) % 40]);
        }
        if (zip) ok = zipClose(zip, nullptr) == ZIP_OK && ok;
        if (ok) {
            FILE* in = std::fopen(path.c_str(), "rb");
            for (int c; in && (c = std::fgetc(in)) != EOF;) archive.push_back(static_cast<uint8_t>(c));
            if (in) std::fclose(in);
        }
        removeTree(pattern);
    }
};

const Maps& maps() {
    static const Maps made;
    return made;
}

void run(benchmark::State& state, const std::string& binary, bool archive) {
    const Maps& inputs = maps();
    char pattern[] = "/tmp/dunerise-batch-XXXXXX";
    if (!mkdtemp(pattern) || inputs.archive.empty()) {
        state.SkipWithError("no inputs");
        return;
    }
    const std::string directory = pattern;
    std::vector<std::string> args;
    if (archive) {
        args = {"-saveflags", "6", "maps.pk4"};
    } else {
        for (size_t i = 0; i < inputs.files.size(); ++i) args.push_back("map" + std::to_string(10 + i) + "_local.tga");
    }
    long peakBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bool ready = true;
        if (archive) {
            removeTree(directory + "/textures");
            ready = writeFile(directory + "/maps.pk4", inputs.archive);
        } else {
            for (size_t i = 0; i < inputs.files.size() && ready; ++i) {
                ready = writeFile(directory + "/" + args[i], inputs.files[i]);
            }
        }
        state.ResumeTiming();
        if (!ready || !runProgram(binary, args, directory, peakBytes)) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    state.counters["peak_bytes"] = static_cast<double>(peakBytes);
    removeTree(directory);
}

void looseBatch(benchmark::State& state) { run(state, DUNERISE_BINARY, false); }
void plainLooseBatch(benchmark::State& state) { run(state, DUNERISE_PLAIN_BINARY, false); }
void archiveBatch(benchmark::State& state) { run(state, DUNERISE_BINARY, true); }
void plainArchiveBatch(benchmark::State& state) { run(state, DUNERISE_PLAIN_BINARY, true); }

}  // namespace

// Timings on a machine that others share vary: the median of a few repetitions
// is the figure to take. The argument names the batch by its number of maps
// (always 40), as the report reads it.
BENCHMARK(looseBatch)->Arg(40)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(archiveBatch)->Arg(40)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// About 40 seconds a run: one run each.
BENCHMARK(plainLooseBatch)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plainArchiveBatch)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--probe") return probe(argc, argv);
    char* self = realpath("/proc/self/exe", nullptr);
    benchmarkBinary = self ? self : argv[0];
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::free(self);
    return 0;
}
