#include "support/file_replacement.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "support/file_operation_hook.h"
#include "support/windows_error.h"

namespace {

// Where the last component of a path begins.
size_t nameStart(const std::string& path) {
    const size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The target under the name the directory holds it by, so that Map.TGA
// written as Map.tga keeps its own name. A name with wildcards names no
// existing file here.
std::string existingName(const std::string& target) {
    if (target.find_first_of("*?") != std::string::npos) return target;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(target.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return target;
    FindClose(search);
    return target.substr(0, nameStart(target)) + found.cFileName;
}

// A file that could not be opened for writing is not replaced either.
bool mayReplace(const std::string& target) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        errno = EACCES;
        return false;
    }
    return true;
}

// Six characters that differ from call to call (on any thread) and from
// process to process; a name taken already is tried again.
std::string randomSuffix() {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long state =
        (GetTickCount64() << 20) ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 40) ^ ++counter;
    state *= 0x9E3779B97F4A7C15ull;
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix = ".";
    for (int i = 0; i < 6; ++i, state /= 36) suffix += digits[state % 36];
    return suffix;
}

// The target's name with a random suffix, in the target's directory, cut
// short where the name would outgrow the 255 characters of a component.
std::string temporaryName(const std::string& target) {
    const size_t start = nameStart(target);
    const size_t kept = std::min(target.size() - start, size_t{255 - 7});
    return target.substr(0, start + kept) + randomSuffix();
}

}  // namespace

bool FileReplacement::open(const char* target) {
    abandon();
    target_ = existingName(target);
    if (!mayReplace(target_)) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(target_);
        if (!fileOperationGoesAhead(FileOperation::createFile)) return false;
        const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        temporary_ = name;
        file_ = _fdopen(fd, "wb");
        if (!file_) {
            const int error = errno;
            _close(fd);
            errno = error;
            return false;
        }
        return true;
    }
    return false;
}

bool FileReplacement::flushToDisk(FILE* file) { return _commit(_fileno(file)) == 0; }

// std::rename fails where the target exists; this replaces it in one step.
bool FileReplacement::replaceTarget(const std::string& temporary, const std::string& target) {
    return MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
           failWithWindowsError();
}
