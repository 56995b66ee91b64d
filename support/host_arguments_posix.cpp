/*
 * Passes argv through in order with nothing marked, and answers every pattern with no files.
 */
#include "support/host_arguments.h"

std::vector<CommandWord> hostArguments(int argc, char** argv) {
    std::vector<CommandWord> words;
    for (int i = 0; i < argc; ++i) words.push_back(CommandWord{argv[i], false});
    return words;
}

std::vector<std::string> filesMatching(const std::string&) { return {}; }
