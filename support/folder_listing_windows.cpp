#include "support/folder_listing.h"

#include <windows.h>

#include <algorithm>

#include "support/windows_path.h"

bool listFolderFiles(const char* folder, std::vector<std::string>& names) {
    names.clear();
    const std::wstring pattern = widePath(pathInFolder(folder, "*").c_str());
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    std::vector<std::wstring> wide;
    do {
        // Folders and devices are no files to convert; a link counts as what it leads to.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) continue;
        wide.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Without case, as the file system compares names; equal names keep the byte order.
    std::sort(wide.begin(), wide.end(), [](const std::wstring& a, const std::wstring& b) {
        const int order =
            CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE);
        return order == CSTR_EQUAL ? a < b : order == CSTR_LESS_THAN;
    });
    for (const std::wstring& name : wide) {
        const std::string narrow = narrowText(name.c_str());
        if (!narrow.empty()) names.push_back(narrow);
    }
    return true;
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}
