// The program with the number of images converted at once given as its first
// argument, for the tests that compare concurrent runs with sequential ones:
//   dunerise_threads sequential|all|N[:KiB]  options and paths ...
// "sequential" converts strictly one argument and one map after the other;
// N (at least 1) runs the batch on N worker threads, "all" on one per usable
// processor; ":KiB" gives the batch a memory budget of that many KiB instead
// of 1 GiB, so that small maps take the paths of large ones. The tool itself
// has no such switch: it always takes "all" and 1 GiB.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "support/processor_count.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dunerise_threads sequential|all|N[:KiB] arguments...\n");
        return 2;
    }
    int32_t threads = 0;
    int64_t budget = int64_t{1} << 30;
    const char* mode = argv[1];
    if (const char* colon = std::strchr(mode, ':')) budget = std::atoll(colon + 1) * 1024;
    if (std::strncmp(mode, "all", 3) == 0) {
        threads = usableProcessorCount();
    } else if (std::strcmp(mode, "sequential") != 0) {
        threads = std::atoi(mode);
        if (threads < 1) return 2;
    }
    if (budget < 1) return 2;
    argv[1] = argv[0];
    return runCommandLine(argc - 1, argv + 1, threads, budget);
}
