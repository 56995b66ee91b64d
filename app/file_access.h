#pragma once

#include <string>
#include <vector>

// What one step of a batch does to the file system, as keys that compare equal
// wherever two paths may name the same file or directory. A step that writes
// a key must follow every earlier step that reads or writes it, and a step that
// reads a key every earlier step that writes it; other steps may run at once.
//
// Names are compared as the file system does (byte for byte on Linux; without
// case on Windows), "." and ".." are resolved, directories that exist are
// taken by their real path (symbolic links followed) and files that exist also
// by their identity, so that hard links and links to them meet. Where a path
// cannot be told apart safely, the step is a barrier: it follows everything
// before it and precedes everything after it.
struct FileAccess {
    std::vector<std::string> reads;
    std::vector<std::string> writes;
    bool barrier = false;

    // A file that is read (or whose absence is observed).
    void read(const char* path);
    // A file that is created, replaced, rewritten or deleted.
    void write(const char* path);
    // The directories makeDirectories would create on the way to path.
    void createDirectories(const char* path);
};
