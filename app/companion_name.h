#pragma once

#include "support/text_string.h"

// Whether name is a companion of the kind marker ("_d" or "_s") of the normal
// map with this stem: it begins with the stem (with case), and the first
// marker in the rest of it is followed by ".", "_" or a digit.
bool isCompanionName(const char* name, const TextString& stem, const char* marker);
