/*
 * Splits an options text into words in one pass, each with the line it starts on, skipping blanks
 * and "#" comments.
 */
#include "support/option_file_words.h"

namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v'; }

}  // namespace

std::vector<OptionFileWord> splitOptionFileWords(const std::string& text) {
    std::vector<OptionFileWord> words;
    // A UTF-8 byte order mark would otherwise become part of the first word.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int32_t line = 1;
    while (at < text.size()) {
        const char ch = text[at];
        if (ch == '\n') {
            ++line;
            ++at;
        } else if (isBlank(ch)) {
            ++at;
        } else if (ch == '#') {
            while (at < text.size() && text[at] != '\n') ++at;
        } else {
            OptionFileWord word{"", line};
            // A word runs to the next blank outside quotes; quotes group.
            bool quoted = false;
            // A line's end closes a word even inside quotes, so line counting stays right. Quotes
            // are dropped wherever they stand: a"b c"d gives "ab cd", and "" alone gives an empty
            // word. A "#" inside a word is kept.
            while (at < text.size() && text[at] != '\n' && (quoted || !isBlank(text[at]))) {
                if (text[at] == '"') {
                    quoted = !quoted;
                } else {
                    word.text += text[at];
                }
                ++at;
            }
            words.push_back(std::move(word));
        }
    }
    return words;
}
