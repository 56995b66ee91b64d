#pragma once

#include <cstdint>
#include <string>

#include "app/settings.h"

// The options of the command line, in one table: what each sets, and the line
// the help text gives it. Every option is followed by one value.

// What an option's value is, and so which member of Settings it is read into.
enum class OptionKind {
    integer,  // read with "%i" into an int32_t setting
    text,     // taken as typed into a string setting
    path,     // a text that names a file or a folder
};

struct OptionEntry {
    const char* name;  // after the dash, compared exactly and with case
    OptionKind kind;
    // The setting the value goes into: `integer` for an integer option,
    // `text` for a text or path option; the other is null.
    int32_t Settings::*integer;
    std::string Settings::*text;
    // The word the help line gives the value ("integer", "folder", ...).
    const char* valueWord;
    // The help line's words after the name and value; null for the options
    // the usage text names already. An integer option's default follows them.
    const char* help;
};

constexpr OptionEntry integerOption(const char* name, int32_t Settings::*setting, const char* help) {
    return OptionEntry{name, OptionKind::integer, setting, nullptr, "integer", help};
}

constexpr OptionEntry textOption(const char* name, std::string Settings::*setting, const char* help) {
    return OptionEntry{name, OptionKind::text, nullptr, setting, "text", help};
}

// valueWord: what the path names, for the help line ("folder", "file").
constexpr OptionEntry pathOption(const char* name, const char* valueWord, std::string Settings::*setting,
                                 const char* help) {
    return OptionEntry{name, OptionKind::path, nullptr, setting, valueWord, help};
}

// The rows of the table, in its order.
struct OptionRows {
    const OptionEntry* first;
    const OptionEntry* last;  // one past the end
    const OptionEntry* begin() const { return first; }
    const OptionEntry* end() const { return last; }
};

// Every option, in the table's order.
OptionRows allOptions();

// The option of that name, or null.
const OptionEntry* findOption(const char* name);

// The help text's lines for the options the usage text does not name, in the
// table's order, each ending in "\n", with the defaults of `defaults`.
std::string optionHelpLines(const Settings& defaults);

// The name of a known option that `name` is probably a slip for (another case,
// a letter or two wrong, missing or extra, or what another tool calls it,
// with a value where one is likely: "verbose 1"); empty when none is that close.
std::string likelyOptionName(const char* name);
