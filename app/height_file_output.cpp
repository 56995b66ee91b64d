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

bool writesHeightFile(const Settings& values, HeightFileKind kind) {
    if (kind == HeightFileKind::exr) return values.heightexr != 0;
    // Alone, the EXR takes the PNG's place when it is asked for.
    return values.heightfile != 0 && !(heightFileOnly(values) && values.heightexr != 0);
}

bool placeHeightFile(const char* target, const HeightField& heights, HeightFileKind kind, FailureReason* reason) {
    if (!heights.values || (kind == HeightFileKind::exr && !heights.heights)) {
        recordFailure(reason, FailureKind::outOfMemory);
        return false;
    }
    if (kind == HeightFileKind::exr) return writeHeightExr(heights, target, reason) != 0;
    return writeHeightPng(heights, target, reason) != 0;
}

bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights, HeightFileKind kind) {
    const std::string target = heightFilePath(mapPath, kind);
    return writeHeightFile(
        values, mapPath, heights,
        [&](const HeightField& field, FailureReason* reason) {
            return placeHeightFile(target.c_str(), field, kind, reason);
        },
        kind);
}

int32_t writeHeightFiles(const Settings& values, const char* mapPath, const HeightField& heights, bool* allWritten) {
    int32_t written = 0;
    *allWritten = true;
    for (const HeightFileKind kind : {HeightFileKind::png, HeightFileKind::exr}) {
        if (!writesHeightFile(values, kind)) continue;
        if (writeHeightFile(values, mapPath, heights, kind)) {
            ++written;
        } else {
            *allWritten = false;
        }
    }
    return written;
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
