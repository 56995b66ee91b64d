#include "support/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "support/file_operation_hook.h"

namespace {

// Writing through a symbolic link replaces the file it points at, as opening
// the link for writing would, and keeps the link.
std::string resolveTarget(const char* path) {
    struct stat info;
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = realpath(path, nullptr)) {
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
    }
    return path;
}

// The target's name with a random suffix, in the target's directory. A name
// too long to take the suffix is cut short, so that every name the directory
// holds can be replaced.
std::string temporaryPattern(const std::string& target) {
    const char suffix[] = ".XXXXXX";
    const size_t suffixLength = sizeof suffix - 1;
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string directory = nameStart == 0 ? "." : target.substr(0, nameStart);
    const long longest = pathconf(directory.c_str(), _PC_NAME_MAX);
    const size_t nameMax = longest > 0 ? static_cast<size_t>(longest) : size_t{NAME_MAX};
    const size_t kept = nameMax > suffixLength ? std::min(target.size() - nameStart, nameMax - suffixLength) : 0;
    return target.substr(0, nameStart + kept) + suffix;
}

// An existing target keeps its permission bits; a new file gets those a plain
// fopen would have given it.
mode_t modeForTarget(const std::string& target) {
    struct stat info;
    if (stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool FileReplacement::open(const char* target) {
    abandon();
    target_ = resolveTarget(target);
    // A file that could not be opened for writing is not replaced either.
    if (access(target_.c_str(), F_OK) == 0 && access(target_.c_str(), W_OK) != 0) return false;
    std::string pattern = temporaryPattern(target_);
    if (!fileOperationGoesAhead(FileOperation::createFile)) return false;
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) return false;
    temporary_ = pattern;
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    return fchmod(fd, modeForTarget(target_)) == 0;
}

bool FileReplacement::flushToDisk(FILE* file) { return fsync(fileno(file)) == 0; }

bool FileReplacement::replaceTarget(const std::string& temporary, const std::string& target) {
    return std::rename(temporary.c_str(), target.c_str()) == 0;
}
