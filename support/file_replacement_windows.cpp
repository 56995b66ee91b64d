#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "support/entry_name_safety.h"
#include "support/file_operation_hook.h"
#include "support/file_replacement.h"
#include "support/host_files.h"
#include "support/special_file_windows.h"
#include "support/windows_error.h"
#include "support/windows_path.h"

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
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(widePath(target.c_str()).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return target;
    FindClose(search);
    const std::string name = narrowText(found.cFileName);
    return name.empty() ? target : target.substr(0, nameStart(target)) + name;
}

// A target that is no file on a disk is never written, as the write would go
// to what it is: a reserved device name (CON, NUL, COM1.tga and the like open
// the device in any folder, unless the path has the "\\?\" form), or an
// existing target that opens as a pipe or a character device.
bool refusesDevice(const std::string& target, FailureReason* reason) {
    const std::wstring wide = widePath(target.c_str());
    if (wide.compare(0, 4, L"\\\\?\\") != 0 && namesWindowsDevice(target.c_str() + nameStart(target))) {
        recordFailure(reason, FailureKind::notRegularFile, static_cast<int64_t>(SpecialFile::device));
        return true;
    }
    // A look at what is there, which no replacement's last step may meet.
    const std::lock_guard<std::mutex> replacements(fileHandleLock());
    const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;  // nothing there, or what the next steps say
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return refusesSpecialFile(type, reason);
}

// A file that could not be opened for writing is not replaced either.
bool mayReplace(const std::string& target) {
    const DWORD attributes = GetFileAttributesW(widePath(target.c_str()).c_str());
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

// Opened without FILE_SHARE_DELETE, a live temporary cannot be deleted (nor
// renamed) by anyone else; one whose writer has gone can.
HANDLE createTemporary(const std::string& name) {
    return CreateFileW(widePath(name.c_str()).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
}

bool removeAbandoned(const std::string& name) { return DeleteFileW(widePath(name.c_str()).c_str()) != 0; }

}  // namespace

std::string FileReplacement::temporaryName(const std::string& target, int slot) {
    return hiddenTemporaryName(target, nameStart(target), 255, slot);
}

// Windows has no nameless files: every temporary is named.
void FileReplacement::useNamedTemporaries(bool) {}

bool FileReplacement::open(const char* target, FailureReason* reason) {
    abandon();
    const auto fail = [&] {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        return false;
    };
    if (refusesDevice(target, reason)) {
        errno = EINVAL;
        return false;
    }
    target_ = existingName(target);
    if (!mayReplace(target_)) return fail();
    // What killed runs left for this target goes first.
    for (int slot = 0; slot < temporarySlots; ++slot) removeAbandoned(temporaryName(target_, slot));

    if (!fileOperationGoesAhead(FileOperation::createFile)) return fail();
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int slot = 0; handle == INVALID_HANDLE_VALUE && slot < temporarySlots; ++slot) {
        const std::string name = temporaryName(target_, slot);
        handle = createTemporary(name);
        DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (error == ERROR_FILE_EXISTS && removeAbandoned(name)) {
            handle = createTemporary(name);
            error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        }
        if (handle != INVALID_HANDLE_VALUE) {
            temporary_ = name;
        } else if (error != ERROR_FILE_EXISTS) {  // not held by a live writer
            errno = errnoFromWindowsError(error);
            return fail();
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EEXIST;  // every slot is held
        return fail();
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return fail();
    }
    file_ = _fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        _close(fd);
        errno = error;
        return fail();
    }
    return true;
}

// Windows has no write-back to start without waiting for it: the commit's
// flush writes every byte.
bool FileReplacement::startWriteBack() {
    writeBackFrom_ = written_;
    return true;
}

bool FileReplacement::finish() {
    if (!fileOperationGoesAhead(FileOperation::flushFile) || std::fflush(file_) != 0 || _commit(_fileno(file_)) != 0) {
        return false;
    }
    // The result must not stay hidden once it has the target's name.
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return failWithWindowsError();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) return false;
    // std::rename fails where the target exists; this replaces it in one
    // step, while no look at the target holds it open.
    if (!fileOperationGoesAhead(FileOperation::renameFile)) return false;
    DWORD error = 0;
    {
        const std::lock_guard<std::mutex> looks(fileHandleLock());
        if (!MoveFileExW(widePath(temporary_.c_str()).c_str(), widePath(target_.c_str()).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = GetLastError();
        }
    }
    if (error != 0) {
        SetLastError(error);
        return failWithWindowsError();
    }
    temporary_.clear();
    return true;
}

void FileReplacement::abandon() {
    const int error = errno;  // the reason of the failure that led here
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) removeAbandoned(temporary_);
    temporary_.clear();
    written_ = 0;
    writeBackFrom_ = 0;
    errno = error;
}
