#pragma once

#include <string>

// The text from the last "." of the path to its end, wherever that "." lies;
// null when the path holds no ".".
const char* pathExtension(const char* path);

// The text after the later of the last "\\" and the last "/", or the whole path.
const char* pathBaseName(const char* path);

// Whether two texts are equal when the letters A to Z are taken as a to z
// (extensions are compared so on every host, whatever its locale).
bool equalsIgnoringCase(const char* a, const char* b);

// Whether the path's extension (see pathExtension) is extension, without regard to case.
bool hasExtension(const char* path, const char* extension);

// Whether text ends with ending, compared as equalsIgnoringCase compares.
bool endsWithIgnoringCase(const char* text, const char* ending);

// The path with its extension (see pathExtension) replaced by "_height.png":
// the height file of the map at path.
std::string heightOutputPath(const char* path);
// The same with "_height.exr": the EXR height file of the map at path.
std::string exrHeightOutputPath(const char* path);

// The path with its extension (see pathExtension) replaced by ".tga".
std::string tgaOutputPath(const char* path);
