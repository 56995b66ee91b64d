/*
 * Gives the fuzz targets their checks, scratch files and a known picture to compare against. The
 * scratch path lives in one shared string, empty until the directory is made; creation and the
 * cleanup at exit both go through it. File helpers report failure by their results, while a broken
 * expectation aborts, which skips the exit handlers and so leaves the scratch directory behind.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "image/image.h"
#include "support/allocation.h"

namespace fuzzing {

namespace {

// The earlier picture: 2 x 3 pixels of three bytes.
constexpr int32_t earlierSize = 2 * 3 * 3;

// Constructed before removeScratch is registered with atexit, so the string is destroyed only
// after that handler has used it.
std::string& scratchPath() {
    static std::string path;
    return path;
}

// Symbolic links are removed, not followed; what cannot be removed stays.
void removeTree(const std::string& path) {
    // With an error code, a failed removal does not throw a filesystem_error.
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

void removeScratch() {
    if (!scratchPath().empty()) removeTree(scratchPath());
}

}  // namespace

void expect(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz expectation failed: %s\n", what);
    std::abort();
}

void readEveryByte(const uint8_t* bytes, int64_t size) {
    unsigned sum = 0;
    for (int64_t i = 0; i < size; ++i) sum += bytes[i];
    volatile unsigned sink = sum;
    (void)sink;
}

const std::string& scratchDirectory() {
    std::string& path = scratchPath();
    if (path.empty()) {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/dunerise-fuzz-XXXXXX";
        expect(mkdtemp(&pattern[0]) != nullptr, "a scratch directory can be made");
        path = pattern;
        std::atexit(removeScratch);
    }
    return path;
}

void removeContents(const std::string& dir) {
    DIR* handle = opendir(dir.c_str());
    if (!handle) return;
    // Names are gathered first, so that nothing is removed while the directory is being read.
    std::vector<std::string> names;
    while (dirent* entry = readdir(handle)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(handle);
    for (const std::string& name : names) removeTree(dir + "/" + name);
}

bool writeWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first so that the file is closed even after a short write; a failed final flush
    // also counts as failure.
    return std::fclose(file) == 0 && written;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

void holdEarlierPicture(Image& image) {
    image.width = 2;
    image.height = 3;
    image.components = 3;
    image.pixels = allocateArray<uint8_t>(earlierSize);
    // Byte i holds 7 * i, from 0 to 119 for i = 17, so all differ and a shifted copy is noticed.
    for (int32_t i = 0; image.pixels && i < earlierSize; ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
}

bool holdsEarlierPicture(const Image& image) {
    bool same = image.width == 2 && image.height == 3 && image.components == 3 && image.pixels != nullptr &&
                imageBytes(image) == earlierSize && !image.wideColour;
    for (int32_t i = 0; same && i < earlierSize; ++i) same = image.pixels[i] == static_cast<uint8_t>(i * 7);
    return same;
}

}  // namespace fuzzing
