#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A file written whole in place of another. The bytes go into a temporary
// file beside the target, which is flushed to disk and then takes the
// target's place in one step, so that the target is either as it was or
// complete, also after a crash. An existing target keeps its name (on a file
// system that ignores case, the case it was created with) and, where the host
// has them, its permission bits; a link to it stays a link.
//
// Destroying an uncommitted replacement, or a failed commit, removes the
// temporary again and leaves the target as it was.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // Creates the temporary for target. False when the target exists but may
    // not be written, or the temporary cannot be created. Each step that
    // fails leaves errno saying why.
    bool open(const char* target);
    bool write(const uint8_t* bytes, size_t count);
    // Flushes the temporary to disk and replaces the target with it.
    bool commit();

private:
    void abandon();
    // The host's own steps (beside open): the written bytes to the disk, and
    // the temporary in the target's place in one step.
    static bool flushToDisk(FILE* file);
    static bool replaceTarget(const std::string& temporary, const std::string& target);

    std::string target_;
    std::string temporary_;
    FILE* file_ = nullptr;
};
