#pragma once

#include <string>
#include <vector>

// One argument of a command line, and whether it holds "*" or "?", quoted or
// not: a file name pattern that the shell has left for the program to
// expand, as Windows shells do (no Windows file name holds either).
struct CommandWord {
    std::string text;
    bool pattern = false;
};

// Splits a Windows command line (UTF-8) into its arguments as the C runtime's
// startup code does: blanks between arguments, quotes grouping, 2n
// backslashes before a quote giving n and the quote its meaning, 2n + 1 giving
// n and a literal quote, and "" inside quotes a literal quote that also ends
// them. The program's name, first, is taken between a leading quote and the
// next, or up to the first blank, without escapes.
std::vector<CommandWord> splitWindowsCommandLine(const std::string& line);
