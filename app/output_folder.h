#pragma once

#include <string>

#include "image/height_field.h"
#include "image/image.h"
#include "support/archive_folder.h"
#include "support/failure_reason.h"
#include "support/folder_making.h"

// An image's result and its height file in the -outdir folder. The folder is
// taken as given (a link on its way is followed, as the user named it); below
// it, as below an archive's folder, no link is: a link at either name is
// never written through, and both names are looked at before either file is
// written, so that a refusal leaves both as they were.
struct OutputPlaces {
    ArchiveFolder folder;
    EntryPlace result;
    EntryPlace height;  // only when a height file is written
};

// Makes the -outdir folder and the folders on its way, recording those it
// made; refuses a name the host would change (droppedNameEnding).
Status makeOutputFolder(const std::string& outdir, MadeFolders& made);

// Reaches the places of output (the result's path in outdir) and, when
// heightFile, of its height file. False with reason when the folder cannot be
// opened or a link is at either name (linkAtResult).
bool placeOutputs(const std::string& outdir, const std::string& output, bool heightFile, OutputPlaces& places,
                  FailureReason* reason);

// Writes the image as a TGA in place of the file at place; false with reason.
bool writeTgaAt(const Image& image, const EntryPlace& place, FailureReason* reason);

// Writes the height file at place, whose path is path, in place of nothing or
// of an earlier height file (mayWriteHeightFileAt); false with reason.
bool writeHeightPngAt(const HeightField& heights, const EntryPlace& place, const char* path, FailureReason* reason);
