#pragma once

#include <memory>
#include <string>

#include "app/archive_chains.h"
#include "app/held_entry_files.h"
#include "app/map_conversion.h"
#include "app/settings.h"
#include "support/failure_reason.h"

class BatchRun;
struct BatchWork;

// The step that converts a loaded normal map: convertMap itself; a benchmark
// substitutes one without the solver to time the archive work alone, and a
// test one that changes the files on the way.
using MapConversion = MapResult (*)(Image& map, const Settings& values, PoissonSolver& solver, LiftborderTurn* turn,
                                    bool alphaMayMarkHoles, int32_t exactZeroByte);

// The archive's place among the writers of its files: where its maps hold
// what a later map takes over (the run's, shared by every archive of it;
// null: one of its own), the text that tells its held files from the other
// archives' (by entry), and which of its files archives before and after it
// write too.
struct ArchiveWriters {
    std::shared_ptr<HeldEntryFiles> held;
    std::string tag;
    ArchiveChainRole chains;
};

// Opens a ".pk4" archive once every earlier work that writes its file is done,
// then hands the batch `lead` (the work that prints the archive's own line;
// it says why the archive could not be opened, under -verbose) and one work per
// "_local.tga" normal map, in the order of the sorted entry list, each
// converting the map and its companion maps and printing the map's line.
// `values` are the options in force at the archive's argument. planAccess:
// work out what files each work touches (needed when the batch runs works at
// once). Returns true when the archive could be opened.
bool convertArchive(BatchRun& batch, const char* archivePath, const Settings& values, BatchWork lead, bool planAccess,
                    MapConversion convert = convertMap, const ArchiveWriters& writers = {});
