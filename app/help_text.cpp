/*
 * Builds the texts for the command line's usage and --help from fixed wording and the default
 * option values. helpText starts with the whole of usageText, so a change to the usage text shows
 * in both.
 */
#include "app/help_text.h"

#include "app/option_table.h"

// Four defaults are filled in from the argument: smoothsteps, liftborder, saveflags and
// invertflags. The rest is fixed, so a new default shows here only if it is added by hand.
std::string usageText(const Settings& defaults) {
    return "Usage:\n"
           "  dunerise.exe -opt1 val1 -opt2 val2 ... image1.tga image2.tga ...\n"
           "\n"
           "Options:\n"
           "-smoothsteps integer\n"
           "  number of smooth steps (default " +
           std::to_string(defaults.smoothsteps) +
           ").\n"
           "-liftborder integer\n"
           "  size of border to lift to depth 1 at edge (default " +
           std::to_string(defaults.liftborder) +
           ").\n"
           "-saveflags integer\n"
           "  bitfiled for maps receiving depth in alpha channel (default " +
           std::to_string(defaults.saveflags) +
           ")\n"
           "  1:normal, 2:diffuse, 4:specular (or combinations with add/or).\n"
           "-invertflags integer\n"
           "  bitfiled for inverting directions (default " +
           std::to_string(defaults.invertflags) + ")\n";
}

// The green-channel lines call -invertflags 6 the default in fixed words, while usageText prints
// defaults.invertflags; a change of that default has to be made in this text too. The lines from
// optionHelpLines follow straight after the usage text, which ends in a line break for that
// reason.
std::string helpText(const Settings& defaults) {
    // Every line after the option lines starts with a space: programs that
    // read the options --help names take them from lines that start with "-".
    return usageText(defaults) + optionHelpLines(defaults) +
           "\n"
           "Green up or green down (a map does not say which way its green channel points):\n"
           "  -invertflags 6  green-down maps (DirectX: 3ds Max, Unreal), the default\n"
           "  -invertflags 4  green-up maps (OpenGL: Blender, Maya)\n"
           "  -green 1        each map as the green-convention hint finds it, where it is sure\n"
           "  -verbose 1 names the value that reads each map.\n"
           "\n"
           "Examples:\n"
           "  dunerise wall.png\n"
           "    writes wall.tga beside it, the depth in its alpha channel\n"
           "  dunerise -invertflags 4 -heightfile 1 rock.png\n"
           "    a green-up map; also writes rock_height.png, a 16-bit height picture\n"
           "  dunerise -tile 1 -verbose 1 -outdir done maps/*.tga\n"
           "    repeating textures, seamless, into the folder done; says why any file fails\n";
}
