#pragma once

#include <functional>

#include "app/settings.h"
#include "image/height_field.h"
#include "support/failure_reason.h"

// Writes the height file of the normal map at mapPath (heightOutputPath)
// from heights, whose values are null when they could not be made. Under
// -verbose a note on standard error gives the height range, or why the file
// was not written. Returns false when it was not: the exit status says so,
// the console line does not change.
bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights);

// Puts the height file in place; false with reason when it could not.
using HeightFileWriter = std::function<bool(const HeightField& heights, FailureReason* reason)>;

// The same, with the file put in place by write (an archive's maps write
// below the archive's folder without following links).
bool writeHeightFile(const Settings& values, const char* mapPath, const HeightField& heights,
                     const HeightFileWriter& write);
