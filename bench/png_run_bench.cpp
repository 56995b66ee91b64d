// The whole program on a 2048 x 2048 normal map given as an 8-bit PNG, as a
// BC5 DDS of its red and green (blocks made by libsquish) and as a TGA of the
// same pixels, on the TGA with -heightfile 1 and with -heightexr 1, and on it
// with each height-quality option (-flatbytes, -holes, -green, -detilt), each
// run in a process of its own and starting from the original file again. The
// TGA run is the reference that scripts/bench.sh divides the others by.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/dds_files.h"  // the DDS header and libsquish's blocks, shared with the tests
#include "tests/png_codec.h"  // encodePng, shared with the tests

namespace {

constexpr int32_t side = 2048;

// The map's pixels, top row first, R, G, B: bumps and noise, as a baked map
// has them.
std::vector<uint8_t> normalMapPixels() {
    std::vector<uint8_t> pixels;
    std::mt19937 random(9);
    std::uniform_int_distribution<int> noise(-30, 30);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            pixels.push_back(static_cast<uint8_t>(128 + (x % 64) - 32 + noise(random)));
            pixels.push_back(static_cast<uint8_t>(128 + (y % 48) - 24 + noise(random)));
            pixels.push_back(static_cast<uint8_t>(210 + noise(random) / 3));
        }
    }
    return pixels;
}

std::vector<uint8_t> asTga(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> file = trueColourTgaHeader(side, side);
    // Bottom row first, B, G, R.
    for (int32_t y = side - 1; y >= 0; --y) {
        for (int32_t x = 0; x < side; ++x) {
            const uint8_t* pixel = pixels.data() + (static_cast<size_t>(y) * side + x) * 3;
            file.insert(file.end(), {pixel[2], pixel[1], pixel[0]});
        }
    }
    return file;
}

// An 8-bit RGB PNG at zlib's default level, as image tools write them.
std::vector<uint8_t> asPng(const std::vector<uint8_t>& pixels) {
    png_codec::EncodeRequest request;
    request.width = side;
    request.height = side;
    return png_codec::encodePng(request, std::vector<uint16_t>(pixels.begin(), pixels.end()));
}

// The red and green as BC5 blocks, under the legacy header (ATI2).
std::vector<uint8_t> asDds(const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> rgba;
    for (size_t p = 0; p < pixels.size() / 3; ++p) rgba.insert(rgba.end(), {pixels[3 * p], pixels[3 * p + 1], 0, 255});
    return dds_files::file(dds_files::legacy("ATI2", side, side), dds_files::compress(rgba, side, side, squish::kBc5));
}

void run(benchmark::State& state, const std::vector<uint8_t>& original, const char* name,
         const std::vector<std::string>& options) {
    char directory[] = "/tmp/dunerise-bench-XXXXXX";
    if (original.empty() || !mkdtemp(directory)) {
        state.SkipWithError("no input");
        return;
    }
    const std::string path = std::string(directory) + "/" + name;
    std::vector<std::string> command = {DUNERISE_BINARY};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(path);
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = writeFile(path, original);
        state.ResumeTiming();
        long peak = 0;
        if (!ready || !runQuietly(command, "", peak)) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    removeTree(directory);
}

const std::vector<uint8_t>& pixels() {
    static const std::vector<uint8_t> made = normalMapPixels();
    return made;
}

void tgaRun(benchmark::State& state) { run(state, asTga(pixels()), "map.tga", {}); }
void pngRun(benchmark::State& state) { run(state, asPng(pixels()), "map.png", {}); }
void heightFileRun(benchmark::State& state) { run(state, asTga(pixels()), "map.tga", {"-heightfile", "1"}); }
void ddsRun(benchmark::State& state) { run(state, asDds(pixels()), "map.dds", {}); }
void heightExrRun(benchmark::State& state) { run(state, asTga(pixels()), "map.tga", {"-heightexr", "1"}); }
// The map's blue stays well above the middle: -holes finds none, and costs
// its look at every pixel.
void flatbytesRun(benchmark::State& state) { run(state, asTga(pixels()), "map.tga", {"-flatbytes", "1"}); }
void holesRun(benchmark::State& state) { run(state, asTga(pixels()), "map.tga", {"-holes", "1"}); }
void greenRun(benchmark::State& state) { run(state, asTga(pixels()), "map.tga", {"-green", "1"}); }
void detiltRun(benchmark::State& state) { run(state, asTga(pixels()), "map.tga", {"-detilt", "1"}); }

}  // namespace

// Timings on a machine that others share vary: the median of a few
// repetitions is the figure to take.
BENCHMARK(tgaRun)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pngRun)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(heightFileRun)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ddsRun)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(heightExrRun)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(flatbytesRun)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(holesRun)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(greenRun)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(detiltRun)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
