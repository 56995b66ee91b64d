/*
 * Finds the options file from the running program's own path, and reads environment variables
 * through the wide call so that their values come out as UTF-8.
 */
#include "support/host_defaults.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/windows_path.h"

std::string defaultsFilePath() {
    // The program's own path may be longer than MAX_PATH: grow until it fits.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        // A path that was cut off returns the full buffer size, so only a smaller length means it
        // is whole.
        if (length < path.size()) break;
        // Doubling from 260 makes 33280 the last size tried.
        if (path.size() > 32768) return "";
        path.resize(path.size() * 2);
    }
    std::string program = narrowText(path.data());
    const size_t folderEnd = program.find_last_of("\\/");
    if (program.empty() || folderEnd == std::string::npos) return "";
    return program.substr(0, folderEnd + 1) + "dunerise.options";
}

bool environmentValue(const char* name, std::string& value) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    const wchar_t* text = _wgetenv(wideName.c_str());
    if (!text) return false;
    value = narrowText(text);
    return true;
}
