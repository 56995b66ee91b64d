/*
 * Writes a map's height file and reports the outcome under -verbose. The first overload wraps the
 * PNG writer in a callback and hands it to the second, which checks the heights, runs the callback
 * and turns its result into the note and the return value.
 */
#include "app/height_file_output.h"

#include <string>

#include "app/console.h"
#include "app/path_text.h"
#include "app/verbose_notes.h"
#include "image/png_height_writer.h"

bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights) {
    const std::string target = heightOutputPath(mapPath);
    return writeHeightFile(values, mapPath, heights, [&](const HeightField& field, FailureReason* reason) {
        return writeHeightPng(field, target.c_str(), reason) != 0;
    });
}

bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights,
                     const HeightFileWriter& write) {
    // Used here only to name the file in the notes; where the file goes is up to write.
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
