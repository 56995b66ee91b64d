#include "support/windows_path.h"

#include <windows.h>

#include <vector>

namespace {

// Where the plain form ends: CreateDirectory takes 12 characters fewer than
// MAX_PATH, for the 8.3 name a file in the folder could get.
constexpr size_t plainLength = MAX_PATH - 12;

std::wstring wideText(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    return std::wstring(wide.data());
}

bool startsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// The path made absolute, with "/", "." and ".." resolved; empty when it
// cannot be.
std::wstring fullPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    if (length == 0) return std::wstring();
    if (length < MAX_PATH) return std::wstring(buffer, length);
    std::vector<wchar_t> longer(length);
    const DWORD needed = length;
    length = GetFullPathNameW(path.c_str(), needed, longer.data(), nullptr);
    if (length == 0 || length >= needed) return std::wstring();
    return std::wstring(longer.data(), length);
}

}  // namespace

std::wstring widePath(const char* path) {
    std::wstring wide = wideText(path);
    // In the "\\?\" form the system takes every character as it stands, so
    // a "/" that joined a name to such a path would be part of a name (which
    // no name may hold): there it separates folders as everywhere else.
    if (startsWith(wide, L"\\\\?\\")) {
        for (wchar_t& c : wide) c = c == L'/' ? L'\\' : c;
        return wide;
    }
    if (wide.empty() || startsWith(wide, L"\\\\.\\")) return wide;
    // The limit holds for the absolute path: a short relative path in a deep
    // current folder needs the long form too.
    const std::wstring absolute = fullPath(wide);
    if (absolute.size() < plainLength) return wide;
    if (startsWith(absolute, L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
    if (absolute.size() >= 2 && absolute[1] == L':') return L"\\\\?\\" + absolute;
    return wide;
}

std::string narrowText(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::vector<char> narrow(static_cast<size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    return std::string(narrow.data());
}
