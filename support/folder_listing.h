#pragma once

#include <string>
#include <vector>

// The regular files directly inside a folder (not below it), for a folder
// given as a path: what a user means by dropping a folder on the program.

// The names of the regular files directly in folder (links to regular files
// included), sorted by their UTF-8 bytes, on Windows without regard to case.
// False when the folder cannot be read.
bool listFolderFiles(const char* folder, std::vector<std::string>& names);

// name in folder, joined with the host's separator unless folder ends in one.
std::string pathInFolder(const std::string& folder, const std::string& name);
