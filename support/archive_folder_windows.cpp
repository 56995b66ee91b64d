/*
 * Finds, reads, deletes and replaces files below an archive's folder on Windows, working with path
 * strings instead of open folder handles. ArchiveFolder::open stores the prefix, and reach extends
 * it one checked component at a time into the path an EntryPlace carries. The last component is
 * not checked by reach, so read, remove and PlacedReplacement::open each test it for a link
 * themselves. Replacing a file goes through open, write and commit in that order, with a
 * FileReplacement doing the work underneath.
 */
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "support/allocation.h"
#include "support/archive_folder.h"
#include "support/file_operation_hook.h"
#include "support/file_replacement.h"
#include "support/windows_error.h"
#include "support/windows_path.h"

// Windows has no calls that open a file relative to a folder handle: each
// component's attributes are looked at before it is used, and a reparse point
// (a link, a junction) is refused.

namespace {

// A path whose attributes cannot be read counts as no link, so a missing file passes here and the
// operation that follows reports the error.
bool isReparsePoint(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widePath(path.c_str()).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// The place owns only strings here and folder_ keeps its -1, so the defaulted moves and destructor
// have no handle to hand over or close.
EntryPlace::EntryPlace() = default;
EntryPlace::~EntryPlace() = default;
EntryPlace::EntryPlace(EntryPlace&& other) noexcept = default;
EntryPlace& EntryPlace::operator=(EntryPlace&& other) noexcept = default;

bool EntryPlace::isLink() const { return isReparsePoint(path_); }

bool EntryPlace::read(std::unique_ptr<uint8_t[]>& bytes, int32_t& size, FailureReason* reason) const {
    bytes.reset();
    size = 0;
    if (isLink()) {
        recordFailure(reason, FailureKind::throughLink);
        return false;
    }
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass for a folder, hence the comparison
    // first; a missing file goes on to _wfopen, whose errno tells why.
    const DWORD attributes = GetFileAttributesW(widePath(path_.c_str()).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        recordSystemFailure(reason, FailureKind::cannotRead, EISDIR);
        return false;
    }
    errno = 0;
    FILE* file = _wfopen(widePath(path_.c_str()).c_str(), L"rb");
    if (!file) {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
        return false;
    }
    bool read = false;
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
    } else {
        // The 64-bit calls matter because long has 32 bits on Windows. A length of 2147483647 is
        // still accepted, 2147483648 is tooLarge.
        const long long end = _ftelli64(file);
        if (end < 0) {
            recordSystemFailure(reason, FailureKind::cannotRead, errno);
        } else if (end > INT32_MAX) {
            recordFailure(reason, FailureKind::tooLarge, end);
        } else if (_fseeki64(file, 0, SEEK_SET) != 0) {
            recordSystemFailure(reason, FailureKind::cannotRead, errno);
        } else {
            const size_t length = static_cast<size_t>(end);
            std::unique_ptr<uint8_t[]> contents = allocateArray<uint8_t>(length + 1);
            if (!contents) {
                recordFailure(reason, FailureKind::outOfMemory);
            } else if (length > 0 && std::fread(contents.get(), 1, length, file) != length) {
                recordSystemFailure(reason, FailureKind::cannotRead, errno);
            } else {
                // The NUL is not counted in size: a 5-byte file gives size 5 with bytes[5] zero,
                // and an empty file gives size 0 with a single NUL byte.
                contents[length] = 0;
                bytes = std::move(contents);
                size = static_cast<int32_t>(length);
                read = true;
            }
        }
    }
    std::fclose(file);
    return read;
}

bool EntryPlace::remove() const {
    return !isLink() && fileOperationGoesAhead(FileOperation::removeFile) &&
           (DeleteFileW(widePath(path_.c_str()).c_str()) != 0 || failWithWindowsError());
}

ArchiveFolder::ArchiveFolder() = default;
ArchiveFolder::~ArchiveFolder() = default;

bool ArchiveFolder::open(const char* prefix) {
    prefix_ = prefix;
    // An empty prefix has no attributes to query; paths built on it are relative and so start at
    // the current folder.
    if (!*prefix) return true;
    const DWORD attributes = GetFileAttributesW(widePath(prefix).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failWithWindowsError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// With prefix "game/" and relative "a//b.txt", "game/a" is checked, the empty component is
// skipped, and the place gets the path "game/a/b.txt". The prefix is joined as it stands, so it
// must be empty or end in a separator.
bool ArchiveFolder::reach(const char* relative, bool make, EntryPlace& place, FailureReason* reason) const {
    place = EntryPlace();
    std::string path = prefix_;
    const char* component = relative;
    for (const char* at = relative;; ++at) {
        if (*at != '/' && *at != '\0') continue;
        const std::string name(component, static_cast<size_t>(at - component));
        component = at + 1;
        if (*at == '\0') {
            place.path_ = path + name;
            place.name_ = name;
            return true;
        }
        if (name.empty()) continue;
        path += name;
        DWORD attributes = GetFileAttributesW(widePath(path.c_str()).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES && make) {
            if (fileOperationGoesAhead(FileOperation::makeFolder))
                CreateDirectoryW(widePath(path.c_str()).c_str(),
                                 nullptr);  // made by another work at the same moment is as good
            // Asking again, instead of relying on CreateDirectoryW's result, accepts a folder that
            // appeared meanwhile and still puts it through the checks below.
            attributes = GetFileAttributesW(widePath(path.c_str()).c_str());
        }
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            failWithWindowsError();
            recordSystemFailure(reason, FailureKind::cannotWrite, errno);
            return false;
        }
        // Tested before the folder bit, since a link to a file lacks that bit and would otherwise
        // be reported as ENOTDIR.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            recordFailure(reason, FailureKind::throughLink);
            return false;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            recordSystemFailure(reason, FailureKind::cannotWrite, ENOTDIR);
            return false;
        }
        path += '/';
    }
}

struct PlacedReplacement::State {
    FileReplacement file;
};

// Defaulted only after State is complete, because unique_ptr needs the full type to delete it.
PlacedReplacement::PlacedReplacement() = default;
PlacedReplacement::~PlacedReplacement() = default;

bool PlacedReplacement::isOpen() const { return state_ != nullptr; }

bool PlacedReplacement::open(const EntryPlace& place, FailureReason* reason) {
    abandon();
    if (place.isLink()) {
        recordFailure(reason, FailureKind::throughLink);
        return false;
    }
    std::unique_ptr<State> state(new (std::nothrow) State);
    if (!state) {
        recordFailure(reason, FailureKind::outOfMemory);
        return false;
    }
    // On failure the local state is destroyed and state_ stays null, so isOpen is true only after
    // a successful open.
    if (!state->file.open(place.path_.c_str(), reason)) return false;
    state_ = std::move(state);
    return true;
}

bool PlacedReplacement::write(const uint8_t* bytes, size_t count, FailureReason* reason) {
    if (!state_) return false;
    // Cleared so that a failure which sets no errno is not recorded with a stale one.
    errno = 0;
    if (state_->file.write(bytes, count)) return true;
    recordSystemFailure(reason, FailureKind::cannotWrite, errno);
    return false;
}

bool PlacedReplacement::commit(FailureReason* reason) {
    if (!state_) return false;
    errno = 0;
    const bool committed = state_->file.commit();
    if (!committed) recordSystemFailure(reason, FailureKind::cannotWrite, errno);
    // Dropped whether or not the commit succeeded, so a retry needs a new open; errno is recorded
    // before the destructor runs and could change it.
    state_.reset();
    return committed;
}

void PlacedReplacement::abandon() { state_.reset(); }
