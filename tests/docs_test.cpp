// The documents against the code: the option lists of the README, the manual
// page and the Windows README hold exactly the options of the option table,
// and the names in backticks in the Markdown documents name what is there.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

std::string readText(const std::string& relative) {
    std::ifstream in(sourcePath(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The lowercase letters after `from` in text, as an option's name.
std::string nameAt(const std::string& text, size_t from) {
    size_t end = from;
    while (end < text.size() && std::islower(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(from, end - from);
}

std::set<std::string> tableOptions() {
    std::set<std::string> names;
    for (const OptionEntry& option : allOptions()) names.insert(option.name);
    return names;
}

// The README's option table: the rows after the header "| Option |", each
// starting with the option in backticks.
std::set<std::string> readmeOptions(const std::string& text) {
    std::set<std::string> names;
    bool inTable = false;
    for (const std::string& line : linesOf(text)) {
        if (startsWith(line, "| Option |")) {
            inTable = true;
        } else if (inTable && startsWith(line, "| `-")) {
            names.insert(nameAt(line, 4));
        } else if (inTable && !startsWith(line, "|")) {
            inTable = false;
        }
    }
    return names;
}

// The manual page's OPTIONS section: one ".BI \-name" or ".B \-name" line for
// each.
std::set<std::string> manualOptions(const std::string& text) {
    std::set<std::string> names;
    bool inSection = false;
    for (const std::string& line : linesOf(text)) {
        if (startsWith(line, ".SH")) inSection = line == ".SH OPTIONS";
        if (!inSection) continue;
        for (const std::string start : {".BI \\-", ".B \\-"}) {
            if (startsWith(line, start)) names.insert(nameAt(line, start.size()));
        }
    }
    return names;
}

// The Windows README's "Options" section: a line "  -name ..." for each.
std::set<std::string> windowsReadmeOptions(const std::string& text) {
    std::set<std::string> names;
    const std::vector<std::string> lines = linesOf(text);
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool heading = i + 1 < lines.size() && startsWith(lines[i + 1], "----") && !lines[i].empty();
        if (heading) inSection = lines[i] == "Options";
        if (inSection && startsWith(lines[i], "  -") && std::islower(static_cast<unsigned char>(lines[i][3]))) {
            names.insert(nameAt(lines[i], 3));
        }
    }
    return names;
}

}  // namespace

TEST(Docs, OptionListsHoldEveryOptionOfTheTableAndNoOther) {
    const std::set<std::string> options = tableOptions();
    EXPECT_EQ(readmeOptions(readText("README.md")), options) << "README.md's option table";
    EXPECT_EQ(manualOptions(readText("docs/dunerise.1.in")), options) << "docs/dunerise.1.in, section OPTIONS";
    EXPECT_EQ(windowsReadmeOptions(readText("packaging/README-windows.txt")), options)
        << "packaging/README-windows.txt, section Options";
}

namespace {

// The files git knows in the source tree, tracked or new and not ignored;
// without git, every file but those of the build trees and hidden folders.
std::vector<std::string> trackedFiles() {
    std::vector<std::string> files;
    const std::string command =
        "git -C '" + sourcePath("") + "' ls-files -z --cached --others --exclude-standard 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string name;
        for (int ch = std::fgetc(pipe); ch != EOF; ch = std::fgetc(pipe)) {
            if (ch != '\0') {
                name += static_cast<char>(ch);
            } else {
                files.push_back(name);
                name.clear();
            }
        }
        if (pclose(pipe) == 0 && !files.empty()) return files;
    }
    files.clear();
    namespace fs = std::filesystem;
    const fs::path root = sourcePath("");
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name[0] == '.' || (it.depth() == 0 && startsWith(name, "build")))) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            files.push_back(fs::relative(it->path(), root).generic_string());
        }
    }
    return files;
}

std::string extensionOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : name.substr(dot + 1);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the file is code whose names the documents may cite.
bool isCode(const std::string& path) {
    static const std::set<std::string> extensions = {"cpp", "h", "c", "py", "sh", "cmake", "rc", "manifest"};
    const std::string base = baseNameOf(path);
    return extensions.count(extensionOf(path)) != 0 || base == "CMakeLists.txt" || base == "Makefile" ||
           endsWith(base, ".cmake.in") || startsWith(readText(path), "#!");
}

// C and C++ text without its comments: a name only a comment mentions is no
// longer a name of the code.
std::string withoutComments(const std::string& text) {
    std::string kept;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '"' || ch == '\'') {
            const size_t start = i;
            for (++i; i < text.size() && text[i] != ch && text[i] != '\n'; ++i) {
                if (text[i] == '\\') ++i;
            }
            kept.append(text, start, i - start + 1);
        } else if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            kept += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
            kept += ' ';
        } else {
            kept += ch;
        }
    }
    return kept;
}

bool isNameCharacter(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// Every identifier of the code, and every file's and folder's name and stem.
std::set<std::string> namesInTree(const std::vector<std::string>& files) {
    std::set<std::string> names;
    for (const std::string& file : files) {
        size_t start = 0;
        for (size_t slash = file.find('/'); start <= file.size(); slash = file.find('/', start)) {
            const std::string part = file.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            names.insert(part);
            names.insert(part.substr(0, part.find('.')));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        // This file names missing names on purpose.
        if (!isCode(file) || file == "tests/docs_test.cpp") continue;
        std::string text = readText(file);
        const std::string extension = extensionOf(file);
        if (extension == "cpp" || extension == "h" || extension == "c") text = withoutComments(text);
        for (size_t i = 0; i < text.size();) {
            if (!isNameCharacter(text[i])) {
                ++i;
                continue;
            }
            const size_t begin = i;
            while (i < text.size() && isNameCharacter(text[i])) ++i;
            names.insert(text.substr(begin, i - begin));
        }
    }
    return names;
}

// The words of the spans in backticks, outside fenced blocks; a span may
// run over a line's end.
std::vector<std::vector<std::string>> spansOf(const std::string& text) {
    std::string prose;
    bool fenced = false;
    for (const std::string& line : linesOf(text)) {
        if (startsWith(line, "```")) {
            fenced = !fenced;
            prose += "\n";
        } else if (!fenced) {
            prose += line + "\n";
        }
    }
    std::vector<std::vector<std::string>> spans;
    for (size_t open = prose.find('`'); open != std::string::npos; open = prose.find('`', open)) {
        size_t ticks = prose.find_first_not_of('`', open) - open;
        const size_t close = prose.find(std::string(ticks, '`'), open + ticks);
        if (close == std::string::npos) break;
        std::istringstream words(prose.substr(open + ticks, close - open - ticks));
        std::vector<std::string> span;
        for (std::string word; words >> word;) span.push_back(word);
        spans.push_back(span);
        open = close + ticks;
    }
    return spans;
}

// A word without the punctuation of the sentence around it.
std::string trimmed(std::string word) {
    while (!word.empty() && std::string("([\"'").find(word.front()) != std::string::npos) word.erase(0, 1);
    while (!word.empty() && std::string(",;:.\"')]").find(word.back()) != std::string::npos && !endsWith(word, "()")) {
        word.pop_back();
    }
    return word;
}

// Shaped like a name of C++ code: letters, digits and underscores (parts
// joined by "::"), with a lowercase letter before a capital, an
// underscore, or "()" at the end.
bool looksLikeCodeName(const std::string& word) {
    const std::string bare = endsWith(word, "()") ? word.substr(0, word.size() - 2) : word;
    if (bare.empty() || std::isdigit(static_cast<unsigned char>(bare[0]))) return false;
    bool camel = false;
    for (size_t i = 0; i < bare.size(); ++i) {
        if (bare.compare(i, 2, "::") == 0) {
            ++i;
            continue;
        }
        if (!isNameCharacter(bare[i])) return false;
        if (i > 0 && std::isupper(static_cast<unsigned char>(bare[i])) &&
            std::islower(static_cast<unsigned char>(bare[i - 1]))) {
            camel = true;
        }
    }
    return camel || bare.find('_') != std::string::npos || bare.size() != word.size();
}

// The parts of a name joined by "::", without "()".
std::vector<std::string> partsOf(const std::string& word) {
    std::string bare = endsWith(word, "()") ? word.substr(0, word.size() - 2) : word;
    std::vector<std::string> parts;
    for (size_t at = bare.find("::"); at != std::string::npos; at = bare.find("::")) {
        parts.push_back(bare.substr(0, at));
        bare.erase(0, at + 2);
    }
    parts.push_back(bare);
    return parts;
}

// A path or pattern of the documents as a pattern for fnmatch: "<target>"
// and "..." stand for anything.
std::string asPattern(std::string path) {
    for (size_t open = path.find('<'); open != std::string::npos; open = path.find('<')) {
        const size_t close = path.find('>', open);
        if (close == std::string::npos) break;
        path.replace(open, close - open + 1, "*");
    }
    for (size_t dots = path.find("..."); dots != std::string::npos; dots = path.find("...")) path.replace(dots, 3, "*");
    return path;
}

class TreeNames {
public:
    explicit TreeNames(std::vector<std::string> files) : files_(std::move(files)), names_(namesInTree(files_)) {
        for (const std::string& file : files_) topLevel_.insert(file.substr(0, file.find('/')));
    }

    // Why the word names nothing of the tree, or "" when it does or is not
    // the kind of word that is checked. optionPlace: the word stands where an
    // option of the program would.
    std::string whatIsMissing(const std::string& word, bool optionPlace) const {
        if (optionPlace && word.size() > 2 && word[0] == '-' && nameAt(word, 1).size() == word.size() - 1) {
            const bool known = findOption(word.c_str() + 1) || word == "-help";
            return known ? "" : "no option " + word + " in app/option_table.cpp";
        }
        const size_t slash = word.find('/');
        if (slash != std::string::npos) {
            const std::string path = startsWith(word, "./") ? word.substr(2) : word;
            if (!topLevel_.count(path.substr(0, path.find('/')))) return "";
            return matchesFile(path) ? "" : "no file or folder " + word + " in the tree";
        }
        static const std::set<std::string> checkedExtensions = {"cpp", "h", "py", "sh", "cmake", "md"};
        if (checkedExtensions.count(extensionOf(word))) {
            for (const std::string& file : files_) {
                if (fnmatch(asPattern(word).c_str(), baseNameOf(file).c_str(), 0) == 0) return "";
            }
            return "no file " + word + " in the tree";
        }
        if (!looksLikeCodeName(word)) return "";
        for (const std::string& part : partsOf(word)) {
            if (!names_.count(part)) return "no name " + part + " in the code";
        }
        return "";
    }

private:
    bool matchesFile(const std::string& path) const {
        const std::string pattern = asPattern(path);
        const std::string below = endsWith(pattern, "/") ? pattern + "*" : pattern + "/*";
        for (const std::string& file : files_) {
            if (fnmatch(pattern.c_str(), file.c_str(), 0) == 0 || fnmatch(below.c_str(), file.c_str(), 0) == 0) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> files_;
    std::set<std::string> names_;
    std::set<std::string> topLevel_;
};

bool isProgramName(const std::string& word) {
    return word == "dunerise" || word == "dunerise.exe" || endsWith(word, "/dunerise") ||
           endsWith(word, "\\dunerise.exe");
}

}  // namespace

// Names in backticks that look like the code's, options and files of the
// tree: each must name something that is there. Other words are not checked.
TEST(Docs, NamesInBackticksNameWhatIsInTheTree) {
    const std::vector<std::string> files = trackedFiles();
    ASSERT_FALSE(files.empty());
    const TreeNames tree(files);
    std::vector<std::string> documents = {"README.md", "CONTRIBUTING.md"};
    for (const std::string& file : files) {
        if (startsWith(file, "docs/") && extensionOf(file) == "md" && file.find('/', 5) == std::string::npos) {
            documents.push_back(file);
        }
    }
    for (const std::string& document : documents) {
        for (const std::vector<std::string>& span : spansOf(readText(document))) {
            bool afterProgram = false;
            for (size_t i = 0; i < span.size(); ++i) {
                const std::string word = trimmed(span[i]);
                const std::string missing = tree.whatIsMissing(word, i == 0 || afterProgram);
                EXPECT_EQ(missing, "") << document << ": `" << span[i] << "`";
                afterProgram = afterProgram || isProgramName(word);
            }
        }
    }
}

// The check itself, on words of each kind.
TEST(Docs, WhatTheBacktickCheckTakesForANameOfTheTree) {
    const TreeNames tree(trackedFiles());
    struct Case {
        const char* word;
        bool optionPlace;
        bool found;
    };
    // clang-format off
    const Case cases[] = {
        {"findOption", false, true}, {"findOption()", false, true}, {"OptionEntry::help", false, true},
        {"flushToDisk", false, false}, {"replaceTarget()", false, false}, {"DUNERISE_TESTDATA", false, true},
        {"-smoothsteps", true, true}, {"-help", true, true}, {"-smoothstep", true, false},
        {"-smoothstep", false, true},  // not where an option stands: a word like any other
        {"app/option_table.cpp", false, true}, {"app/no_such_file.cpp", false, false}, {"app/", false, true},
        {"fuzz/corpus/<target>/", false, true}, {"support/*_posix.cpp", false, true},
        {"option_table.h", false, true}, {"no_such_file.h", false, false},
        {"build/dunerise", false, true}, {"wall_height.png", false, true}, {"green", false, true},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(tree.whatIsMissing(c.word, c.optionPlace).empty(), c.found) << c.word;
}
