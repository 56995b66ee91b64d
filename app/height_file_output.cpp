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

bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights, HeightFileKind kind) {
    const std::string target = heightFilePath(mapPath, kind);
    return writeHeightFile(
        values, mapPath, heights,
        [&](const HeightField& field, FailureReason* reason) {
            // The height file is written as its name's extension says.
            const ImageWriter* writer = findWriter(WrittenData::heights, pathExtension(target.c_str()));
            const Status written =
                writer ? writeFile(*writer, field, target.c_str()) : failure(FailureKind::unexplained);
            if (!written.ok() && reason) *reason = written.reason;
            return written.ok();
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
