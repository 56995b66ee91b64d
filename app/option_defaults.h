#pragma once

#include <string>
#include <vector>

// The options a user keeps for every run, read before the command line's own
// as if typed first: the defaults file (support/host_defaults.h), then the
// environment variable DUNERISE_OPTIONS. Set to the empty string, the variable
// turns both off: a script's way to get the program's own defaults.

// One word of the defaults, with where it stands ("path:line", or the
// variable's name).
struct DefaultWord {
    std::string text;
    std::string origin;
};

struct OptionDefaults {
    std::vector<DefaultWord> words;
    // What -verbose tells of them: which file and variable were read, and a
    // file that is there but could not be read.
    std::vector<std::string> notes;
};

// The largest defaults file read; a larger one is no list of options.
constexpr long largestDefaultsFile = 1 << 20;

OptionDefaults readOptionDefaults();
