#include "support/entry_name_safety.h"

namespace {

bool isSeparator(char ch) { return ch == '/' || ch == '\\'; }

}  // namespace

bool isSafeEntryName(const char* name) {
    if (isSeparator(name[0])) return false;
    const char* component = name;
    for (const char* at = name;; ++at) {
        if (*at == ':') return false;
        if (*at == '\0' || isSeparator(*at)) {
            if (at - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*at == '\0') return true;
            component = at + 1;
        }
    }
}
