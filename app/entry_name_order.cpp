/*
 * Both functions compare through orderedByte, so the sort order and the prefix test agree on which
 * bytes are equal.
 */
#include "app/entry_name_order.h"

namespace {

int orderedByte(char ch) { return ch == '_' ? '-' : static_cast<signed char>(ch); }

}  // namespace

int compareEntryNames(const char* first, const char* second) {
    for (;; ++first, ++second) {
        const int a = orderedByte(*first);
        const int b = orderedByte(*second);
        // "a_b" against "a-b" runs to both ends and returns 0.
        if (a != b || a == 0) return a - b;
    }
}

bool hasEntryNamePrefix(const char* name, const char* prefix, int32_t prefixLength) {
    for (int32_t i = 0; i < prefixLength; ++i) {
        if (name[i] == '\0' || orderedByte(name[i]) != orderedByte(prefix[i])) return false;
    }
    return true;
}
