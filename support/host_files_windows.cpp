#include <windows.h>

#include <cstring>
#include <string>

#include "support/host_files.h"
#include "support/windows_error.h"
#include "support/windows_path.h"

// Every path goes through widePath: the wide calls with the "\\?\" form reach
// past 260 characters, which the narrow ones do not.

bool separatesFolders(char ch) { return ch == '/' || ch == '\\'; }

FILE* openFile(const char* path, const char* mode) {
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(widePath(path).c_str(), wideMode.c_str());
}

bool fileNamesIgnoreCase() { return true; }

// Windows gives files no permission bits of this kind.
uint32_t fileCreationMask() { return 0; }

bool makeDirectory(const char* path) {
    return CreateDirectoryW(widePath(path).c_str(), nullptr) != 0 || failWithWindowsError();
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
