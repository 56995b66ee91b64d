#include <cstdio>
#include <exception>

#include "app/command_line.h"
#include "support/host_console.h"

int main(int argc, char** argv) {
    // Our code throws nothing; this only keeps a library's exception from
    // ending the run with an abort.
    try {
        useUtf8ConsoleOutput();
        return runCommandLine(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dunerise: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "dunerise: unexpected failure\n");
    }
    return 1;
}
