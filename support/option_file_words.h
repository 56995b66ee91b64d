#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One word of a file of options, with the line it stands on (from 1).
struct OptionFileWord {
    std::string text;
    int32_t line;
};

// The words of a file of options (UTF-8; a leading byte-order mark is
// skipped): separated by blanks (spaces, tabs, line ends); a word may stand
// in double quotes, which hold blanks and "#" and end at the next quote (no
// escapes; an unclosed quote ends at the line's end); "#" at the start of a
// word makes the rest of its line a comment.
std::vector<OptionFileWord> splitOptionFileWords(const std::string& text);
