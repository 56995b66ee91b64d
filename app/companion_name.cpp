/*
 * Accepts a name only on its first marker after the stem: with "rock" and "_d", "rock_d1.tga"
 * passes but "rock_dark_d.tga" fails.
 */
#include "app/companion_name.h"

#include <cstring>

bool isCompanionName(const char* name, const TextString& stem, const char* marker) {
    if (std::strncmp(name, stem.text(), static_cast<size_t>(stem.length)) != 0) return false;
    const char* found = std::strstr(name + stem.length, marker);
    if (!found) return false;
    const char next = found[std::strlen(marker)];
    return next == '.' || next == '_' || (next >= '0' && next <= '9');
}
