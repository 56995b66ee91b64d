// The program with the number of images converted at once given as its first
// argument, for the tests that compare concurrent runs with sequential ones:
//   dunerise_threads sequential|all|N  options and paths ...
// "sequential" converts strictly one argument and one map after the other;
// N (at least 1) runs the batch on N worker threads, "all" on one per usable
// processor. The tool itself has no such switch: it always takes "all".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "support/processor_count.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dunerise_threads sequential|all|N arguments...\n");
        return 2;
    }
    int32_t threads = 0;
    if (std::strcmp(argv[1], "all") == 0) {
        threads = usableProcessorCount();
    } else if (std::strcmp(argv[1], "sequential") != 0) {
        threads = std::atoi(argv[1]);
        if (threads < 1) return 2;
    }
    argv[1] = argv[0];
    return runCommandLine(argc - 1, argv + 1, threads);
}
