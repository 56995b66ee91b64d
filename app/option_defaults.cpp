/*
 * Collects the option words a user keeps, from the defaults file first and the environment
 * variable second, in the order they are to be read. Each word carries its origin, with a line
 * number only when it came from the file. Trouble with the file becomes a note and does not stop
 * the variable from being read.
 */
#include "app/option_defaults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/failure_reason.h"
#include "support/host_defaults.h"
#include "support/host_files.h"
#include "support/option_file_words.h"

namespace {

const char* const variableName = "DUNERISE_OPTIONS";

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The whole text of the file at path; false, with `problem` saying why,
// when it is there and cannot be read, and false with `problem` empty when
// it is not there.
bool readWholeFile(const std::string& path, std::string& text, std::string& problem) {
    FailureReason reason;
    std::unique_ptr<FILE, FileCloser> file(openFileToRead(path.c_str(), &reason));
    if (!file) {
        const int error = reason.systemError;
        // A missing file, or a path that runs through something that is no folder, is the normal
        // case and leaves the problem empty.
        if (error != ENOENT && error != ENOTDIR) {
            problem = reason.kind == FailureKind::notRegularFile ? "not a regular file" : std::strerror(error);
        }
        return false;
    }
    char chunk[4096];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        text.append(chunk, got);
        // Tested after each chunk, so memory stays within one chunk of the limit. A file of
        // exactly 1048576 bytes still passes; one byte more is refused.
        if (static_cast<long>(text.size()) > largestDefaultsFile) {
            problem = "larger than " + std::to_string(largestDefaultsFile) + " bytes, not read";
            return false;
        }
        if (got < sizeof chunk) break;
    }
    // A short read ends the loop both at the end of the file and on an error; only this test tells
    // them apart.
    if (std::ferror(file.get())) {
        problem = std::strerror(errno);
        return false;
    }
    return true;
}

void addWords(OptionDefaults& defaults, const std::string& text, const std::string& origin, bool withLines) {
    for (OptionFileWord& word : splitOptionFileWords(text)) {
        defaults.words.push_back({std::move(word.text), withLines ? origin + ":" + std::to_string(word.line) : origin});
    }
}

}  // namespace

OptionDefaults readOptionDefaults() {
    OptionDefaults defaults;
    std::string variable;
    const bool variableSet = environmentValue(variableName, variable);
    // Set and empty: the program's own defaults, and not a word about it.
    if (variableSet && variable.empty()) return defaults;
    const std::string path = defaultsFilePath();
    std::string text, problem;
    if (!path.empty() && readWholeFile(path, text, problem)) {
        addWords(defaults, text, path, true);
        defaults.notes.push_back("defaults read from " + path);
    } else if (!problem.empty()) {
        defaults.notes.push_back(path + ": defaults not read: " + problem);
    }
    if (variableSet) {
        addWords(defaults, variable, variableName, false);
        defaults.notes.push_back(std::string("defaults read from ") + variableName);
    }
    return defaults;
}
