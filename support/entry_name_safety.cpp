#include "support/entry_name_safety.h"

namespace {

bool isSeparator(char ch) { return ch == '/' || ch == '\\'; }

bool isAsciiLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

}  // namespace

bool isSafeEntryName(const char* name) {
    if (isSeparator(name[0])) return false;
    if (isAsciiLetter(name[0]) && name[1] == ':') return false;
    const char* component = name;
    for (const char* at = name;; ++at) {
        if (*at == '\0' || isSeparator(*at)) {
            if (at - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*at == '\0') return true;
            component = at + 1;
        }
    }
}
