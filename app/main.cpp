#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console.h"
#include "support/host_arguments.h"
#include "support/host_console.h"

namespace {

int run(int argc, char** argv) {
    std::vector<std::string> arguments = expandPatterns(hostArguments(argc, argv), filesMatching);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);
    return runCommandLine(static_cast<int>(arguments.size()), pointers.data());
}

}  // namespace

int main(int argc, char** argv) {
    int status = 1;
    // Told before anything runs: the console's window closes with the
    // program only if it was made for the program.
    const bool waits = waitsBeforeClosing(consoleFacts());
    // Our code throws nothing; this only keeps a library's exception from
    // ending the run with an abort.
    try {
        useUtf8ConsoleOutput();
        status = run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dunerise: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "dunerise: unexpected failure\n");
    }
    if (waits) {
        printPiece("Press Enter to close this window.\n");
        for (int ch = std::getchar(); ch != EOF && ch != '\n';) ch = std::getchar();
    }
    return status;
}
