// The test helpers that use the Windows host, for the tests cross-built with
// the Windows program: temporary directories and file listings. They do not
// run programs.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include "tests/test_support.h"

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("dunerise-test-" + std::to_string(random() % 1000000000));
        if (fs::create_directory(candidate, error)) {
            path_ = candidate.generic_string();
            return;
        }
    }
    std::abort();
}

TempDir::~TempDir() {
    std::error_code error;
    fs::remove_all(path_, error);
}

bool fileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::vector<std::string> listFilesRecursively(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) files.push_back(fs::relative(it->path(), dir, error).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testing_support
