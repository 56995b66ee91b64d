/*
 * Keeps every option in one constant table and answers lookups, the help text and the guesses for
 * mistyped names from it, so a new row reaches all three. Exact lookup comes by strict comparison;
 * the guess ignores case and allows a few edits. The returned pointers lead into the table itself,
 * which lasts as long as the program, so callers need not free them.
 */
#include "app/option_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// A new option gets its line here, with the words of its help line: the help
// text lists every option the usage text does not name.
// clang-format off
const OptionEntry optionTable[] = {
    integerOption("smoothsteps", &Settings::smoothsteps, nullptr),
    integerOption("liftborder",  &Settings::liftborder,  nullptr),
    integerOption("saveflags",   &Settings::saveflags,   nullptr),
    integerOption("invertflags", &Settings::invertflags, nullptr),
    integerOption("anysize",     &Settings::anysize,     "not 0: pad sides that are not powers of two up to the next one for the solver"),
    integerOption("detilt",      &Settings::detilt,      "not 0: take the plane that fits the surface best out of the depth"),
    integerOption("tile",        &Settings::tile,        "not 0: solve each map as one period of a repeating texture, seamless, at any size"),
    integerOption("exact",       &Settings::exact,       "not 0: solve each map exactly with free borders, at any size: for maps that do not repeat, 16-bit height files"),
    integerOption("flatbytes",   &Settings::flatbytes,   "not 0: the byte an 8-bit map stores for a zero slope (128 or 127, found per map) reads as exactly 0, so flat areas stay level"),
    integerOption("holes",       &Settings::holes,       "not 0: pixels with blue at or below the middle, or alpha 0 in a PNG with a 0/255 mask, are holes: solved level, left out of the depth range, colour kept"),
    integerOption("green",       &Settings::green,       "1: per map, read green as pointing up or down as the green-convention hint says where it is sure (sets -invertflags bit 2)"),
    integerOption("heightfile",  &Settings::heightfile,  "not 0: also write the depth as a 16-bit height PNG beside the TGA (name_height.png)"),
    integerOption("heightexr",   &Settings::heightexr,   "not 0: also write the height as a 32-bit float OpenEXR file beside the TGA (name_height.exr)"),
    pathOption("outdir", "folder", &Settings::outdir,      "write the results into this folder, made when missing (\"\": beside the input)"),
    integerOption("verbose",     &Settings::verbose,     "not 0: explain on standard error why a file failed and what was passed over"),
};
// clang-format on

// Edits (a letter changed, added or taken away) that turn a into b, ignoring
// the case of A to Z; stops counting above limit.
int32_t editDistance(const std::string& a, const std::string& b, int32_t limit) {
    // Only A to Z are folded, by hand, so the result does not depend on the locale.
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    // One row of the edit table is enough: before step i it holds the cost of turning the first i
    // - 1 letters of a into each beginning of b. It starts as 0, 1, 2 and so on, the letters to
    // add to an empty text.
    std::vector<int32_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int32_t>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int32_t diagonal = row[0];
        row[0] = static_cast<int32_t>(i);
        int32_t smallest = row[0];
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, as it is the diagonal neighbour of the next column.
            const int32_t above = row[j];
            // The three choices are dropping a letter of a, adding one of b, and keeping or
            // changing one. Two swapped letters cost two edits: "tiel" to "tile" gives 2.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
            smallest = std::min(smallest, row[j]);
        }
        // The smallest value of a row never falls in later rows, so once it is above the limit the
        // final distance must be too.
        if (smallest > limit) return limit + 1;
    }
    return row[b.size()];
}

}  // namespace

OptionRows allOptions() { return OptionRows{std::begin(optionTable), std::end(optionTable)}; }

const OptionEntry* findOption(const char* name) {
    for (const OptionEntry& option : allOptions()) {
        if (std::strcmp(name, option.name) == 0) return &option;
    }
    return nullptr;
}

std::string optionHelpLines(const Settings& defaults) {
    size_t width = 0;
    for (const OptionEntry& option : allOptions()) {
        // The 2 is for the dash and the space: "-heightfile integer" takes 10 + 7 + 2 = 19
        // characters, the widest here.
        if (option.help) width = std::max(width, std::strlen(option.name) + std::strlen(option.valueWord) + 2);
    }
    std::string lines;
    for (const OptionEntry& option : allOptions()) {
        if (!option.help) continue;
        std::string line = "-" + std::string(option.name) + " " + option.valueWord;
        // Padding to two more than the widest entry lines up the help words and leaves at least
        // two spaces before them.
        line.resize(width + 2, ' ');
        line += option.help;
        // The kind has to be tested first, since the integer member pointer is null for text and
        // path options.
        if (option.kind == OptionKind::integer) line += " (default " + std::to_string(defaults.*option.integer) + ")";
        lines += line + "\n";
    }
    return lines;
}

std::string likelyOptionName(const char* name) {
    // What users of other tools type for these options.
    static const char* const otherToolsNames[][2] = {{"invert", "invertflags"}, {"height", "heightfile"},
                                                     {"seamless", "tile"},      {"o", "outdir"},
                                                     {"output", "outdir"},      {"v", "verbose 1"}};
    for (const auto& pair : otherToolsNames) {
        // A limit of 0 makes this an equality test that ignores case. It runs before the length
        // test below, so that "o" and "v" are still answered.
        if (editDistance(name, pair[0], 0) == 0) return pair[1];
    }
    // Short names are a letter or two from too many options to tell.
    const std::string typed = name;
    if (typed.size() < 4) return "";
    for (const OptionEntry& option : allOptions()) {
        const std::string known = option.name;
        // Known names under seven letters allow one edit, longer ones two. So "hole" leads to
        // "holes", but "tiel", two edits from "tile", gets no suggestion.
        const int32_t limit = known.size() < 7 ? 1 : 2;
        // The first row close enough wins, even if a later one is closer, so the table's order
        // settles ties.
        if (editDistance(typed, known, limit) <= limit) return known;
    }
    return "";
}
