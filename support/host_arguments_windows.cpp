#include "support/host_arguments.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "support/wildcard_match.h"
#include "support/windows_path.h"

namespace {

// The name's units as the matcher takes them.
std::u16string units(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Letters equal without case, as the file system compares names.
bool sameIgnoringCase(char16_t a, char16_t b) {
    const wchar_t left = static_cast<wchar_t>(a);
    const wchar_t right = static_cast<wchar_t>(b);
    return CompareStringOrdinal(&left, 1, &right, 1, TRUE) == CSTR_EQUAL;
}

// By name without case; names equal so (possible in folders that keep case)
// by their code units, so that the order is always the same.
bool comesBefore(const std::wstring& a, const std::wstring& b) {
    const int order =
        CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE);
    if (order != CSTR_EQUAL) return order == CSTR_LESS_THAN;
    return a < b;
}

}  // namespace

std::vector<CommandWord> hostArguments(int argc, char** argv) {
    std::vector<CommandWord> asGiven;
    for (int i = 0; i < argc; ++i) asGiven.push_back(CommandWord{argv[i], false});
    const wchar_t* line = GetCommandLineW();
    if (!line) return asGiven;
    std::vector<CommandWord> words = splitWindowsCommandLine(narrowText(line));
    // The name the program was started by may be written otherwise; the
    // arguments must be the runtime's own, or nothing is expanded.
    if (words.size() != asGiven.size()) return asGiven;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].text != asGiven[i].text) return asGiven;
    }
    words[0] = asGiven[0];
    return words;
}

std::vector<std::string> filesMatching(const std::string& pattern) {
    // The folder part: up to the last separator, or the drive of "C:*.tga".
    const size_t cut = pattern.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
    const std::string namePattern = pattern.substr(folder.size());
    // FindFirstFile takes patterns in the last part only.
    if (folder.find_first_of("*?") != std::string::npos || namePattern.find_first_of("*?") == std::string::npos) {
        return {};
    }
    const std::wstring widePattern = widePath(pattern.c_str());
    const std::u16string nameUnits = units(widePath(namePattern.c_str()));
    if (widePattern.empty() || nameUnits.empty()) return {};

    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileExW(widePattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return {};
    std::vector<std::wstring> names;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // FindFirstFile also matches the short 8.3 aliases ("*.tga" finds
        // "a.tgax" by "A~1.TGA"): only the names themselves count.
        if (!matchesWildcard(nameUnits, units(name), sameIgnoringCase)) continue;
        names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);

    std::sort(names.begin(), names.end(), comesBefore);
    std::vector<std::string> paths;
    for (const std::wstring& name : names) {
        const std::string narrow = narrowText(name.c_str());
        // A name without a form in the code page cannot be opened by it.
        if (!narrow.empty()) paths.push_back(folder + narrow);
    }
    return paths;
}
