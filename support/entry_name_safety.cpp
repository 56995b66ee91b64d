#include "support/entry_name_safety.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

bool isSeparator(char ch) { return ch == '/' || ch == '\\'; }

char upper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// Whether the first length bytes of text are word, letters without case.
bool equalsIgnoringCase(const char* text, size_t length, const char* word) {
    if (std::strlen(word) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (upper(text[i]) != word[i]) return false;
    }
    return true;
}

// Whether the length bytes at text are one digit Windows counts in a port's
// name: 0 to 9, or a superscript 1, 2 or 3 (U+00B9, U+00B2, U+00B3 in UTF-8).
bool isPortDigit(const char* text, size_t length) {
    if (length == 1) return text[0] >= '0' && text[0] <= '9';
    if (length != 2 || static_cast<unsigned char>(text[0]) != 0xC2) return false;
    const unsigned char second = static_cast<unsigned char>(text[1]);
    return second == 0xB9 || second == 0xB2 || second == 0xB3;
}

// Whether one component, length bytes at text, is a device's name. Windows
// looks only at what comes before the first "." and drops the spaces at the
// end of that.
bool isDeviceComponent(const char* text, size_t length) {
    const void* dot = std::memchr(text, '.', length);
    if (dot) length = static_cast<size_t>(static_cast<const char*>(dot) - text);
    while (length > 0 && text[length - 1] == ' ') --length;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (equalsIgnoringCase(text, length, device)) return true;
    }
    return length >= 4 && (equalsIgnoringCase(text, 3, "COM") || equalsIgnoringCase(text, 3, "LPT")) &&
           isPortDigit(text + 3, length - 3);
}

}  // namespace

bool namesWindowsDevice(const char* name) {
    const char* component = name;
    for (const char* at = name;; ++at) {
        if (*at == '\0' || isSeparator(*at)) {
            if (isDeviceComponent(component, static_cast<size_t>(at - component))) return true;
            if (*at == '\0') return false;
            component = at + 1;
        }
    }
}

bool isSafeEntryName(const char* name) {
    if (isSeparator(name[0])) return false;
    const char* component = name;
    for (const char* at = name;; ++at) {
        if (*at == ':') return false;
        if (*at == '\0' || isSeparator(*at)) {
            if (at - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*at == '\0') break;
            component = at + 1;
        }
    }
    return !namesWindowsDevice(name);
}
