#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "support/allocation.h"
#include "support/archive_folder.h"
#include "support/file_operation_hook.h"
#include "support/file_owner_posix.h"
#include "support/file_replacement.h"
#include "support/host_files.h"
#include "support/special_file_posix.h"

namespace {

void closeFolder(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A link opened with O_NOFOLLOW fails with ELOOP (or, as a folder, ENOTDIR
// where the link leads to a file): either way it is the link that is refused.
bool isLinkAt(int folder, const char* name) {
    struct stat info;
    return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

void recordLinkOr(FailureReason* reason, FailureKind kind, int error) {
    if (error == ELOOP) {
        recordFailure(reason, FailureKind::throughLink);
    } else {
        recordSystemFailure(reason, kind, error);
    }
}

}  // namespace

EntryPlace::EntryPlace() = default;
EntryPlace::~EntryPlace() { closeFolder(folder_); }
EntryPlace::EntryPlace(EntryPlace&& other) noexcept
    : folder_(other.folder_), path_(std::move(other.path_)), name_(std::move(other.name_)) {
    other.folder_ = -1;
}
EntryPlace& EntryPlace::operator=(EntryPlace&& other) noexcept {
    if (this != &other) {
        closeFolder(folder_);
        folder_ = other.folder_;
        other.folder_ = -1;
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
    }
    return *this;
}

bool EntryPlace::isLink() const { return folder_ >= 0 && isLinkAt(folder_, name_.c_str()); }

bool EntryPlace::read(std::unique_ptr<uint8_t[]>& bytes, int32_t& size, FailureReason* reason) const {
    bytes.reset();
    size = 0;
    // Not waiting on a named pipe: fstat says what it is first.
    const int fd = openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        recordLinkOr(reason, FailureKind::cannotRead, errno);
        return false;
    }
    struct stat info;
    bool read = false;
    if (fstat(fd, &info) != 0) {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
    } else if (refusesSpecialFile(info.st_mode, FailureKind::cannotRead, reason)) {
        // The reason says what it is instead.
    } else if (info.st_size > INT32_MAX) {
        recordFailure(reason, FailureKind::tooLarge, static_cast<int64_t>(info.st_size));
    } else {
        const size_t length = static_cast<size_t>(info.st_size);
        std::unique_ptr<uint8_t[]> contents = allocateArray<uint8_t>(length + 1);
        size_t got = 0;
        while (contents && got < length) {
            const ssize_t n = ::read(fd, contents.get() + got, length - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (!contents) {
            recordFailure(reason, FailureKind::outOfMemory);
        } else if (got != length) {
            recordSystemFailure(reason, FailureKind::cannotRead, errno);
        } else {
            contents[length] = 0;
            bytes = std::move(contents);
            size = static_cast<int32_t>(length);
            read = true;
        }
    }
    close(fd);
    return read;
}

bool EntryPlace::remove() const {
    return folder_ >= 0 && fileOperationGoesAhead(FileOperation::removeFile) &&
           unlinkat(folder_, name_.c_str(), 0) == 0;
}

ArchiveFolder::ArchiveFolder() = default;
ArchiveFolder::~ArchiveFolder() { closeFolder(folder_); }

bool ArchiveFolder::open(const char* prefix) {
    closeFolder(folder_);
    prefix_ = prefix;
    folder_ = ::open(*prefix ? prefix : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder_ >= 0;
}

bool ArchiveFolder::reach(const char* relative, bool make, EntryPlace& place, FailureReason* reason) const {
    place = EntryPlace();
    int current = dup(folder_);
    if (current < 0) {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        return false;
    }
    const char* component = relative;
    for (const char* at = relative;; ++at) {
        if (*at != '/' && *at != '\0') continue;
        const std::string name(component, static_cast<size_t>(at - component));
        component = at + 1;
        if (*at == '\0') {
            place.folder_ = current;
            place.name_ = name;
            return true;
        }
        if (name.empty()) continue;
        int next = openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            // Made by another work at the same moment is as good as made here.
            if ((fileOperationGoesAhead(FileOperation::makeFolder) && mkdirat(current, name.c_str(), 0777) == 0) ||
                errno == EEXIST) {
                next = openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
        }
        if (next < 0) {
            const int error = errno;
            recordLinkOr(reason, FailureKind::cannotWrite, isLinkAt(current, name.c_str()) ? ELOOP : error);
            close(current);
            return false;
        }
        close(current);
        current = next;
    }
}

struct PlacedReplacement::State {
    int folder = -1;  // borrowed from the place, which outlives the replacement
    std::string name;
    std::string temporary;  // the hidden name the temporary has, if any
    int fd = -1;
};

namespace {

// The hidden name of a temporary for name in the folder, as FileReplacement
// names its own, so that either removes what the other's killed runs left.
std::string temporaryName(int folder, const std::string& name, int slot) {
    const long longest = fpathconf(folder, _PC_NAME_MAX);
    return hiddenTemporaryName(name, 0, longest > 0 ? static_cast<size_t>(longest) : size_t{NAME_MAX}, slot);
}

// Removes the hidden temporary unless a live replacement holds it locked.
// True when nothing is there any more.
bool removeAbandoned(int folder, const std::string& name) {
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    bool removed = false;
    struct stat held, named;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
        fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
        removed = unlinkat(folder, name.c_str(), 0) == 0;
    }
    close(fd);
    return removed;
}

// Gives the open temporary a hidden name in a free slot; false with errno.
bool nameTemporary(PlacedReplacement::State& state, bool nameless) {
    const std::string descriptor = "/proc/self/fd/" + std::to_string(state.fd);
    for (int slot = 0; slot < FileReplacement::temporarySlots; ++slot) {
        const std::string name = temporaryName(state.folder, state.name, slot);
        const auto make = [&] {
            if (nameless)
                return linkat(AT_FDCWD, descriptor.c_str(), state.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            const int fd =
                openat(state.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) state.fd = fd;
            return fd >= 0;
        };
        bool made = make();
        if (!made && errno == EEXIST) {
            if (removeAbandoned(state.folder, name)) {
                made = make();
            } else {
                errno = EEXIST;  // held by a live writer: the next slot
            }
        }
        if (made) {
            state.temporary = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;  // every slot is held
    return false;
}

}  // namespace

PlacedReplacement::PlacedReplacement() = default;
PlacedReplacement::~PlacedReplacement() { abandon(); }

bool PlacedReplacement::isOpen() const { return state_ && state_->fd >= 0; }

bool PlacedReplacement::open(const EntryPlace& place, FailureReason* reason) {
    abandon();
    const auto fail = [&](FailureKind kind, int error) {
        recordLinkOr(reason, kind, error);
        abandon();
        return false;
    };
    std::unique_ptr<State> state(new (std::nothrow) State);
    if (!state) return fail(FailureKind::outOfMemory, 0);
    state->folder = place.folder_;
    state->name = place.name_;
    // A new file gets the bits a plain fopen would have given it.
    mode_t mode = 0666 & ~static_cast<mode_t>(fileCreationMask());
    struct stat info;
    struct stat owner {};
    bool replacing = false;
    if (fstatat(place.folder_, place.name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return fail(FailureKind::cannotWrite, ELOOP);
        if (refusesSpecialFile(info.st_mode, FailureKind::cannotWrite, reason)) {
            abandon();
            return false;
        }
        // A file that could not be opened for writing is not replaced either.
        if (faccessat(place.folder_, place.name_.c_str(), W_OK, 0) != 0) return fail(FailureKind::cannotWrite, errno);
        mode = info.st_mode & 07777;
        owner = info;
        replacing = true;
    }
    // What killed runs left for this file goes first.
    for (int slot = 0; slot < FileReplacement::temporarySlots; ++slot) {
        removeAbandoned(place.folder_, temporaryName(place.folder_, place.name_, slot));
    }
    if (!fileOperationGoesAhead(FileOperation::createFile)) return fail(FailureKind::cannotWrite, errno);
    // Without a name until it is complete, where the file system allows.
    state->fd =
        access("/proc/self/fd", X_OK) == 0 ? openat(place.folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1;
    state_ = std::move(state);
    if (state_->fd < 0 && !nameTemporary(*state_, false)) return fail(FailureKind::cannotWrite, errno);
    if (replacing) keepOwner(state_->fd, owner);
    if (flock(state_->fd, LOCK_EX) != 0 || fchmod(state_->fd, mode) != 0) {
        return fail(FailureKind::cannotWrite, errno);
    }
    return true;
}

bool PlacedReplacement::write(const uint8_t* bytes, size_t count, FailureReason* reason) {
    if (!isOpen()) return false;
    while (count > 0) {
        if (!fileOperationGoesAhead(FileOperation::writeFile)) {
            recordSystemFailure(reason, FailureKind::cannotWrite, errno);
            return false;
        }
        const ssize_t n = ::write(state_->fd, bytes, count);
        if (n <= 0) {
            recordSystemFailure(reason, FailureKind::cannotWrite, n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool PlacedReplacement::commit(FailureReason* reason) {
    if (!isOpen()) return false;
    const auto fail = [&] {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        abandon();
        return false;
    };
    if (!fileOperationGoesAhead(FileOperation::flushFile) || fsync(state_->fd) != 0) return fail();
    // A nameless temporary gets its hidden name now; the lock keeps it.
    if (state_->temporary.empty() && !nameTemporary(*state_, true)) return fail();
    if (!fileOperationGoesAhead(FileOperation::renameFile) ||
        renameat(state_->folder, state_->temporary.c_str(), state_->folder, state_->name.c_str()) != 0) {
        return fail();
    }
    state_->temporary.clear();
    // The bytes are on disk already; closing only lets go of the lock.
    close(state_->fd);
    state_.reset();
    return true;
}

void PlacedReplacement::abandon() {
    if (!state_) return;
    const int error = errno;
    // The name goes while the lock still keeps others off it.
    if (!state_->temporary.empty() && fileOperationGoesAhead(FileOperation::removeFile)) {
        unlinkat(state_->folder, state_->temporary.c_str(), 0);
    }
    if (state_->fd >= 0) close(state_->fd);
    state_.reset();
    errno = error;
}
