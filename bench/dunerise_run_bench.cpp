// The whole program on one 2048 x 2048 TGA normal map: reading, padding and
// alpha, the depth, writing. Each run starts from the original file again.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<uint8_t> normalMapTga(int32_t side) {
    std::vector<uint8_t> file(18, 0);
    file[2] = 2;  // uncompressed true colour
    file[12] = static_cast<uint8_t>(side & 0xFF);
    file[13] = static_cast<uint8_t>(side >> 8);
    file[14] = static_cast<uint8_t>(side & 0xFF);
    file[15] = static_cast<uint8_t>(side >> 8);
    file[16] = 24;
    std::mt19937 random(9);
    std::uniform_int_distribution<int> noise(-30, 30);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            file.push_back(static_cast<uint8_t>(210 + noise(random) / 3));             // B
            file.push_back(static_cast<uint8_t>(128 + (y % 48) - 24 + noise(random)));  // G
            file.push_back(static_cast<uint8_t>(128 + (x % 64) - 32 + noise(random)));  // R
        }
    }
    return file;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

bool runProgram(const std::string& path) {
    const std::string binary = DUNERISE_BINARY;
    char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void wholeRun(benchmark::State& state) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    char directory[] = "/tmp/dunerise-bench-XXXXXX";
    if (!mkdtemp(directory)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = std::string(directory) + "/map.tga";
    const std::vector<uint8_t> original = normalMapTga(side);
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = writeFile(path, original);
        state.ResumeTiming();
        if (!ready || !runProgram(path)) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    std::remove(path.c_str());
    rmdir(directory);
}

}  // namespace

BENCHMARK(wholeRun)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
