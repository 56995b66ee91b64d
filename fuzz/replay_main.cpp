// Runs a fuzz target's entry point once on each file given, or on each file
// of each directory given, in name order: the seed corpus and the inputs of
// past findings replayed by the ordinary builds and their tests.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "support/allocation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void collectInputs(const std::string& path, std::vector<std::string>& inputs) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        inputs.push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) collectInputs(path + "/" + name, inputs);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) collectInputs(argv[i], inputs);
    for (const std::string& input : inputs) {
        std::fprintf(stderr, "replaying %s\n", input.c_str());
        const std::vector<uint8_t> bytes = fuzzing::readWholeFile(input);
        // A copy of exactly the input's size, as libFuzzer hands it over, so
        // that reading past the end is caught by the sanitizer build.
        std::unique_ptr<uint8_t[]> exact = allocateArray<uint8_t>(bytes.size());
        if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
        LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
