#pragma once

#include <string>

#include "app/settings.h"
#include "support/failure_reason.h"

// The -outdir folder: where results go instead of beside their inputs.

// The path of name in folder: the folder, the host's separator unless the
// folder ends in a separator already, then the name (empty: the folder as a
// prefix for names). An empty folder gives the name alone.
std::string pathInFolder(const std::string& folder, const char* name);

// Makes the -outdir folder with every missing folder on the way to it, just
// before a result is written into it; nothing without -outdir. Fails with
// cannotMakeFolder and the system's reason when it cannot be made.
Status makeOutputFolder(const Settings& values);
