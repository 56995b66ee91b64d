#pragma once

#include <string>

#include "app/settings.h"

// The usage text printed without arguments, as it has always read, with the
// defaults of `defaults`.
std::string usageText(const Settings& defaults);

// What --help prints: the usage text, a line for each option it does not name
// (from the option table), which -invertflags value suits which maps, and
// examples.
std::string helpText(const Settings& defaults);
