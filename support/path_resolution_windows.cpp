#include "support/path_resolution.h"

#include <windows.h>

#include <cstring>

#include "support/host_files.h"

namespace {

// Names are compared without case. Names the fold of a to z might not cover
// (other than ASCII), short 8.3 aliases, streams, and names ending in a dot
// or space (which Windows drops) are left to serial order.
bool foldName(const std::string& name, std::string& key) {
    key = name;
    for (char& c : key) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || c == '~' || c == ':') return false;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key.empty() || (key.back() != '.' && key.back() != ' ');
}

}  // namespace

ResolvedPath resolvePath(const char* path) {
    ResolvedPath resolved;
    // Paths from a drive's root and relative ones are resolved; drive-relative
    // ones ("C:x"), the current drive's root, devices, network paths and
    // streams are left to serial order.
    const bool fromDrive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                           path[1] == ':' && separatesFolders(path[2]);
    const char* rest = fromDrive ? path + 2 : path;
    if (*rest == '\0' || std::strchr(rest, ':') || (!fromDrive && separatesFolders(path[0]))) {
        resolved.unsure = true;
        return resolved;
    }
    char full[MAX_PATH];
    const DWORD fullLength = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    if (fullLength == 0 || fullLength >= MAX_PATH || full[1] != ':') {
        resolved.unsure = true;
        return resolved;
    }
    const std::vector<std::string> components = splitPath(full);
    std::string walked = components[0];  // the drive
    std::string key;
    if (!foldName(walked.substr(0, 1), key)) {
        resolved.unsure = true;
        return resolved;
    }
    bool existing = true;
    for (size_t i = 1; i < components.size(); ++i) {
        const std::string& part = components[i];
        std::string folded;
        if (part.empty() || !foldName(part, folded)) {
            resolved.unsure = true;
            return resolved;
        }
        walked += "\\" + part;
        key += "\\" + folded;
        const bool last = i + 1 == components.size();
        if (existing) {
            const DWORD attributes = GetFileAttributesA(walked.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                existing = false;
            } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // A link or junction on the way: names no longer tell.
                resolved.unsure = true;
                return resolved;
            } else if (!last && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                resolved.unsure = true;
                return resolved;
            }
        }
        if (!existing && !last) resolved.missingDirectories.push_back(key);
    }
    resolved.keys.push_back(key);
    if (existing) addFileIdentity(resolved, walked);
    return resolved;
}
