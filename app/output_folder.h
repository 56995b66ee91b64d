#pragma once

#include <cstdint>
#include <string>

#include "app/height_file_output.h"
#include "app/settings.h"
#include "image/height_field.h"
#include "image/image.h"
#include "image/image_writers.h"
#include "support/archive_folder.h"
#include "support/failure_reason.h"
#include "support/folder_making.h"

// An image's result and its height files in the -outdir folder. The folder
// is taken as given (a link on its way is followed, as the user named it);
// below it, as below an archive's folder, no link is: a link at any of the
// names is never written through, and every name is looked at before any
// file is written, so that a refusal leaves them all as they were.
struct OutputPlaces {
    ArchiveFolder folder;
    EntryPlace result;
    EntryPlace png;  // the height files the option values ask for
    EntryPlace exr;
};

// A result under -outdir written whole, not yet in place: the replacements
// of the TGA and of its height files, beside the places they use.
struct PreparedOutputs {
    OutputPlaces places;
    std::string output;  // the result's path
    PlacedReplacement tga;
    PlacedReplacement png;  // open only where that height file was written
    PlacedReplacement exr;
};

// Makes the -outdir folder and the folders on its way, recording those it
// made; refuses a name the host would change (droppedNameEnding).
Status makeOutputFolder(const std::string& outdir, MadeFolders& made);

// The path up to and including its last separator: the folder it is in, as
// typed, or empty for the current folder.
std::string folderPrefixOf(const std::string& path);

// Reaches the places of output (the result's path in the -outdir folder, or
// beside its input) and of the height files values ask for, in the folder of
// output's folderPrefixOf. False with reason when the folder cannot be opened
// or a link is at any of the names (linkAtResult).
bool placeOutputs(const Settings& values, const std::string& output, OutputPlaces& places, FailureReason* reason);

// The sink that hands an encoder's bytes to out.
ByteSink sinkInto(PlacedReplacement& out);

// Puts out in place when encoded is ok; false with reason (the encoder's when
// it failed) otherwise.
bool commitEncoded(const Status& encoded, PlacedReplacement& out, FailureReason* reason);

// Writes the image as a TGA into out, a replacement of the file at place,
// without putting it in place (out.commit does); false with reason.
bool prepareTgaAt(const Image& image, const EntryPlace& place, PlacedReplacement& out, FailureReason* reason);

// The height file written whole into out, a replacement of the file at place
// (whose path is path), not yet in place, in the format path's extension
// names, in place of nothing or of an earlier height file of that format;
// false with reason.
bool prepareHeightFileAt(const HeightField& heights, const EntryPlace& place, const char* path, PlacedReplacement& out,
                         FailureReason* reason);

// Writes the height file at place, whose path is path, in the format its
// extension names, in place of nothing or of an earlier height file of that
// format; false with reason.
bool writeHeightFileAt(const HeightField& heights, const EntryPlace& place, const char* path, FailureReason* reason);

// The height files values ask for of the result, at their places (as
// writeHeightFiles, with its notes); put in place unless inPlace is false,
// when they stay in outputs, written whole. Returns how many were written,
// and *allWritten whether all were.
int32_t writeHeightFilesAt(const Settings& values, const HeightField& heights, PreparedOutputs& outputs, bool inPlace,
                           bool* allWritten);
