/*
 * Decides from the option values which height files a map gets and writes them beside it.
 * writeHeightFiles asks writesHeightFile about each kind and passes those wanted to
 * writeHeightFile, whose two forms share one body: the form without a writer gives the other a
 * lambda around placeHeightFile. A failure travels back as a FailureReason and ends as a note
 * under -verbose.
 */
#include "app/height_file_output.h"

#include <string>

#include "app/console.h"
#include "app/path_text.h"
#include "app/verbose_notes.h"
#include "image/image_writers.h"

std::string heightFilePath(const char* mapPath, HeightFileKind kind) {
    return kind == HeightFileKind::exr ? exrHeightOutputPath(mapPath) : heightOutputPath(mapPath);
}

bool wantsHeightFile(const Settings& values) { return values.heightfile != 0 || values.heightexr != 0; }

// With -heightfile 2 and -heightexr 1 this is false for the PNG and true for the EXR; with
// -heightfile 1 and -heightexr 1 it is true for both.
bool writesHeightFile(const Settings& values, HeightFileKind kind) {
    if (kind == HeightFileKind::exr) return values.heightexr != 0;
    // Alone, the EXR takes the PNG's place when it is asked for.
    return values.heightfile != 0 && !(heightFileOnly(values) && values.heightexr != 0);
}

bool placeHeightFile(const char* target, const HeightField& heights, HeightFileKind kind, FailureReason* reason) {
    // The PNG needs only values, so a field whose heights are null can still give a PNG but no
    // EXR.
    if (!heights.values || (kind == HeightFileKind::exr && !heights.heights)) {
        recordFailure(reason, FailureKind::outOfMemory);
        return false;
    }
    // The height file is written as its name's extension says.
    const ImageWriter* writer = findWriter(WrittenData::heights, pathExtension(target));
    const Status written = writer ? writeFile(*writer, heights, target) : failure(FailureKind::unexplained);
    // reason may be null here, and a success leaves it untouched.
    if (!written.ok() && reason) *reason = written.reason;
    return written.ok();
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
    // One kind that fails does not stop the next. Where no kind is asked for, the result is 0 with
    // *allWritten true.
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
    // Tested before write is called, so a caller's writer never gets a field without the data its
    // kind needs.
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
