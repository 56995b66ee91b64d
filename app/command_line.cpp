#include "app/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/archive_conversion.h"
#include "app/batch_run.h"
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
bool failImage(const Settings& values, const char* path, const std::string& why) {
    printPiece("ERROR\n");
    if (values.verbose) printNote("%s: %s\n", path, why.c_str());
    return false;
}

enum class ImageKind { jpeg, tga, none };

ImageKind imageKind(const char* path) {
    if (hasExtension(path, ".jpg")) return ImageKind::jpeg;
    if (hasExtension(path, ".tga")) return ImageKind::tga;
    return ImageKind::none;
}

// Converts one image argument and prints the rest of its line (its name is
// printed already). Returns false when the line ended in "ERROR".
bool convertImageArgument(const std::string& argument, ImageKind kind, const Settings& values, BatchContext& batch) {
    const char* path = argument.c_str();
    if (kind == ImageKind::none) return failImage(values, path, "not a .tga, .jpg or .pk4 file name");
    if (batch.budgeted()) batch.admit(peakBytesFor(kind == ImageKind::jpeg ? peekJpegSize(path) : peekTgaSize(path)));

    Image image;
    FailureReason reason;
    const bool read = (kind == ImageKind::jpeg ? image.loadJpeg(path, &reason) : image.loadTga(path, &reason)) != 0;
    // A read that failed leaves components at 0.
    if (!read) return failImage(values, path, describeFailure(reason));
    if (image.components <= 2) return failImage(values, path, describeChannels(image.components));
    if (!isPowerOfTwo(image.width) || !isPowerOfTwo(image.height)) {
        return failImage(values, path, describeSize(image.width, image.height));
    }
    GreenConventionHint hint;
    if (values.verbose) {
        hint = judgeGreenConvention(image.pixels.get(), image.width, image.height, image.components,
                                    (values.invertflags & 1) != 0);
    }
    if (!runDepthPipeline(image, values, batch)) {
        return failImage(values, path, describePipelineFailure(image.width, image.height));
    }

    const std::string output = tgaOutputPath(path);
    if (!image.writeTga(output.c_str(), &reason)) return failImage(values, output.c_str(), describeFailure(reason));
    printPiece("%s\n", pathBaseName(output.c_str()));
    if (values.verbose) printNote("%s: %s\n", path, describeGreenHint(hint, values.invertflags).c_str());
    return true;
}

// The work of one image argument, with the option values in force at it.
BatchWork imageWork(const char* path, const Settings& values, bool planAccess) {
    BatchWork work;
    work.opening = std::string(pathBaseName(path)) + " - ";
    const ImageKind kind = imageKind(path);
    if (planAccess && kind != ImageKind::none) {
        work.access.read(path);
        work.access.write(tgaOutputPath(path).c_str());
    }
    work.run = [path = std::string(path), kind, values](BatchContext& batch) {
        return convertImageArgument(path, kind, values, batch);
    };
    return work;
}

}  // namespace

int runCommandLine(int argc, char** argv) {
    // One image alone is converted as it stands, on the whole pool; only more
    // than one piece of work (or an archive's maps) can share the processors.
    int32_t paths = 0;
    bool anyArchive = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            if (optionSetting(argv[i] + 1) && i + 1 < argc) ++i;
            continue;
        }
        ++paths;
        if (hasExtension(argv[i], ".pk4")) anyArchive = true;
    }
    return runCommandLine(argc, argv, paths > 1 || anyArchive ? defaultBatchThreads() : 0);
}

int runCommandLine(int argc, char** argv, int32_t threads, int64_t memoryBudget) {
    printPiece("Dunerise tool\n\n");
    if (argc < 2) {
        printUsage();
        return 0;
    }

    bool anyFailure = false;
    BatchRun batch(threads, memoryBudget);
    const bool planAccess = threads > 0;
    // Whether the next work takes -liftborder as the options left it, or as
    // the image before it left it (a lift may lower it).
    bool liftborderSet = true;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];

        if (argument[0] == '-') {
            int32_t* setting = optionSetting(argument + 1);
            if (setting && i + 1 < argc) {
                // A value that holds no number leaves the setting as it was.
                int value = 0;
                if (std::sscanf(argv[++i], "%i", &value) == 1) *setting = value;
                if (setting == &settings.liftborder) liftborderSet = true;
            }
            continue;
        }

        const bool isArchive = hasExtension(argument, ".pk4");
        BatchWork lead = isArchive ? BatchWork() : imageWork(argument, settings, planAccess);
        // Below 1 no lift lowers the value: it stays what the options made it.
        lead.liftborderSet = liftborderSet;
        lead.liftborderValue = settings.liftborder;
        liftborderSet = false;
        if (isArchive) {
            lead.opening = std::string(argument) + "\n";
            if (!convertArchive(batch, argument, settings, std::move(lead), planAccess)) anyFailure = true;
        } else {
            batch.submit(std::move(lead));
        }
    }
    if (batch.finish()) anyFailure = true;
    return anyFailure ? 1 : 0;
}
