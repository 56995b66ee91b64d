// The table of options: every option the usage text does not name has a help
// line, and a mistyped option is matched to the one it was likely meant as.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "app/option_table.h"

TEST(OptionTable, EveryOptionTheUsageTextLeavesOutHasAHelpLine) {
    const std::set<std::string> inUsage = {"smoothsteps", "liftborder", "saveflags", "invertflags"};
    const std::string lines = optionHelpLines(Settings());
    std::set<std::string> names;
    for (const OptionEntry& option : allOptions()) {
        names.insert(option.name);
        EXPECT_EQ(findOption(option.name), &option);
        const bool named = inUsage.count(option.name) != 0;
        EXPECT_EQ(option.help == nullptr, named) << option.name;
        // Each kind reads into a setting of its own type.
        EXPECT_EQ(option.integer != nullptr, option.kind == OptionKind::integer) << option.name;
        EXPECT_EQ(option.text != nullptr, option.kind != OptionKind::integer) << option.name;
        const std::string start = std::string("-") + option.name + " " + option.valueWord + " ";
        const bool listed = lines.compare(0, start.size(), start) == 0 || lines.find("\n" + start) != std::string::npos;
        EXPECT_EQ(listed, !named) << option.name;
    }
    for (const std::string& name : inUsage) EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(findOption("Verbose"), nullptr);
    EXPECT_EQ(findOption(""), nullptr);
}

TEST(OptionTable, LikelyNameOfAMistypedOption) {
    struct Case {
        const char* typed;
        const char* likely;
    };
    // clang-format off
    const Case cases[] = {
        {"invertflag", "invertflags"},
        {"LIFTBORDER", "liftborder"},
        {"smothsteps", "smoothsteps"},
        {"saveflag", "saveflags"},
        {"verbos", "verbose"},
        {"detilt", "detilt"},
        {"foo", ""},
        {"h", ""},
        {"", ""},
        {"invert", "invertflags"},
        {"seamless", "tile"},
        {"v", "verbose 1"},
        {"o", "outdir"},
        {"colourflags", ""},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(likelyOptionName(c.typed), c.likely) << c.typed;
}
