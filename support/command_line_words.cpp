#include "support/command_line_words.h"

namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

}  // namespace

std::vector<CommandWord> splitWindowsCommandLine(const std::string& line) {
    std::vector<CommandWord> words;
    const size_t end = line.size();
    size_t at = 0;

    // Between a leading quote and the next one, or up to the first blank.
    CommandWord program;
    if (at < end && line[at] == '"') {
        for (++at; at < end && line[at] != '"'; ++at) program.text += line[at];
        if (at < end) ++at;
    } else {
        for (; at < end && !isBlank(line[at]); ++at) program.text += line[at];
    }
    words.push_back(program);

    for (;;) {
        while (at < end && isBlank(line[at])) ++at;
        if (at >= end) break;
        CommandWord word;
        bool quoted = false;
        while (at < end && (quoted || !isBlank(line[at]))) {
            const char ch = line[at];
            if (ch == '\\') {
                size_t backslashes = 0;
                for (; at < end && line[at] == '\\'; ++at) ++backslashes;
                if (at < end && line[at] == '"') {
                    word.text.append(backslashes / 2, '\\');
                    // An odd one escapes the quote; after an even number the
                    // quote is read on the next turn.
                    if (backslashes % 2 == 1) {
                        word.text += '"';
                        ++at;
                    }
                } else {
                    word.text.append(backslashes, '\\');
                }
                continue;
            }
            if (ch == '"') {
                if (quoted && at + 1 < end && line[at + 1] == '"') {
                    word.text += '"';
                    ++at;
                }
                quoted = !quoted;
                ++at;
                continue;
            }
            // No Windows file name holds either: quoted, as a path with a
            // space must be, they are a pattern all the same.
            if (ch == '*' || ch == '?') word.pattern = true;
            word.text += ch;
            ++at;
        }
        words.push_back(word);
    }
    return words;
}
