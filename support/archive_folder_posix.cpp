#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "support/allocation.h"
#include "support/archive_folder.h"
#include "support/file_operation_hook.h"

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

// Six characters that differ from call to call (on any thread) and from
// process to process; a name taken already is tried again.
std::string randomSuffix() {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long state = (static_cast<unsigned long long>(getpid()) << 32) ^ ++counter ^
                               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&counter));
    state *= 0x9E3779B97F4A7C15ull;
    state ^= state >> 29;
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string suffix = ".";
    for (int i = 0; i < 6; ++i, state /= 62) suffix += digits[state % 62];
    return suffix;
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
    const int fd = openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        recordLinkOr(reason, FailureKind::cannotRead, errno);
        return false;
    }
    struct stat info;
    bool read = false;
    if (fstat(fd, &info) != 0) {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
    } else if (S_ISDIR(info.st_mode)) {
        recordSystemFailure(reason, FailureKind::cannotRead, EISDIR);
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
    std::string temporary;
    int fd = -1;
};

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
    mode_t mode = 0666;  // less the umask, as a plain fopen would give
    struct stat info;
    if (fstatat(place.folder_, place.name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return fail(FailureKind::cannotWrite, ELOOP);
        if (S_ISDIR(info.st_mode)) return fail(FailureKind::cannotWrite, EISDIR);
        // A file that could not be opened for writing is not replaced either.
        if (faccessat(place.folder_, place.name_.c_str(), W_OK, 0) != 0) return fail(FailureKind::cannotWrite, errno);
        mode = info.st_mode & 07777;
    }
    // A name too long to take the suffix is cut short, so that every name the
    // folder holds can be replaced.
    const long longest = fpathconf(place.folder_, _PC_NAME_MAX);
    const size_t nameMax = longest > 0 ? static_cast<size_t>(longest) : size_t{NAME_MAX};
    const std::string stem = place.name_.substr(0, nameMax > 7 ? std::min(place.name_.size(), nameMax - 7) : 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = stem + randomSuffix();
        if (!fileOperationGoesAhead(FileOperation::createFile)) return fail(FailureKind::cannotWrite, errno);
        const int fd =
            openat(place.folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(FailureKind::cannotWrite, errno);
        }
        state->temporary = temporary;
        state->fd = fd;
        state_ = std::move(state);
        if (mode != 0666 && fchmod(fd, mode) != 0) return fail(FailureKind::cannotWrite, errno);
        return true;
    }
    return fail(FailureKind::cannotWrite, EEXIST);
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
    const bool synced = fileOperationGoesAhead(FileOperation::flushFile) && fsync(state_->fd) == 0;
    const int syncError = errno;
    const bool closed = close(state_->fd) == 0;
    const int closeError = errno;
    state_->fd = -1;
    if (!synced || !closed) {
        recordSystemFailure(reason, FailureKind::cannotWrite, synced ? closeError : syncError);
        abandon();
        return false;
    }
    if (!fileOperationGoesAhead(FileOperation::renameFile) ||
        renameat(state_->folder, state_->temporary.c_str(), state_->folder, state_->name.c_str()) != 0) {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        abandon();
        return false;
    }
    state_.reset();
    return true;
}

void PlacedReplacement::abandon() {
    if (!state_) return;
    const int error = errno;
    if (state_->fd >= 0) close(state_->fd);
    if (!state_->temporary.empty() && fileOperationGoesAhead(FileOperation::removeFile))
        unlinkat(state_->folder, state_->temporary.c_str(), 0);
    state_.reset();
    errno = error;
}
