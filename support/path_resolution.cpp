/*
 * Cuts paths into components and turns an existing file's volume and file numbers into a key.
 */
#include "support/path_resolution.h"

#include "support/host_files.h"

std::vector<std::string> splitPath(const char* path) {
    std::vector<std::string> components;
    std::string current;
    for (const char* p = path;; ++p) {
        // The terminator closes a component too, so callers may take back(): "/a/" gives "", "a",
        // "", and an empty path gives one empty component.
        if (*p == '\0' || separatesFolders(*p)) {
            components.push_back(current);
            current.clear();
            if (*p == '\0') break;
        } else {
            current += *p;
        }
    }
    return components;
}

void addFileIdentity(ResolvedPath& resolved, const std::string& path) {
    FileIdentity identity;
    if (identifyFile(path.c_str(), identity)) {
        resolved.keys.push_back("#" + std::to_string(identity.volume) + ":" + std::to_string(identity.file));
    }
}
