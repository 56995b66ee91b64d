#pragma once

#include <string>

// Where a user keeps the options the program reads before its command line's.

// The defaults file's path on this host: "dunerise.options" beside the
// program on Windows; elsewhere "$XDG_CONFIG_HOME/dunerise/options", or
// "~/.config/dunerise/options" where that variable is unset or empty. Empty
// when the host cannot say (no home folder).
std::string defaultsFilePath();

// The value of the environment variable `name`, in UTF-8; false when it is unset.
bool environmentValue(const char* name, std::string& value);
