#pragma once

#include <string>
#include <vector>

// A path as keys that compare equal wherever two paths may name the same file
// or directory, as the host's file system compares names (byte for byte on
// Linux; without case on Windows): the whole path with "." and ".." resolved
// and the directories that exist taken by their real path, the identity of the
// file it names (when there is one), and the directories on the way that do
// not exist yet. Unsure where the path cannot be told apart safely by its
// names (links on the way, streams, devices, short aliases, ...).
struct ResolvedPath {
    std::vector<std::string> keys;
    std::vector<std::string> missingDirectories;  // outermost first
    bool unsure = false;
};

ResolvedPath resolvePath(const char* path);

// For the hosts' resolvers: path cut at every separator the host takes
// (empty components kept), and the file's identity added as a key when the
// file exists.
std::vector<std::string> splitPath(const char* path);
void addFileIdentity(ResolvedPath& resolved, const std::string& path);
