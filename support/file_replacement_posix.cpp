#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "support/file_operation_hook.h"
#include "support/file_owner_posix.h"
#include "support/file_replacement.h"
#include "support/host_files.h"
#include "support/special_file_posix.h"

namespace {

std::atomic<bool> namedTemporaries{false};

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

size_t nameStart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string directoryOf(const std::string& path) {
    const size_t start = nameStart(path);
    return start == 0 ? "." : path.substr(0, start);
}

// A new file gets the permission bits a plain fopen would have given it.
mode_t newFileMode() { return 0666 & ~static_cast<mode_t>(fileCreationMask()); }

// Removes the hidden temporary at path unless a live replacement holds it:
// every writer keeps an exclusive lock on its temporary until it is in place,
// and the lock goes with the process that took it. True when nothing is
// there any more. A lock taken on what the name no longer names removes
// nothing.
bool removeAbandoned(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    bool removed = false;
    struct stat held, named;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        removed = unlink(path.c_str()) == 0;
    }
    close(fd);
    return removed;
}

// A file without a name in the folder, when the file system makes one and a
// name can be given to it later (through /proc/self/fd).
int openNameless(const std::string& target, mode_t mode) {
    if (namedTemporaries || access("/proc/self/fd", X_OK) != 0) return -1;
    return ::open(directoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

}  // namespace

std::string FileReplacement::temporaryName(const std::string& target, int slot) {
    const long longest = pathconf(directoryOf(target).c_str(), _PC_NAME_MAX);
    return hiddenTemporaryName(target, nameStart(target), longest > 0 ? static_cast<size_t>(longest) : size_t{NAME_MAX},
                               slot);
}

void FileReplacement::useNamedTemporaries(bool named) { namedTemporaries = named; }

bool FileReplacement::open(const char* target, FailureReason* reason) {
    abandon();
    const auto fail = [&] {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        return false;
    };
    target_ = resolveTarget(target);
    // An existing target keeps its permission bits, and its owner where it can.
    struct stat replaced;
    const bool replacing = stat(target_.c_str(), &replaced) == 0;
    if (replacing && refusesSpecialFile(replaced.st_mode, FailureKind::cannotWrite, reason)) {
        errno = reason && reason->systemError != 0 ? reason->systemError : EINVAL;
        return false;
    }
    // A file that could not be opened for writing is not replaced either.
    if (replacing && access(target_.c_str(), W_OK) != 0) return fail();
    // What killed runs left for this target goes first.
    for (int slot = 0; slot < temporarySlots; ++slot) removeAbandoned(temporaryName(target_, slot));

    const mode_t mode = replacing ? replaced.st_mode & 07777 : newFileMode();
    if (!fileOperationGoesAhead(FileOperation::createFile)) return fail();
    int fd = openNameless(target_, mode);
    for (int slot = 0; fd < 0 && slot < temporarySlots; ++slot) {
        const std::string name = temporaryName(target_, slot);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            if (removeAbandoned(name)) {
                fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            } else {
                errno = EEXIST;  // held by a live writer: the next slot
            }
        }
        if (fd >= 0) {
            temporary_ = name;
        } else if (errno != EEXIST) {
            return fail();
        }
    }
    if (fd < 0) {
        errno = EEXIST;  // every slot is held
        return fail();
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        close(fd);
        errno = error;
        return fail();
    }
    // A file system without locks still takes the replacement; only the
    // guard against another run's removal of leftovers is missing there.
    flock(fd, LOCK_EX);
    if (replacing) keepOwner(fd, replaced);
    return fchmod(fd, mode) == 0 || fail();
}

bool FileReplacement::startWriteBack() {
    if (std::fflush(file_) != 0) return false;
#if defined(SYNC_FILE_RANGE_WRITE)
    // Only a start, never a wait: the commit's fsync waits for the bytes and
    // tells what failed.
    sync_file_range(fileno(file_), writeBackFrom_, written_ - writeBackFrom_, SYNC_FILE_RANGE_WRITE);
#endif
    writeBackFrom_ = written_;
    return true;
}

bool FileReplacement::finish() {
    const int fd = fileno(file_);
    if (!fileOperationGoesAhead(FileOperation::flushFile) || std::fflush(file_) != 0 || fsync(fd) != 0) return false;
    // A nameless temporary gets its hidden name now; the lock keeps it.
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    for (int slot = 0; temporary_.empty() && slot < temporarySlots; ++slot) {
        const std::string name = temporaryName(target_, slot);
        bool linked = linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno == EEXIST) {
            if (removeAbandoned(name)) {
                linked = linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            } else {
                errno = EEXIST;  // held by a live writer: the next slot
            }
        }
        if (linked) {
            temporary_ = name;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (temporary_.empty()) errno = EEXIST;
    if (temporary_.empty() || !fileOperationGoesAhead(FileOperation::renameFile) ||
        std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return false;
    temporary_.clear();
    // The bytes are on disk already; closing only lets go of the lock.
    std::fclose(file_);
    file_ = nullptr;
    return true;
}

void FileReplacement::abandon() {
    const int error = errno;  // the reason of the failure that led here
    // The name goes while the lock still keeps others off it.
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    if (file_) std::fclose(file_);
    file_ = nullptr;
    written_ = 0;
    writeBackFrom_ = 0;
    errno = error;
}
