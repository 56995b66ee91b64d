/*
 * Compares two extensions letter by letter, ending on their terminators, so ".jp" does not match
 * ".jpg".
 */
#include "image/extension_match.h"

namespace {

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool sameExtension(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (lowered(*a) != lowered(*b)) return false;
    }
    return *a == *b;
}
