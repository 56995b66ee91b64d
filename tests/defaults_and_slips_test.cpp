// Options that do not do what they say (slips) and the defaults a user keeps
// for every run: the console bytes, the exit status and the files each
// command line leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "support/option_file_words.h"
#include "tests/test_support.h"
#include "tests/zip_archive_writer.h"

using namespace testing_support;

namespace {

const std::string banner = "Dunerise tool\n\n";

// The environment a run gets: the defaults file's folder and the variable.
struct Environment {
    std::string configHome;  // XDG_CONFIG_HOME, or empty for a folder without a defaults file
    // Null and empty are different cases: null unsets the variable, while an empty one is set and,
    // as the Defaults table checks, keeps the defaults file from being read as well.
    const char* options;     // DUNERISE_OPTIONS, or null for unset
};

CommandResult runWith(const TempDir& dir, const Environment& environment, const std::vector<std::string>& args) {
    // Names a folder that is not created here, so the settings of whoever runs the tests are not
    // picked up.
    const std::string configHome = environment.configHome.empty() ? dir.file("noconfig") : environment.configHome;
    const char* options = environment.options;
    // Sets up the environment for the run. Both captures are by value, but options is a bare
    // pointer, so its text must live until the run is over.
    return runDunerise(args, dir.path(), [configHome, options] {
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        if (options) {
            setenv("DUNERISE_OPTIONS", options, 1);
        } else {
            // Without this, a variable set where the tests run could reach the program.
            unsetenv("DUNERISE_OPTIONS");
        }
        return true;
    });
}

// The alpha bytes of a converted TGA, to tell which options it met.
Bytes convertedAlone(const Bytes& map, const std::vector<std::string>& options) {
    TempDir dir;
    writeFileBytes(dir.file("m.tga"), map);
    std::vector<std::string> args = options;
    args.push_back("m.tga");
    runWith(dir, {"", ""}, args);
    return readFileBytes(dir.file("m.tga"));
}

// A slip gives status 2 whatever becomes of the files: "-height 1 missing.tga" ends with 2, while
// a missing file alone gives 1.
TEST(Slips, EachKindGivesExitStatusTwoAndANoteWithTheOptionMeant) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;  // under -verbose 1, in front of the arguments
        int status;
    };
    // An unknown option takes no value, so the word after it is tried as a path and gets an ERROR
    // line of its own. A known option does take the next word: -tile uses up m.tga, which leaves
    // no path and so no line for one.
    const Case cases[] = {
        {{"m.tga"}, "m.tga - m.tga\n", "", 0},
        {{"m.tga", "-invertflags", "4"},
         "m.tga - m.tga\n",
         "-invertflags 4: after the last path, so it acts on no file; options go before the paths they are for\n",
         2},
        {{"-tile", "m.tga"}, "", "-tile m.tga: not a number; -tile stays 0\n", 2},
        {{"-smoothsteps", "10abc", "m.tga"},
         "m.tga - m.tga\n",
         "-smoothsteps 10abc: read as 10; the rest is not part of the number\n",
         2},
        {{"-invertflag", "4", "m.tga"},
         "4 - ERROR\nm.tga - m.tga\n",
         "-invertflag: unknown option, ignored; did you mean -invertflags?\n"
         "4: not a .tga, .jpg, .png, .dds or .pk4 file name (taken as a path: -invertflag before it is no option, so "
         "it "
         "takes no value)\n",
         2},
        {{"-invert", "4", "m.tga"},
         "4 - ERROR\nm.tga - m.tga\n",
         "-invert: unknown option, ignored; did you mean -invertflags?\n4: not a .tga, .jpg, .png, .dds or .pk4 file "
         "name "
         "(taken as a path: -invert before it is no option, so it takes no value)\n",
         2},
        {{"-seamless", "1", "m.tga"},
         "1 - ERROR\nm.tga - m.tga\n",
         "-seamless: unknown option, ignored; did you mean -tile?\n1: not a .tga, .jpg, .png, .dds or .pk4 file name "
         "(taken "
         "as a path: -seamless before it is no option, so it takes no value)\n",
         2},
        {{"-v", "m.tga"}, "m.tga - m.tga\n", "-v: unknown option, ignored; did you mean -verbose 1?\n", 2},
        {{"-o", "out", "m.tga"},
         "out - ERROR\nm.tga - m.tga\n",
         "-o: unknown option, ignored; did you mean -outdir?\nout: not a .tga, .jpg, .png, .dds or .pk4 file name\n",
         2},
        {{"m.tga", "-heightfile"}, "m.tga - m.tga\n", "-heightfile: no value follows it; ignored\n", 2},
        {{"-height", "1", "missing.tga"},
         "1 - ERROR\nmissing.tga - ERROR\n",
         "-height: unknown option, ignored; did you mean -heightfile?\n1: not a .tga, .jpg, .png, .dds or .pk4 file "
         "name "
         "(taken as a path: -height before it is no option, so it takes no value)\n",
         2},
        {{"missing.tga"}, "missing.tga - ERROR\n", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        TempDir dir;
        writeFileBytes(dir.file("m.tga"), bumpyNormalMap(16, 16));
        const CommandResult quiet = runWith(dir, {"", ""}, c.args);
        // Put in front, since an option acts on the paths after it. The second run converts what
        // the first left in m.tga; that does not matter here, as just console text and status are
        // compared.
        std::vector<std::string> verbose = {"-verbose", "1"};
        verbose.insert(verbose.end(), c.args.begin(), c.args.end());
        const CommandResult noted = runWith(dir, {"", ""}, verbose);
        EXPECT_EQ(quiet.out, banner + c.out);
        EXPECT_EQ(quiet.err, "");
        EXPECT_EQ(quiet.exitStatus, c.status);
        EXPECT_EQ(noted.out, quiet.out);
        EXPECT_EQ(noted.exitStatus, c.status);
        // Only the slips' notes: the map's own notes (its green hint, its fit)
        // and a missing file's reason are told apart by their paths.
        std::string slips;
        const std::string err = withoutSummary(noted.err);
        for (size_t at = 0; at < err.size();) {
            const size_t end = err.find('\n', at) + 1;
            const std::string line = err.substr(at, end - at);
            // rfind(text, 0) == 0 tests the start of the line. "-tile m.tga: not a number" is
            // therefore kept, as it starts with the option and not with the path.
            if (line.rfind("m.tga: ", 0) != 0 && line.rfind("missing.tga: ", 0) != 0) {
                slips += line;
            }
            at = end;
        }
        if (c.err.empty()) {
            EXPECT_EQ(slips, "");
        } else {
            EXPECT_EQ(slips, c.err);
        }
    }
}

TEST(Defaults, TheFileAndTheVariableComeFirstAndTheCommandLineOverrides) {
    const Bytes map = bumpyNormalMap(16, 16);
    // The results the table below points to. -invertflags 6 and -smoothsteps 50 are what a run
    // without options uses, so giving them on the command line over the file's values must lead
    // back to plain.
    const Bytes plain = convertedAlone(map, {});
    const Bytes inverted = convertedAlone(map, {"-invertflags", "2"});
    const Bytes smoothed = convertedAlone(map, {"-invertflags", "2", "-smoothsteps", "3"});
    ASSERT_NE(plain, inverted);

    TempDir config;
    ASSERT_EQ(mkdir(config.file("dunerise").c_str(), 0777), 0);
    // Holds what the parser has to get past: a byte order mark, comments on their own line and
    // after a value, quotes and an empty line. What remains is -invertflags 2 and -smoothsteps 3,
    // the options of smoothed.
    writeFileBytes(config.file("dunerise/options"),
                   textBytes("\xEF\xBB\xBF# my settings\n-invertflags \"2\"   # DirectX maps\n\n-smoothsteps 3\n"));
    struct Case {
        const char* name;
        Environment environment;
        std::vector<std::string> args;
        const Bytes* result;
    };
    // Later sources win option by option. With -smoothsteps 50 in the variable, the file's 3 is
    // replaced but its -invertflags 2 stays, which gives inverted.
    const Case cases[] = {
        {"no file, no variable", {"", nullptr}, {}, &plain},
        {"the file", {config.path(), nullptr}, {}, &smoothed},
        {"the command line overrides it",
         {config.path(), nullptr},
         {"-invertflags", "6", "-smoothsteps", "50"},
         &plain},
        {"the variable after the file", {config.path(), "-smoothsteps 50"}, {}, &inverted},
        {"the variable alone", {"", "-invertflags 2"}, {}, &inverted},
        {"the variable empty: nothing read", {config.path(), ""}, {}, &plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFileBytes(dir.file("m.tga"), map);
        std::vector<std::string> args = c.args;
        args.push_back("m.tga");
        const CommandResult result = runWith(dir, c.environment, args);
        EXPECT_EQ(result.out, banner + "m.tga - m.tga\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(readFileBytes(dir.file("m.tga")), *c.result);
    }
}

TEST(Defaults, PathsAndWordsThatAreNoOptionsAreSlipsNamedWithTheirLine) {
    TempDir config;
    ASSERT_EQ(mkdir(config.file("dunerise").c_str(), 0777), 0);
    const std::string file = config.file("dunerise/options");
    // -verbose 1 turns on the notes checked below. The three lines after it are slips: a path, an
    // unknown option and an option without its value.
    writeFileBytes(file, textBytes("-verbose 1\nother.tga\n-bogus\n-smoothsteps\n"));
    TempDir dir;
    writeFileBytes(dir.file("m.tga"), bumpyNormalMap(16, 16));
    writeFileBytes(dir.file("other.tga"), bumpyNormalMap(16, 16));
    // A real map under the name the defaults give, so that taking it as a path would show as
    // changed bytes.
    const Bytes other = readFileBytes(dir.file("other.tga"));
    const CommandResult result = runWith(dir, {config.path(), "-heightfile"}, {"m.tga"});
    EXPECT_EQ(result.out, banner + "m.tga - m.tga\n");
    EXPECT_EQ(result.exitStatus, 2);
    // Both sources are announced first, then come the notes on the file and those on the variable.
    // Each source ends on its own: the -smoothsteps that closes the file does not take -heightfile
    // from the variable as its value.
    const std::string expected = "dunerise: defaults read from " + file +
                                 "\n"
                                 "dunerise: defaults read from DUNERISE_OPTIONS\n" +
                                 file + ":2: other.tga: not an option; the defaults hold options only, ignored\n" +
                                 file + ":3: -bogus: unknown option, ignored\n" + file +
                                 ":4: -smoothsteps: no value follows it; ignored\n"
                                 "DUNERISE_OPTIONS: -heightfile: no value follows it; ignored\n";
    EXPECT_EQ(result.err.substr(0, expected.size()), expected);
    // A path in the defaults is never converted.
    EXPECT_EQ(readFileBytes(dir.file("other.tga")), other);
    // The usage text reads no defaults.
    const CommandResult usage = runWith(dir, {config.path(), "-tile 1"}, {});
    // Had the defaults been read, their -verbose 1 and their slips would have given notes here and
    // status 2 below.
    EXPECT_EQ(usage.err, "");
    EXPECT_EQ(usage.exitStatus, 0);
}

}  // namespace

namespace {

// The defaults file the Windows zip ships: every line a comment, and each
// commented option, once its "#" is taken away, an option with its value.
TEST(Defaults, TheShippedFileSetsNothingAndOffersOnlyRealOptions) {
    const Bytes shipped = readFileBytes(sourcePath("packaging/dunerise.options"));
    const std::string text(shipped.begin(), shipped.end());
    EXPECT_TRUE(splitOptionFileWords(text).empty());
    int offered = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // For a last line without a newline end is npos: substr has taken the rest of the text,
        // and moving to its end stops the loop.
        at = end == std::string::npos ? text.size() : end + 1;
        // Passes over prose; a line that starts with "# -" holds an option that is commented out.
        if (line.rfind("# -", 0) != 0) continue;
        const std::vector<OptionFileWord> words = splitOptionFileWords(line.substr(2));
        // An assertion, because words[0] is read next. Two words are an option and its value, so
        // an option offered without a value fails. The + 1 below drops the dash, as findOption
        // takes the bare name.
        ASSERT_EQ(words.size(), 2u) << line;
        EXPECT_NE(findOption(words[0].text.c_str() + 1), nullptr) << line;
        ++offered;
    }
    // Without this the test would pass on a file in which no line starts with "# -".
    EXPECT_GT(offered, 0);
}

}  // namespace
