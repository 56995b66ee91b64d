#include "support/path_resolution.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/host_files.h"

namespace {

std::string currentDirectory() {
    std::string buffer(4096, '\0');
    while (!getcwd(&buffer[0], buffer.size())) {
        if (buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

std::string realPathOf(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string result(real);
    std::free(real);
    return result;
}

std::string joined(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// Names are compared byte for byte. Directories that exist are taken by their
// real path, so that "./a", "b/../a" and links to directories meet.
}  // namespace

ResolvedPath resolvePath(const char* path) {
    ResolvedPath resolved;
    const std::vector<std::string> components = splitPath(path);
    const std::string& leaf = components.back();
    if (leaf.empty() || leaf == "." || leaf == "..") {
        resolved.unsure = true;
        return resolved;
    }
    std::string real = realPathOf(path[0] == '/' ? std::string("/") : currentDirectory());
    if (real.empty()) {
        resolved.unsure = true;
        return resolved;
    }
    bool existing = true;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& part = components[i];
        if (part.empty() || part == ".") continue;
        if (existing) {
            const std::string next = joined(real, part);
            struct stat info;
            if (stat(next.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                real = realPathOf(next);
                if (real.empty()) resolved.unsure = true;
                if (resolved.unsure) return resolved;
                continue;
            }
            // A file in the middle, a dangling link: the path names nothing
            // the system would open; "..": below a missing directory the
            // system would not resolve it by the names.
            if (part == ".." || lstat(next.c_str(), &info) == 0) {
                resolved.unsure = true;
                return resolved;
            }
            existing = false;
        }
        if (part == "..") {
            resolved.unsure = true;
            return resolved;
        }
        real = joined(real, part);
        resolved.missingDirectories.push_back(real);
    }

    const std::string full = joined(real, leaf);
    resolved.keys.push_back(full);
    if (!existing) return resolved;
    struct stat link;
    if (lstat(full.c_str(), &link) != 0) return resolved;  // nothing there yet
    struct stat info;
    if (stat(full.c_str(), &info) != 0) {
        resolved.unsure = true;  // a dangling link: writing through it makes its target
        return resolved;
    }
    addFileIdentity(resolved, full);
    if (S_ISLNK(link.st_mode)) {
        // Reading and writing go to the target: its name is a key too.
        const std::string target = realPathOf(full);
        if (target.empty()) {
            resolved.unsure = true;
            return resolved;
        }
        resolved.keys.push_back(target);
    }
    return resolved;
}
