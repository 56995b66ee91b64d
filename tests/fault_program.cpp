// The program with faults at a chosen file operation, for the tests of what a
// kill or a full disk leaves behind:
//   dunerise_faults count|stop K|full K  options and paths ...
// It converts one argument and one map after the other, so that the K-th
// operation is the same on every run. "stop K" ends the process with SIGKILL
// just before its K-th operation that changes the disk; "full K" fails every
// folder, file and write made from the K-th on with ENOSPC, as a full disk
// would; "count" changes nothing. Each mode ends by writing the number of
// operations it saw and failed to standard error, as "operations: N, failed: F".
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "support/file_operation_hook.h"

namespace {

std::atomic<long> seen{0};
std::atomic<long> failed{0};
long chosen = 0;

bool stopAtChosen(FileOperation) {
    if (++seen == chosen) raise(SIGKILL);
    return true;
}

bool fullFromChosen(FileOperation operation) {
    if (++seen < chosen) return true;
    if (operation == FileOperation::renameFile || operation == FileOperation::removeFile) return true;
    ++failed;
    errno = ENOSPC;
    return false;
}

bool countOnly(FileOperation) {
    ++seen;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool counting = argc >= 2 && std::strcmp(argv[1], "count") == 0;
    if (argc < 2 || (!counting && argc < 3)) {
        std::fprintf(stderr, "usage: dunerise_faults count|stop K|full K arguments...\n");
        return 2;
    }
    int skipped = 1;
    FileOperationHook hook = countOnly;
    if (!counting) {
        chosen = std::atol(argv[2]);
        if (chosen < 1) return 2;
        hook = std::strcmp(argv[1], "stop") == 0 ? stopAtChosen : fullFromChosen;
        skipped = 2;
    }
    argv[skipped] = argv[0];
    int status;
    {
        const FileOperationWatch watch(hook);
        status = runCommandLine(argc - skipped, argv + skipped, 0);
    }
    std::fprintf(stderr, "operations: %ld, failed: %ld\n", seen.load(), failed.load());
    return status;
}
