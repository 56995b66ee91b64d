#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/archive_conversion.h"
#include "app/console.h"
#include "app/depth_pipeline.h"
#include "app/path_text.h"
#include "app/settings.h"
#include "app/verbose_notes.h"
#include "depth/green_convention.h"
#include "image/image.h"

namespace {

void printUsage() {
    printPiece("Usage:\n");
    printPiece("  dunerise.exe -opt1 val1 -opt2 val2 ... image1.tga image2.tga ...\n");
    printPiece("\n");
    printPiece("Options:\n");
    printPiece("-smoothsteps integer\n");
    printPiece("  number of smooth steps (default %i).\n", settings.smoothsteps);
    printPiece("-liftborder integer\n");
    printPiece("  size of border to lift to depth 1 at edge (default %i).\n", settings.liftborder);
    printPiece("-saveflags integer\n");
    printPiece("  bitfiled for maps receiving depth in alpha channel (default %i)\n", settings.saveflags);
    printPiece("  1:normal, 2:diffuse, 4:specular (or combinations with add/or).\n");
    printPiece("-invertflags integer\n");
    printPiece("  bitfiled for inverting directions (default %i)\n", settings.invertflags);
}

// The setting an option name stands for, compared exactly and with case.
int32_t* optionSetting(const char* name) {
    if (std::strcmp(name, "smoothsteps") == 0) return &settings.smoothsteps;
    if (std::strcmp(name, "liftborder") == 0) return &settings.liftborder;
    if (std::strcmp(name, "saveflags") == 0) return &settings.saveflags;
    if (std::strcmp(name, "invertflags") == 0) return &settings.invertflags;
    if (std::strcmp(name, "verbose") == 0) return &settings.verbose;
    if (std::strcmp(name, "detilt") == 0) return &settings.detilt;
    return nullptr;
}

bool hasExtension(const char* path, const char* extension) {
    const char* own = pathExtension(path);
    return own && equalsIgnoringCase(own, extension);
}

// Ends an image argument's line with "ERROR" and, under -verbose, says why.
bool failImage(const char* path, const std::string& why) {
    printPiece("ERROR\n");
    if (settings.verbose) printNote("%s: %s\n", path, why.c_str());
    return false;
}

// Converts one image argument and prints its line. Returns false when the line
// ended in "ERROR".
bool convertImageArgument(Image& image, const char* path) {
    printPiece("%s - ", pathBaseName(path));

    FailureReason reason;
    bool read = false;
    if (hasExtension(path, ".jpg")) {
        read = image.loadJpeg(path, &reason) != 0;
    } else if (hasExtension(path, ".tga")) {
        read = image.loadTga(path, &reason) != 0;
    } else {
        return failImage(path, "not a .tga, .jpg or .pk4 file name");
    }
    // A read that failed leaves components at 0.
    if (!read) return failImage(path, describeFailure(reason));
    if (image.components <= 2) return failImage(path, describeChannels(image.components));
    if (!isPowerOfTwo(image.width) || !isPowerOfTwo(image.height)) {
        return failImage(path, describeSize(image.width, image.height));
    }
    GreenConventionHint hint;
    if (settings.verbose) {
        hint = judgeGreenConvention(image.pixels.get(), image.width, image.height, image.components,
                                    (settings.invertflags & 1) != 0);
    }
    if (!runDepthPipeline(image)) return failImage(path, describePipelineFailure(image.width, image.height));

    const std::string output = tgaOutputPath(path);
    if (!image.writeTga(output.c_str(), &reason)) return failImage(output.c_str(), describeFailure(reason));
    printPiece("%s\n", pathBaseName(output.c_str()));
    if (settings.verbose) printNote("%s: %s\n", path, describeGreenHint(hint, settings.invertflags).c_str());
    return true;
}

}  // namespace

int runCommandLine(int argc, char** argv) {
    printPiece("Dunerise tool\n\n");
    if (argc < 2) {
        printUsage();
        return 0;
    }

    bool anyFailure = false;
    Image image;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        image.releasePixels();
        image.components = 0;

        if (argument[0] == '-') {
            int32_t* setting = optionSetting(argument + 1);
            if (setting && i + 1 < argc) {
                // A value that holds no number leaves the setting as it was.
                int value = 0;
                if (std::sscanf(argv[++i], "%i", &value) == 1) *setting = value;
            }
            continue;
        }

        if (hasExtension(argument, ".pk4")) {
            printPiece("%s\n", argument);
            bool printedError = false;
            FailureReason reason;
            if (!convertArchive(argument, &printedError, &reason)) {
                anyFailure = true;
                if (settings.verbose) printNote("%s: %s\n", argument, describeFailure(reason).c_str());
            }
            if (printedError) anyFailure = true;
            continue;
        }

        if (!convertImageArgument(image, argument)) anyFailure = true;
    }
    return anyFailure ? 1 : 0;
}
