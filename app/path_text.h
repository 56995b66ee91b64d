#pragma once

#include <string>

// The text from the last "." of the path to its end, wherever that "." lies;
// null when the path holds no ".".
const char* pathExtension(const char* path);

// The text after the later of the last "\\" and the last "/", or the whole path.
const char* pathBaseName(const char* path);

// The path with its extension (see pathExtension) replaced by ".tga".
std::string tgaOutputPath(const char* path);
