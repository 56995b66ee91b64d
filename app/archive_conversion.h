#pragma once

#include "app/settings.h"
#include "support/failure_reason.h"

class BatchRun;
struct BatchWork;
struct Image;

// The step that turns a loaded normal map into depth. Null is the depth
// pipeline itself; a benchmark substitutes one without the solver to time the
// archive work alone, and a test one that changes the files on the way.
using DepthStep = Status (*)(Image& image);

// Opens a ".pk4" archive once every earlier work that writes its file is done,
// then hands the batch `lead` (the work that prints the archive's own line;
// it says why the archive could not be opened, under -verbose) and one work per
// "_local.tga" normal map, in the order of the sorted entry list, each
// converting the map and its companion maps and printing the map's line.
// `values` are the options in force at the archive's argument. planAccess:
// work out what files each work touches (needed when the batch runs works at
// once). Returns true when the archive could be opened.
bool convertArchive(BatchRun& batch, const char* archivePath, const Settings& values, BatchWork lead, bool planAccess,
                    DepthStep depthStep = nullptr);

// Converts the archive one map after the other, with the process-wide
// settings (and lowering their -liftborder as the maps do), printing one line
// per normal map. printedError, when given, is set to true if any "ERROR" line
// was printed.
bool convertArchive(const char* archivePath, bool* printedError = nullptr, DepthStep depthStep = nullptr);
