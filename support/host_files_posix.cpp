/*
 * Answers the host questions with plain POSIX calls, most of them one call whose errno is left for
 * the caller. Opening a file takes more steps: it is opened without waiting, checked by its
 * descriptor and only then turned into a stream, so the file checked is the very one that is read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/host_files.h"
#include "support/special_file_posix.h"

bool separatesFolders(char ch) { return ch == '/'; }

FILE* openFileToRead(const char* path, FailureReason* reason) {
    // Without O_NONBLOCK a named pipe would wait for a writer before fstat
    // could say what it is.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
        return nullptr;
    }
    struct stat info;
    FailureReason refusal;
    // The descriptor is still ours on these paths, so it is closed here. errno is set last,
    // because close may change it.
    const auto fail = [&](int error) {
        close(fd);
        if (reason) *reason = refusal;
        errno = error;
        return nullptr;
    };
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        recordSystemFailure(&refusal, FailureKind::cannotRead, error);
        return fail(error);
    }
    if (refusesSpecialFile(info.st_mode, FailureKind::cannotRead, &refusal)) {
        // A refusal without a system error still leaves errno set, to EINVAL.
        return fail(refusal.systemError != 0 ? refusal.systemError : EINVAL);
    }
    const int flags = fcntl(fd, F_GETFL);
    // Reads should block as usual again, so only the O_NONBLOCK bit is taken out. Once fdopen
    // succeeds, the stream owns the descriptor and fclose closes it.
    FILE* file = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        const int error = errno;
        recordSystemFailure(&refusal, FailureKind::cannotRead, error);
        return fail(error);
    }
    return file;
}

bool fileNamesIgnoreCase() { return false; }

uint32_t fileCreationMask() {
    // Worked out once, at the first call; a later change of the umask is not seen.
    static const uint32_t mask = [] {
        // The kernel shows it in the process's status (Linux 4.7 and later).
        if (FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            // The field is octal: "0022" is read as 18.
            unsigned value = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &value) == 1;
            std::fclose(status);
            if (found) return static_cast<uint32_t>(value);
        }
        const mode_t old = umask(0);
        umask(old);
        return static_cast<uint32_t>(old);
    }();
    return mask;
}

// The kernel takes the umask's bits away: with 022 the folder gets 0755.
bool makeDirectory(const char* path) { return mkdir(path, 0777) == 0; }

char folderSeparator() { return '/'; }

bool keepsFileName(const char*) { return true; }

bool removeFolder(const char* path) { return rmdir(path) == 0; }

bool isFolder(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool isLink(const char* path) {
    struct stat info;
    // lstat looks at the link itself; stat would report what it leads to.
    return lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool removeFile(const char* path) { return unlink(path) == 0; }

std::mutex& fileHandleLock() {
    static std::mutex lock;
    return lock;
}

bool identifyFile(const char* path, FileIdentity& identity) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    // Inode numbers repeat between file systems, so the device is needed too. stat follows links,
    // so a link and its target give the same identity.
    identity.volume = static_cast<uint64_t>(info.st_dev);
    identity.file = static_cast<uint64_t>(info.st_ino);
    return true;
}
