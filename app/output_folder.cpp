#include "app/output_folder.h"

#include "app/path_text.h"
#include "image/image_writers.h"
#include "support/host_files.h"

Status makeOutputFolder(const std::string& outdir, MadeFolders& made) {
    if (!keepsFolderNames(outdir)) return failure(FailureKind::droppedNameEnding);
    if (makeFolders(outdir.c_str(), &made)) return success();
    FailureReason reason;
    recordSystemFailure(&reason, FailureKind::cannotMakeFolder, errno);
    return failure(reason);
}

bool placeOutputs(const Settings& values, const std::string& output, OutputPlaces& places, FailureReason* reason) {
    if (!places.folder.open(joinFolder(values.outdir, "").c_str())) {
        recordSystemFailure(reason, FailureKind::cannotMakeFolder, errno);
        return false;
    }
    const auto reach = [&](const std::string& path, EntryPlace& place) {
        return places.folder.reach(pathBaseName(path.c_str()), false, place, reason);
    };
    const bool png = values.heightfile != 0;
    const bool exr = values.heightexr != 0;
    if (!reach(output, places.result) ||
        (png && !reach(heightFilePath(output.c_str(), HeightFileKind::png), places.png)) ||
        (exr && !reach(heightFilePath(output.c_str(), HeightFileKind::exr), places.exr))) {
        return false;
    }
    if (places.result.isLink() || (png && places.png.isLink()) || (exr && places.exr.isLink())) {
        recordFailure(reason, FailureKind::linkAtResult);
        return false;
    }
    return true;
}

ByteSink sinkInto(PlacedReplacement& out) {
    return [&out](const uint8_t* bytes, size_t count) {
        FailureReason refusal;
        return out.write(bytes, count, &refusal) ? success() : failure(refusal);
    };
}

bool commitEncoded(const Status& encoded, PlacedReplacement& out, FailureReason* reason) {
    if (!encoded.ok()) {
        if (reason) *reason = encoded.reason;
        return false;
    }
    return out.commit(reason);
}

bool writeTgaAt(const Image& image, const EntryPlace& place, FailureReason* reason) {
    PlacedReplacement out;
    if (!out.open(place, reason)) return false;
    return commitEncoded(encodeTga(image, sinkInto(out)), out, reason);
}

bool writeHeightFileAt(const HeightField& heights, const EntryPlace& place, const char* path, FailureReason* reason) {
    // The height file is written as its name's extension says.
    const ImageWriter* writer = findWriter(WrittenData::heights, pathExtension(path));
    PlacedReplacement out;
    if (!out.open(place, reason)) return false;
    if (!writer) return commitEncoded(failure(FailureKind::unexplained), out, reason);
    // Once the place is known to be no link, only nothing or an earlier
    // height file there is replaced.
    if (writer->mayReplace && !writer->mayReplace(path, reason)) return false;
    return commitEncoded(writer->encodeHeights(heights, sinkInto(out)), out, reason);
}

bool writeHeightFilesAt(const Settings& values, const std::string& output, const HeightField& heights,
                        const OutputPlaces& places) {
    const auto write = [&](HeightFileKind kind, const EntryPlace& place) {
        const std::string path = heightFilePath(output.c_str(), kind);
        return writeHeightFile(
            values, output.c_str(), heights,
            [&](const HeightField& field, FailureReason* reason) {
                return writeHeightFileAt(field, place, path.c_str(), reason);
            },
            kind);
    };
    const bool png = !values.heightfile || write(HeightFileKind::png, places.png);
    const bool exr = !values.heightexr || write(HeightFileKind::exr, places.exr);
    return png && exr;
}
