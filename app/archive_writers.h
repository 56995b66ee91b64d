#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/archive_entry_io.h"
#include "app/archive_plan.h"
#include "app/archive_run.h"
#include "app/height_file_output.h"
#include "image/height_field.h"
#include "support/failure_reason.h"

// Which map of an archive writes which file, and what the maps hand on to
// one another (and to the maps of later archives) for the files several of
// them write: see HeldEntryFiles.

// Works out, from every map's plan (by entry, the maps'), which map writes
// each entry's file last: its own map's work (which writes or removes it) or
// one that fills it as a companion; and under which name each file's outcome
// is held, where other archives of the run write it too. Returns the keys an
// earlier archive may have handed on that no map of this one writes.
std::vector<std::string> planWriters(ArchiveRun& run, const std::vector<MapPlan>& plans);

// Reads the file of the entry at index for its turn (readTurn). Where the
// entry does not read and the file already there is read instead, what an
// earlier map handed on of it goes in place first, so that the read finds
// the file as the maps before leave it. reach: as readTurn's. *unplaced: the -verbose note on what
// could not be put in place, or empty.
bool readEntryTurn(ArchiveRun& run, int32_t index, bool make, FileTurn& turn, FailureReason* reason,
                   std::string* unplaced, EntryReach reach = EntryReach::picture);

// The last map that writes a file (a companion, or its own; or of this
// archive, a height file an earlier archive wrote) puts in place what an
// earlier one handed on where it did not write the file itself; what a later
// archive takes over stays held. False when one could not be put in place (a
// -verbose note names it).
bool placeHandedOn(ArchiveRun& run, const MapPlan& plan);

// Puts in place what is held under the keys: what an earlier archive handed
// on for files this one does not write after all. False when one could not
// be (a -verbose note names its key).
bool placeHeldKeys(ArchiveRun& run, const std::vector<std::string>& keys);

// The file of the map's name goes, as an extracted copy would; where a later
// map writes it, that is handed on instead. False (with errno) when it stays.
bool removeOwnFile(ArchiveRun& run, int32_t index, std::unique_ptr<FileTurn>& turn);

// Writes a height file of the map below the archive's folder, never through
// a link; held for a later archive's map where one writes it too.
bool writeArchiveHeightFile(ArchiveRun& run, int32_t index, const HeightField& heights, HeightFileKind kind);
