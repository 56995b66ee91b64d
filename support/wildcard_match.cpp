#include "support/wildcard_match.h"

namespace {

// How many code units the character at `at` takes.
size_t characterLength(const std::u16string& text, size_t at) {
    const bool pair = text[at] >= 0xD800 && text[at] <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
                      text[at + 1] <= 0xDFFF;
    return pair ? 2 : 1;
}

}  // namespace

bool matchesWildcard(const std::u16string& pattern, const std::u16string& name, bool (*same)(char16_t, char16_t)) {
    size_t p = 0;
    size_t n = 0;
    // Where the last "*" was, and where in the name its run ends now: on a
    // mismatch that run takes one more character.
    size_t star = std::u16string::npos;
    size_t starEnd = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            starEnd = n;
            continue;
        }
        if (p < pattern.size() && pattern[p] == u'?') {
            ++p;
            n += characterLength(name, n);
            continue;
        }
        if (p < pattern.size() && same(pattern[p], name[n])) {
            ++p;
            ++n;
            continue;
        }
        if (star == std::u16string::npos) return false;
        starEnd += characterLength(name, starEnd);
        p = star + 1;
        n = starEnd;
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}
