#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/settings.h"
#include "image/height_field.h"
#include "support/failure_reason.h"

// The kinds of height file: the 16-bit PNG of -heightfile and the 32-bit
// float OpenEXR file of -heightexr.
enum class HeightFileKind { png, exr };

// The path of the height file of that kind beside the map at mapPath
// (heightOutputPath or exrHeightOutputPath).
std::string heightFilePath(const char* mapPath, HeightFileKind kind);

// Writes the height file of the normal map at mapPath from heights, whose
// values (for the EXR, its heights) are null when they could not be made.
// Under -verbose a note on standard error gives the height range, or why the
// file was not written. Returns false when it was not: the exit status says
// so, the console line does not change.
bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights,
                     HeightFileKind kind = HeightFileKind::png);

// Writes every height file the option values ask for (writesHeightFile);
// returns how many were written, and *allWritten whether all were.
int32_t writeHeightFiles(const Settings& values, const char* mapPath, const HeightField& heights, bool* allWritten);

// Whether the option values ask for a height file of that kind: -heightexr
// for the EXR; -heightfile for the PNG, except that with -heightfile 2 (the
// height file alone) the EXR takes its place when -heightexr is given.
bool writesHeightFile(const Settings& values, HeightFileKind kind);

// Whether the option values ask for the heights of a height file.
bool wantsHeightFile(const Settings& values);

// Writes the height file of that kind at target from heights, without a
// note; false with reason when it was not written (also when its values are null).
bool placeHeightFile(const char* target, const HeightField& heights, HeightFileKind kind, FailureReason* reason);

// Puts the height file in place; false with reason when it could not.
using HeightFileWriter = std::function<bool(const HeightField& heights, FailureReason* reason)>;

// The same, with the file put in place by write (an archive's maps write
// below the archive's folder without following links).
bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights,
                     const HeightFileWriter& write, HeightFileKind kind = HeightFileKind::png);
