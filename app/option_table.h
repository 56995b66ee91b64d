#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/settings.h"

// The options of the command line, in one table: what each sets, and the line
// the help text gives it. Every option is followed by one value.
struct OptionEntry {
    const char* name;  // after the dash, compared exactly and with case
    // The integer setting the value is read into with "%i"; null for the one
    // option whose value is a folder (outdir).
    int32_t Settings::*integer;
    // The help line's words after the name and value; null for the options
    // the usage text names already. An integer option's default follows them.
    const char* help;
};

// Every option, in the table's order.
std::vector<const OptionEntry*> allOptions();

// The option of that name, or null.
const OptionEntry* findOption(const char* name);

// The help text's lines for the options the usage text does not name, in the
// table's order, each ending in "\n", with the defaults of `defaults`.
std::string optionHelpLines(const Settings& defaults);

// The name of a known option that `name` is probably a slip for (another case,
// a letter or two wrong, missing or extra, or what another tool calls it,
// with a value where one is likely: "verbose 1"); empty when none is that close.
std::string likelyOptionName(const char* name);
