#include "app/height_file_output.h"

#include <string>

#include "app/console.h"
#include "app/path_text.h"
#include "app/verbose_notes.h"
#include "image/png_height_writer.h"

bool placeHeightFile(const char* target, const HeightField& heights, FailureReason* reason) {
    if (!heights.values) {
        recordFailure(reason, FailureKind::outOfMemory);
        return false;
    }
    return writeHeightPng(heights, target, reason) != 0;
}

bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights) {
    const std::string target = heightOutputPath(mapPath);
    return writeHeightFile(values, mapPath, heights, [&](const HeightField& field, FailureReason* reason) {
        return placeHeightFile(target.c_str(), field, reason);
    });
}

bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights,
                     const HeightFileWriter& write) {
    const std::string target = heightOutputPath(mapPath);
    FailureReason reason;
    if (!heights.values) {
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
