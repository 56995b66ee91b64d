#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/option_table.h"

// The words of a run (the defaults' first, then the command line's) as the
// walk over them takes them: options with their values, slips, and paths,
// with every folder given as a path listed in its place.

// One word, from the command line or (origin set) the defaults: "path:line"
// of the defaults file, or the variable's name.
struct Argument {
    std::string text;
    std::string origin;
};

enum class ItemKind {
    option,         // a known option and its value
    missingValue,   // a known option with nothing after it (from the same place)
    unknownOption,  // a word that begins with "-" and names no option
    path,           // a path typed, or a file of a folder typed
    notAnOption,    // a word of the defaults that is no option
    emptyFolder,    // a folder typed with no file directly in it
};

struct Item {
    ItemKind kind;
    const Argument* word;
    const OptionEntry* option = nullptr;  // for option and missingValue
    const Argument* value = nullptr;      // for option
    // For a path listed from a folder typed: the folder's word.
    const Argument* folder = nullptr;
};

// The items of the words in order. An option's value comes from the same
// place as the option: the defaults never take a value from the command line.
// A path without a known extension (hasKnownExtension false) that names a
// folder gives one path item for each regular file directly in it, listed
// now, before anything is converted; their words are kept in `listed`.
std::vector<Item> itemsOf(const std::vector<Argument>& words, std::deque<Argument>& listed,
                          bool (*hasKnownExtension)(const char* path));

// Whether -verbose is set to a value not 0 anywhere among the items.
bool verboseAnywhere(const std::vector<Item>& items);

// Whether a file of a folder typed is named as normal maps are: its stem ends
// in "_local", "_normal", "_norm", "_nrm" or "_n", in any case.
bool namedAsNormalMap(const std::string& path);
