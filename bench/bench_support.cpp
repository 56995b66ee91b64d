/*
 * Builds the input files the benchmarks feed to the program, and runs the program as a child
 * process to measure it. An image is made in memory as a header with pixel bytes appended; callers
 * then put it on disk or into an archive. Failures come back as false, except in tree removal,
 * which drops its error.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "image/tga_format.h"

extern char** environ;

std::vector<uint8_t> trueColourTgaHeader(int32_t width, int32_t height) {
    std::vector<uint8_t> header(tga::headerSize);
    encodeTgaHeader(TgaHeader{tga::trueColour, 24, static_cast<uint16_t>(width), static_cast<uint16_t>(height)},
                    header.data());
    return header;
}

std::vector<uint8_t> normalMapTga(int32_t side) {
    std::vector<uint8_t> file = trueColourTgaHeader(side, side);
    std::mt19937 random(9);
    std::uniform_int_distribution<int> noise(-30, 30);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            // noise / 3 lies in -10..10, so blue stays in 200..220; green spans 74..181 and red
            // 66..189, so no cast to a byte wraps.
            file.push_back(static_cast<uint8_t>(210 + noise(random) / 3));              // B
            file.push_back(static_cast<uint8_t>(128 + (y % 48) - 24 + noise(random)));  // G
            file.push_back(static_cast<uint8_t>(128 + (x % 64) - 32 + noise(random)));  // R
        }
    }
    return file;
}

void removeTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    // fsync covers only what the kernel already holds, so fflush must empty the stdio buffer
    // first.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0 &&
                         fsync(fileno(out)) == 0;
    // fclose stands first so that the stream is closed even after a failed write.
    return std::fclose(out) == 0 && written;
}

bool addZipEntry(zipFile zip, const std::string& name, const std::vector<uint8_t>& bytes) {
    zip_fileinfo info = {};
    return zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                               Z_DEFAULT_COMPRESSION) == ZIP_OK &&
           zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
           zipCloseFileInZip(zip) == ZIP_OK;
}

bool runQuietly(const std::vector<std::string>& command, const std::string& directory, long& peakBytes,
                rusage* usage) {
    if (command.empty()) return false;
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t child = 0;
    // No PATH search is done: command[0] must be a path.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage used{};
    if (spawned != 0 || wait4(child, &status, 0, &used) != child) return false;
    // Linux counts ru_maxrss in KiB: 2048 becomes 2097152 bytes. Both results are set before the
    // exit status is judged, so a run that exits with 1 still reports its peak.
    peakBytes = used.ru_maxrss * 1024L;
    if (usage) *usage = used;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
