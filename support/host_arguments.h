#pragma once

#include <string>
#include <vector>

#include "support/command_line_words.h"

// The program's arguments, its name first, with the patterns among them
// marked. A POSIX shell has expanded every pattern before the program starts:
// the arguments come as they are, none marked. A Windows shell hands them on
// as typed: they are read again from the process's command line, so that
// patterns are found quoted or not. Where that reading does not give the runtime's own
// arguments, these are taken as they are, none marked.
std::vector<CommandWord> hostArguments(int argc, char** argv);

// The files and folders whose names match the last part of pattern ("*" any
// run of characters, "?" one, without case), sorted by name without case,
// each with the folder part of the pattern as it was typed ("maps\*.tga"
// gives "maps\a.tga", ...). Empty when nothing matches, when a folder part
// holds a pattern, and on hosts whose shell expands patterns.
std::vector<std::string> filesMatching(const std::string& pattern);
