/*
 * Turns the run's words into typed items in one left-to-right pass, replacing a folder with items
 * for its files. Items hold pointers into words and listed, so both must outlive them and words
 * must not be resized meanwhile. The two predicates below help later steps decide on notes and on
 * which folder files to convert.
 */
#include "app/argument_items.h"

#include <cstdio>

#include "app/path_text.h"
#include "support/folder_listing.h"
#include "support/host_files.h"

namespace {

// Where a word comes from: the command line (empty), the defaults file or
// the variable, without the line.
std::string sourceOf(const Argument& word) {
    // The last colon is the one before the line number, so "C:/d.txt:12" gives "C:/d.txt", and an
    // option and its value may stand on different lines.
    const size_t line = word.origin.rfind(':');
    return line == std::string::npos ? word.origin : word.origin.substr(0, line);
}

// The path items of a folder typed as a path, or an emptyFolder item.
void addFolder(std::vector<Item>& items, const Argument& folder, std::deque<Argument>& listed) {
    std::vector<std::string> names;
    listFolderFiles(folder.text.c_str(), names);
    if (names.empty()) items.push_back({ItemKind::emptyFolder, &folder});
    for (const std::string& name : names) {
        // Growing a deque at its end moves no element, so the addresses taken for earlier items
        // stay valid.
        listed.push_back({pathInFolder(folder.text, name), ""});
        Item item{ItemKind::path, &listed.back()};
        item.folder = &folder;
        items.push_back(item);
    }
}

}  // namespace

std::vector<Item> itemsOf(const std::vector<Argument>& words, std::deque<Argument>& listed,
                          bool (*hasKnownExtension)(const char* path)) {
    std::vector<Item> items;
    for (size_t i = 0; i < words.size(); ++i) {
        const Argument& word = words[i];
        if (word.text.empty() || word.text[0] != '-') {
            if (!word.origin.empty()) {
                items.push_back({ItemKind::notAnOption, &word});
            } else if (!hasKnownExtension(word.text.c_str()) && isFolder(word.text.c_str())) {
                addFolder(items, word, listed);
            } else {
                items.push_back({ItemKind::path, &word});
            }
            continue;
        }
        const OptionEntry* option = findOption(word.text.c_str() + 1);
        if (!option) {
            // Takes one word only; whatever follows becomes an item of its own.
            items.push_back({ItemKind::unknownOption, &word});
        } else if (i + 1 >= words.size() || sourceOf(words[i + 1]) != sourceOf(word)) {
            items.push_back({ItemKind::missingValue, &word, option});
        } else {
            // Stepping past the value keeps one such as "-5" from being read as an option.
            items.push_back({ItemKind::option, &word, option, &words[++i]});
        }
    }
    return items;
}

bool verboseAnywhere(const std::vector<Item>& items) {
    for (const Item& item : items) {
        if (item.kind != ItemKind::option || item.option->integer != &Settings::verbose) continue;
        int value = 0;
        // "%i" also takes hexadecimal, so "0x1" counts; a later 0 does not undo an earlier 1.
        if (std::sscanf(item.value->text.c_str(), "%i", &value) == 1 && value != 0) return true;
    }
    return false;
}

bool namedAsNormalMap(const std::string& path) {
    const char* base = pathBaseName(path.c_str());
    const char* extension = pathExtension(base);
    // Without an extension the whole base name is the stem.
    const std::string stem(base, extension ? static_cast<size_t>(extension - base) : std::string(base).size());
    for (const char* ending : {"_local", "_normal", "_norm", "_nrm", "_n"}) {
        if (endsWithIgnoringCase(stem.c_str(), ending)) return true;
    }
    return false;
}
