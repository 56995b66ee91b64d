#include "app/height_file_output.h"

#include <string>

#include "app/console.h"
#include "app/path_text.h"
#include "app/verbose_notes.h"
#include "image/exr_height_writer.h"
#include "image/png_height_writer.h"

std::string heightFilePath(const char* mapPath, HeightFileKind kind) {
    return kind == HeightFileKind::exr ? exrHeightOutputPath(mapPath) : heightOutputPath(mapPath);
}

bool wantsHeightFile(const Settings& values) { return values.heightfile != 0 || values.heightexr != 0; }

bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights, HeightFileKind kind) {
    const std::string target = heightFilePath(mapPath, kind);
    return writeHeightFile(
        values, mapPath, heights,
        [&](const HeightField& field, FailureReason* reason) {
            if (kind == HeightFileKind::exr) return writeHeightExr(field, target.c_str(), reason) != 0;
            return writeHeightPng(field, target.c_str(), reason) != 0;
        },
        kind);
}

bool writeHeightFiles(const Settings& values, const char* mapPath, const HeightField& heights) {
    const bool png = !values.heightfile || writeHeightFile(values, mapPath, heights, HeightFileKind::png);
    const bool exr = !values.heightexr || writeHeightFile(values, mapPath, heights, HeightFileKind::exr);
    return png && exr;
}

bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights,
                     const HeightFileWriter& write, HeightFileKind kind) {
    const std::string target = heightFilePath(mapPath, kind);
    FailureReason reason;
    if (!heights.values || (kind == HeightFileKind::exr && !heights.heights)) {
        recordFailure(&reason, FailureKind::outOfMemory);
    } else if (write(heights, &reason)) {
        if (values.verbose) printNote("%s: %s\n", target.c_str(), describeHeightRange(heights.range).c_str());
        return true;
    }
    if (values.verbose) {
        printNote("%s: height file not written: %s\n", target.c_str(), describeFailure(reason).c_str());
    }
    return false;
}
