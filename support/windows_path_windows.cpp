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

}  // namespace

std::wstring widePath(const char* path) {
    std::wstring wide = wideText(path);
    if (wide.size() < plainLength || startsWith(wide, L"\\\\?\\") || startsWith(wide, L"\\\\.\\")) return wide;
    // The "\\?\" form is taken literally: "/", "." and ".." are resolved first.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::vector<wchar_t> full(needed);
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return wide;
    const std::wstring absolute(full.data(), length);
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
