#pragma once

#include <string>

// Whether name matches pattern, in which "*" stands for any run of characters
// (none included) and "?" for exactly one (a surrogate pair is one); every
// other character of the pattern must equal the name's by `same`. Names are
// UTF-16, as the Windows file system keeps them.
bool matchesWildcard(const std::u16string& pattern, const std::u16string& name, bool (*same)(char16_t, char16_t));
