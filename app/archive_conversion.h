#pragma once

#include "support/failure_reason.h"

struct Image;

// Converts every "_local.tga" normal map of a ".pk4" archive and its companion
// maps, printing one line per normal map. Returns true when the archive could be
// opened. printedError, when given, is set to true if any "ERROR" line was printed.
bool convertArchive(const char* archivePath, bool* printedError = nullptr);
// The same; reason, when given, says why the archive could not be opened.
bool convertArchive(const char* archivePath, bool* printedError, FailureReason* reason);

// The step that turns a loaded normal map into depth; convertArchive uses
// runDepthPipeline. A benchmark substitutes one without the solver to time the
// archive work alone.
using DepthStep = bool (*)(Image& image);
bool convertArchive(const char* archivePath, bool* printedError, DepthStep depthStep,
                    FailureReason* reason = nullptr);
