#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/host_files.h"
#include "support/special_file_windows.h"
#include "support/windows_error.h"
#include "support/windows_path.h"

// Every path goes through widePath: the wide calls with the "\\?\" form reach
// past 260 characters, which the narrow ones do not.

bool separatesFolders(char ch) { return ch == '/' || ch == '\\'; }

// Opening a pipe or a device here does not wait; reading it would. What the
// handle is (a disk file, or a character device such as CON, a pipe) is known
// before that.
FILE* openFileToRead(const char* path, FailureReason* reason) {
    errno = 0;
    FILE* file = _wfopen(widePath(path).c_str(), L"rb");
    if (!file) {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
        return nullptr;
    }
    const DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
    if (!refusesSpecialFile(type, reason)) return file;
    std::fclose(file);
    errno = EINVAL;
    return nullptr;
}

bool fileNamesIgnoreCase() { return true; }

// Windows gives files no permission bits of this kind.
uint32_t fileCreationMask() { return 0; }

bool makeDirectory(const char* path) {
    return CreateDirectoryW(widePath(path).c_str(), nullptr) != 0 || failWithWindowsError();
}

char folderSeparator() { return '\\'; }

bool keepsFileName(const char* name) {
    const size_t length = std::strlen(name);
    return length == 0 || (name[length - 1] != ' ' && name[length - 1] != '.');
}

bool removeFolder(const char* path) {
    return RemoveDirectoryW(widePath(path).c_str()) != 0 || failWithWindowsError();
}

bool isFolder(const char* path) {
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isLink(const char* path) {
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool removeFile(const char* path) { return DeleteFileW(widePath(path).c_str()) != 0 || failWithWindowsError(); }

// st_ino is always 0 here: the volume's serial number and the file's index
// on it identify a file.
std::mutex& fileHandleLock() {
    static std::mutex lock;
    return lock;
}

bool identifyFile(const char* path, FileIdentity& identity) {
    const std::lock_guard<std::mutex> replacements(fileHandleLock());
    const HANDLE file = CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failWithWindowsError();
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0 || failWithWindowsError();
    CloseHandle(file);
    if (!known) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}
