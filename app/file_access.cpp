#include "app/file_access.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/host_files.h"

namespace {

// A path as keys: the whole path, the identity of the file it names (when
// there is one), and the directories on the way that do not exist yet.
struct ResolvedPath {
    std::vector<std::string> keys;
    std::vector<std::string> missingDirectories;  // outermost first
    bool unsure = false;
};

std::vector<std::string> splitPath(const char* path, bool (*isSeparator)(char)) {
    std::vector<std::string> components;
    std::string current;
    for (const char* p = path;; ++p) {
        if (*p == '\0' || isSeparator(*p)) {
            components.push_back(current);
            current.clear();
            if (*p == '\0') break;
        } else {
            current += *p;
        }
    }
    return components;
}

void addIdentity(ResolvedPath& resolved, const std::string& path) {
    FileIdentity identity;
    if (identifyFile(path.c_str(), identity)) {
        resolved.keys.push_back("#" + std::to_string(identity.volume) + ":" + std::to_string(identity.file));
    }
}

#if defined(_WIN32)

bool isSeparator(char c) { return c == '/' || c == '\\'; }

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

ResolvedPath resolve(const char* path) {
    ResolvedPath resolved;
    // Paths from a drive's root and relative ones are resolved; drive-relative
    // ones ("C:x"), the current drive's root, devices, network paths and
    // streams are left to serial order.
    const bool fromDrive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                           path[1] == ':' && isSeparator(path[2]);
    const char* rest = fromDrive ? path + 2 : path;
    if (*rest == '\0' || std::strchr(rest, ':') || (!fromDrive && isSeparator(path[0]))) {
        resolved.unsure = true;
        return resolved;
    }
    char full[MAX_PATH];
    const DWORD fullLength = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    if (fullLength == 0 || fullLength >= MAX_PATH || full[1] != ':') {
        resolved.unsure = true;
        return resolved;
    }
    const std::vector<std::string> components = splitPath(full, isSeparator);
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
    if (existing) addIdentity(resolved, walked);
    return resolved;
}

#else

bool isSeparator(char c) { return c == '/'; }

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
ResolvedPath resolve(const char* path) {
    ResolvedPath resolved;
    const std::vector<std::string> components = splitPath(path, isSeparator);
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
    addIdentity(resolved, full);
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

#endif

}  // namespace

void FileAccess::read(const char* path) {
    const ResolvedPath resolved = resolve(path);
    if (resolved.unsure) barrier = true;
    reads.insert(reads.end(), resolved.keys.begin(), resolved.keys.end());
    // Whether the directories on the way exist decides what the step sees.
    reads.insert(reads.end(), resolved.missingDirectories.begin(), resolved.missingDirectories.end());
}

void FileAccess::write(const char* path) {
    const ResolvedPath resolved = resolve(path);
    if (resolved.unsure) barrier = true;
    writes.insert(writes.end(), resolved.keys.begin(), resolved.keys.end());
    reads.insert(reads.end(), resolved.missingDirectories.begin(), resolved.missingDirectories.end());
}

void FileAccess::createDirectories(const char* path) {
    const ResolvedPath resolved = resolve(path);
    if (resolved.unsure) barrier = true;
    writes.insert(writes.end(), resolved.missingDirectories.begin(), resolved.missingDirectories.end());
}
