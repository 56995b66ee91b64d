// The arguments as the user meant them: a Windows command line split as the
// C runtime splits it, patterns matched and expanded, and what is never a
// pattern. filesMatching itself is run where the host expands patterns
// (Windows, under wine); elsewhere it matches nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/command_line_words.h"
#include "support/host_arguments.h"
#include "support/wildcard_match.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

using Texts = std::vector<std::string>;

Texts textsOf(const std::vector<CommandWord>& words) {
    Texts texts;
    for (const CommandWord& word : words) texts.push_back(word.text);
    return texts;
}

std::vector<bool> patternsOf(const std::vector<CommandWord>& words) {
    std::vector<bool> marks;
    for (const CommandWord& word : words) marks.push_back(word.pattern);
    return marks;
}

#ifdef _WIN32
constexpr bool runsOnWindows = true;
#else
constexpr bool runsOnWindows = false;
#endif

bool sameExactly(char16_t a, char16_t b) { return a == b; }

bool sameIgnoringAsciiCase(char16_t a, char16_t b) {
    const auto lower = [](char16_t ch) { return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch + 32) : ch; };
    return lower(a) == lower(b);
}

}  // namespace

TEST(CommandArguments, WindowsCommandLineSplitAsTheRuntimeSplitsIt) {
    struct Case {
        std::string line;
        Texts texts;
        std::vector<bool> patterns;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"dunerise.exe *.tga", {"dunerise.exe", "*.tga"}, {false, true}},
        {"\"C:\\Program Files\\d.exe\" a?.tga \"*.tga\"", {"C:\\Program Files\\d.exe", "a?.tga", "*.tga"},
         {false, true, true}},
        {"d.exe  \t maps\\*.tga", {"d.exe", "maps\\*.tga"}, {false, true}},
        {"d.exe \"my maps\"\\*.tga", {"d.exe", "my maps\\*.tga"}, {false, true}},
        {"d.exe \"a *\"b", {"d.exe", "a *b"}, {false, true}},
        {"d.exe a\\\\\\\"b c\\\\\"d e\"", {"d.exe", "a\\\"b", "c\\d e"}, {false, false, false}},
        {"d.exe a\\b\\\\c \\\\", {"d.exe", "a\\b\\\\c", "\\\\"}, {false, false, false}},
        {"d.exe \"a\"\"b c\"", {"d.exe", "a\"b", "c"}, {false, false, false}},
        {"d.exe \"\" x", {"d.exe", "", "x"}, {false, false, false}},
        {"d.exe /? -outdir \"\"", {"d.exe", "/?", "-outdir", ""}, {false, true, false, false}},
        {"\"d.exe\"x y*", {"d.exe", "x", "y*"}, {false, false, true}},
        {"d\\e.exe\\\" z", {"d\\e.exe\\\"", "z"}, {false, false}},
        {"d.exe \xd0\xba\xd0\xb8*.tga", {"d.exe", "\xd0\xba\xd0\xb8*.tga"}, {false, true}},
        {"d.exe   ", {"d.exe"}, {false}},
        {"", {""}, {false}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::vector<CommandWord> words = splitWindowsCommandLine(c.line);
        EXPECT_EQ(textsOf(words), c.texts) << c.line;
        EXPECT_EQ(patternsOf(words), c.patterns) << c.line;
    }
}

TEST(CommandArguments, WildcardsMatchRunsAndSingleCharacters) {
    struct Case {
        std::u16string pattern;
        std::u16string name;
        bool matches;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {u"*.tga", u"wall.tga", true},
        {u"*.tga", u"wall.TGA", true},
        {u"*.tga", u"wall.tgax", false},
        {u"*.tga", u".tga", true},
        {u"*.tga", u"a.tga.tga", true},
        {u"a?.tga", u"ab.tga", true},
        {u"a?.tga", u"a.tga", false},
        {u"a?.tga", u"abc.tga", false},
        {u"*", u"anything", true},
        {u"*", u"", true},
        {u"?", u"", false},
        {u"*a*b*", u"xxaxxbxx", true},
        {u"*a*b*", u"xxbxxaxx", false},
        {u"**x", u"x", true},
        {u"*.*", u"readme", false},
        {u"?.tga", u"\U0001F600.tga", true},   // a surrogate pair is one character
        {u"??.tga", u"\U0001F600.tga", false},
        {u"\u00e4*", u"\u00e4rger", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(matchesWildcard(c.pattern, c.name, sameIgnoringAsciiCase), c.matches)
            << std::string(c.pattern.begin(), c.pattern.end()) << " " << std::string(c.name.begin(), c.name.end());
    }
    EXPECT_FALSE(matchesWildcard(u"*.tga", u"wall.TGA", sameExactly));
}

// Each pattern in its place, in the order the matcher gives; a pattern that
// matches nothing as typed; options' values, quoted texts and "/?" never.
TEST(CommandArguments, PatternsAreReplacedByWhatTheyMatch) {
    const auto matching = [](const std::string& pattern) -> Texts {
        if (pattern == "*.tga") return {"a.tga", "B.tga"};
        if (pattern == "maps\\*.tga") return {"maps\\x.tga"};
        if (pattern == "/?" || pattern == "-h*" || pattern == "7*") return {"wrong"};
        return {};
    };
    const std::vector<CommandWord> words = {
        {"d.exe*", true},   {"-smoothsteps", false}, {"7*", true},          {"*.tga", true},
        {"lit.tga", false}, {"none*.tga", true},     {"*.tga", false},      {"/?", true},
        {"-h*", true},      {"maps\\*.tga", true},   {"-liftborder", false}};
    EXPECT_EQ(expandPatterns(words, matching),
              (Texts{"d.exe*", "-smoothsteps", "7*", "a.tga", "B.tga", "lit.tga", "none*.tga", "*.tga", "/?", "-h*",
                     "maps\\x.tga", "-liftborder"}));
}

// On Windows the files of a folder, sorted without case, with the folder part
// as typed; directories match like files; "." and ".." never. (Names outside
// ASCII need the program's UTF-8 code page: the end-to-end tests have them.)
TEST(CommandArguments, FilesMatchingAPatternOnTheHost) {
    TempDir dir;
    for (const char* name : {"b.tga", "A.tga", "c.TGA", "ab.tga", "a.tgax", "_.tga", "x.jpg"}) {
        writeFileBytes(dir.file(name), Bytes{1});
    }
    std::error_code error;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("d.tga"), error));
    const std::string folder = dir.path() + "/";
    if (!runsOnWindows) {
        EXPECT_TRUE(filesMatching(folder + "*.tga").empty());
        return;
    }
    // "_" comes after the letters when they are taken in upper case, as Windows does.
    EXPECT_EQ(filesMatching(folder + "*.tga"), (Texts{folder + "A.tga", folder + "ab.tga", folder + "b.tga",
                                                      folder + "c.TGA", folder + "d.tga", folder + "_.tga"}));
    EXPECT_EQ(filesMatching(folder + "?.TGA"),
              (Texts{folder + "A.tga", folder + "b.tga", folder + "c.TGA", folder + "d.tga", folder + "_.tga"}));
    EXPECT_TRUE(filesMatching(folder + "*.png").empty());
    EXPECT_TRUE(filesMatching(folder + "no such folder/*.tga").empty());
    EXPECT_TRUE(filesMatching(folder + "*/b.tga").empty());
    EXPECT_TRUE(filesMatching(folder + "b.tga").empty());
}
