/*
 * Takes paths apart and compares their endings as plain text, without asking the file system. The
 * output path functions cut at pathExtension's dot and append a new ending, so wall.tga becomes
 * wall_height.png.
 */
#include "app/path_text.h"

#include <cstring>

const char* pathExtension(const char* path) { return std::strrchr(path, '.'); }

const char* pathBaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    return last ? last + 1 : path;
}

bool equalsIgnoringCase(const char* a, const char* b) {
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    // Stops at the first difference or at the end of a; the last comparison is then true only when
    // both texts ended together, so .tg does not equal .tga.
    for (; *a && lower(*a) == lower(*b); ++a, ++b) {}
    return lower(*a) == lower(*b);
}

bool endsWithIgnoringCase(const char* text, const char* ending) {
    const size_t length = std::strlen(text);
    const size_t endingLength = std::strlen(ending);
    // The length test comes first, or the pointer would start before text.
    return length >= endingLength && equalsIgnoringCase(text + length - endingLength, ending);
}

namespace {

std::string withExtension(const char* path, const char* ending) {
    const char* extension = pathExtension(path);
    std::string output = extension ? std::string(path, static_cast<size_t>(extension - path)) : std::string(path);
    return output + ending;
}

}  // namespace

std::string tgaOutputPath(const char* path) { return withExtension(path, ".tga"); }

std::string heightOutputPath(const char* path) { return withExtension(path, "_height.png"); }

std::string exrHeightOutputPath(const char* path) { return withExtension(path, "_height.exr"); }

bool hasExtension(const char* path, const char* extension) {
    const char* own = pathExtension(path);
    return own && equalsIgnoringCase(own, extension);
}
