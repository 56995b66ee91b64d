/*
 * Puts results and their height files into a folder through replacements that are written whole
 * before they are committed. placeOutputs resolves the requested names first, so a link at one of
 * them makes it return false before a file is written. The prepare functions then open a
 * PlacedReplacement at a place and feed it an encoder's bytes through sinkInto, and a separate
 * commit puts it in place. That split lets writeHeightFilesAt leave its files in PreparedOutputs
 * for a later commit.
 */
#include "app/output_folder.h"

#include "app/path_text.h"
#include "image/image_writers.h"
#include "support/host_files.h"

Status makeOutputFolder(const std::string& outdir, MadeFolders& made) {
    if (!keepsFolderNames(outdir)) return failure(FailureKind::droppedNameEnding);
    if (makeFolders(outdir.c_str(), &made)) return success();
    FailureReason reason;
    // errno has to be taken here, before another call can overwrite what makeFolders left in it.
    recordSystemFailure(&reason, FailureKind::cannotMakeFolder, errno);
    return failure(reason);
}

// Moves length past each separator in turn, so the last one wins: out/t/a.tga gives 6 and thus
// out/t/.
std::string folderPrefixOf(const std::string& path) {
    size_t length = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (separatesFolders(path[i])) length = i + 1;
    }
    return path.substr(0, length);
}

bool placeOutputs(const Settings& values, const std::string& output, OutputPlaces& places, FailureReason* reason) {
    const std::string folder = folderPrefixOf(output);
    if (!places.folder.open(folder.c_str())) {
        recordSystemFailure(reason, FailureKind::cannotMakeFolder, errno);
        return false;
    }
    // Names are reached relative to the opened folder, so the prefix is cut off; a path passed
    // here must begin with that same prefix.
    const auto reach = [&](const std::string& path, EntryPlace& place) {
        return places.folder.reach(path.c_str() + folder.size(), false, place, reason);
    };
    const bool png = writesHeightFile(values, HeightFileKind::png);
    const bool exr = writesHeightFile(values, HeightFileKind::exr);
    if (!reach(output, places.result) ||
        (png && !reach(heightFilePath(output.c_str(), HeightFileKind::png), places.png)) ||
        (exr && !reach(heightFilePath(output.c_str(), HeightFileKind::exr), places.exr))) {
        return false;
    }
    // A height file's place is looked at only when its option is set, since otherwise reach never
    // filled it.
    if (places.result.isLink() || (png && places.png.isLink()) || (exr && places.exr.isLink())) {
        recordFailure(reason, FailureKind::linkAtResult);
        return false;
    }
    return true;
}

// The sink keeps a reference to out, so out must outlive it. A refused write becomes a failure
// Status that carries its reason.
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

bool prepareTgaAt(const Image& image, const EntryPlace& place, PlacedReplacement& out, FailureReason* reason) {
    if (!out.open(place, reason)) return false;
    const Status encoded = encodeTga(image, sinkInto(out));
    if (!encoded.ok() && reason) *reason = encoded.reason;
    return encoded.ok();
}

// path picks the writer by its extension and is what mayReplace examines, while the bytes go to
// place, so both must name the same file. An extension without a writer ends as unexplained, and
// out is abandoned.
bool prepareHeightFileAt(const HeightField& heights, const EntryPlace& place, const char* path,
                         PlacedReplacement& out, FailureReason* reason) {
    const ImageWriter* writer = findWriter(WrittenData::heights, pathExtension(path));
    // Once the place is known to be no link, only nothing or an earlier
    // height file there is replaced.
    if (!out.open(place, reason) || (writer && writer->mayReplace && !writer->mayReplace(path, reason))) {
        out.abandon();
        return false;
    }
    const Status encoded = writer ? writer->encodeHeights(heights, sinkInto(out)) : failure(FailureKind::unexplained);
    if (encoded.ok()) return true;
    if (reason) *reason = encoded.reason;
    out.abandon();
    return false;
}

bool writeHeightFileAt(const HeightField& heights, const EntryPlace& place, const char* path, FailureReason* reason) {
    PlacedReplacement out;
    return prepareHeightFileAt(heights, place, path, out, reason) && out.commit(reason);
}

int32_t writeHeightFilesAt(const Settings& values, const HeightField& heights, PreparedOutputs& outputs, bool inPlace,
                           bool* allWritten) {
    const auto write = [&](HeightFileKind kind, const EntryPlace& place, PlacedReplacement& out) {
        const std::string path = heightFilePath(outputs.output.c_str(), kind);
        return writeHeightFile(
            values, outputs.output.c_str(), heights,
            [&](const HeightField& field, FailureReason* reason) {
                return prepareHeightFileAt(field, place, path.c_str(), out, reason) &&
                       (!inPlace || out.commit(reason));
            },
            kind);
    };
    int32_t written = 0;
    *allWritten = true;
    // A failed kind does not stop the other: with both asked for and only the EXR failing, the
    // result is 1 and *allWritten is false. With neither asked for, it is 0 and true.
    for (const HeightFileKind kind : {HeightFileKind::png, HeightFileKind::exr}) {
        if (!writesHeightFile(values, kind)) continue;
        const bool png = kind == HeightFileKind::png;
        if (write(kind, png ? outputs.places.png : outputs.places.exr, png ? outputs.png : outputs.exr)) {
            ++written;
        } else {
            *allWritten = false;
        }
    }
    return written;
}
