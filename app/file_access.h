#pragma once

#include <string>
#include <vector>

// What one step of a batch does to the file system, as keys that compare equal
// wherever two paths may name the same file or directory. A step that writes
// a key must follow every earlier step that reads, writes or creates it, and a
// step that reads a key every earlier step that writes or creates it. Steps
// that create the same directory need not wait for each other: making a
// directory that another step made already changes nothing, and a step makes
// its directories before it does anything below them. Other steps may run at
// once.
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
    std::vector<std::string> creates;  // directories, made first
    bool barrier = false;

    // A file that is read (or whose absence is observed).
    void read(const char* path);
    // A file that is created, replaced, rewritten or deleted.
    void write(const char* path);
    // A file that is written in the directories makeFolders creates on
    // the way to it, before the step reads or writes anything there.
    void writeMakingDirectories(const char* path);
    // Everything other touches, too: an archive works out each entry's
    // access once and adds it to every map that touches the entry's file.
    void add(const FileAccess& other);
};
