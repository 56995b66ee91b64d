#pragma once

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

// Every height file the option values ask for; false when one was not written.
bool writeHeightFiles(const Settings& values, const char* mapPath, const HeightField& heights);

// Whether the option values ask for the heights of a height file.
bool wantsHeightFile(const Settings& values);

// Puts the height file in place; false with reason when it could not.
using HeightFileWriter = std::function<bool(const HeightField& heights, FailureReason* reason)>;

// The same, with the file put in place by write (an archive's maps write
// below the archive's folder without following links).
bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights,
                     const HeightFileWriter& write, HeightFileKind kind = HeightFileKind::png);
