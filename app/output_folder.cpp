#include "app/output_folder.h"

#include "app/path_text.h"
#include "image/height_file_mark.h"
#include "image/png_height_writer.h"
#include "support/folder_making.h"
#include "support/host_files.h"

Status makeOutputFolder(const std::string& outdir, MadeFolders& made) {
    if (!keepsFolderNames(outdir)) return failure(FailureKind::droppedNameEnding);
    if (makeFolders(outdir.c_str(), &made)) return success();
    FailureReason reason;
    recordSystemFailure(&reason, FailureKind::cannotMakeFolder, errno);
    return failure(reason);
}

bool placeOutputs(const std::string& outdir, const std::string& output, bool heightFile, OutputPlaces& places,
                  FailureReason* reason) {
    if (!places.folder.open(joinFolder(outdir, "").c_str())) {
        recordSystemFailure(reason, FailureKind::cannotMakeFolder, errno);
        return false;
    }
    const std::string height = heightOutputPath(output.c_str());
    if (!places.folder.reach(pathBaseName(output.c_str()), false, places.result, reason)) return false;
    if (heightFile && !places.folder.reach(pathBaseName(height.c_str()), false, places.height, reason)) return false;
    if (places.result.isLink() || (heightFile && places.height.isLink())) {
        recordFailure(reason, FailureKind::linkAtResult);
        return false;
    }
    return true;
}

bool writeTgaAt(const Image& image, const EntryPlace& place, FailureReason* reason) {
    PlacedReplacement out;
    if (!out.open(place, reason)) return false;
    const bool encoded =
        image.encodeTga([&](const uint8_t* bytes, size_t count) { return out.write(bytes, count, reason); }, reason);
    return encoded && out.commit(reason);
}

bool writeHeightPngAt(const HeightField& heights, const EntryPlace& place, const char* path, FailureReason* reason) {
    PlacedReplacement out;
    // Once the place is known to be no link, only nothing or an earlier
    // height file there is replaced.
    if (!out.open(place, reason) || !mayWriteHeightFileAt(path, reason)) return false;
    const bool encoded = encodeHeightPng(
        heights, [&](const uint8_t* bytes, size_t count) { return out.write(bytes, count, reason); }, reason);
    return encoded && out.commit(reason);
}
