#include "app/image_argument.h"

#include <functional>
#include <memory>
#include <string>

#include "app/console.h"
#include "app/depth_pipeline.h"
#include "app/height_file_output.h"
#include "app/held_entry_files.h"
#include "app/map_conversion.h"
#include "app/output_folder.h"
#include "app/path_text.h"
#include "app/verbose_notes.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "image/image_writers.h"
#include "support/folder_making.h"
#include "support/host_files.h"

const ImageReader* readerOf(const char* path) { return findReader(pathExtension(path)); }

std::string outputPathOf(const char* path, const Settings& values) {
    const std::string beside = tgaOutputPath(path);
    if (values.outdir.empty()) return beside;
    return joinFolder(values.outdir, pathBaseName(beside.c_str()));
}

namespace {

// Ends an image argument's line with "ERROR" and, under -verbose, says why.
bool failImage(const Settings& values, const char* path, const std::string& why) {
    printPiece("ERROR\n");
    if (values.verbose) printNote("%s: %s\n", path, why.c_str());
    return false;
}

// The first extension of every reader, as a list: ".tga, .jpg, .png".
std::string readableExtensions() {
    std::string list;
    for (const ImageReader& reader : imageReaders()) {
        if (!list.empty()) list += ", ";
        list += reader.extensions[0];
    }
    return list;
}

// reading: what the reader tells of how it read the file.
Status loadImageArgument(Image& image, const char* path, const ImageReader& reader, ImageReading& reading) {
    Status loaded = loadImage(image, path, reader, &reading);
    // A grey PNG named as height files are is most likely one.
    if (loaded.reason.kind == FailureKind::pngGrey && endsWithIgnoringCase(path, "_height.png")) {
        loaded.reason.kind = FailureKind::pngGreyHeight;
    }
    return loaded;
}

// The output file written as its extension says; false with reason.
bool writeOutput(const Image& image, const char* output, FailureReason* reason) {
    const ImageWriter* writer = findWriter(WrittenData::picture, pathExtension(output));
    const Status written = writer ? writeFile(*writer, image, output) : failure(FailureKind::unexplained);
    if (!written.ok()) *reason = written.reason;
    return written.ok();
}

// failImage for a map, counted as failed.
bool failMap(RunTally& tally, const Settings& values, const char* path, const std::string& why) {
    ++tally.failed;
    return failImage(values, path, why);
}

// Under -heightfile 2: the height file (the EXR under -heightexr) is the
// image's result, and its line names it.
// places: the places in the -outdir folder, or null beside the input.
bool writeHeightFileAlone(RunTally& tally, const Settings& values, const char* path, const std::string& output,
                          const MapResult& result, const OutputPlaces* places) {
    const HeightFileKind kind =
        writesHeightFile(values, HeightFileKind::png) ? HeightFileKind::png : HeightFileKind::exr;
    const std::string target = heightFilePath(output.c_str(), kind);
    FailureReason reason;
    const bool written =
        places ? result.heights.values &&
                     writeHeightFileAt(result.heights, kind == HeightFileKind::png ? places->png : places->exr,
                                       target.c_str(), &reason)
               : placeHeightFile(target.c_str(), result.heights, kind, &reason);
    if (!written) {
        if (places && !result.heights.values) recordFailure(&reason, FailureKind::outOfMemory);
        return failMap(tally, values, target.c_str(), "height file not written: " + describeFailure(reason));
    }
    ++tally.converted;
    ++tally.written;
    printPiece("%s\n", pathBaseName(target.c_str()));
    printMapNotes(path, values, result);
    if (values.verbose) printNote("%s: %s\n", target.c_str(), describeHeightRange(result.heights.range).c_str());
    return true;
}

// Hands the file at place on under key to the later archive that takes it
// over (see TakenOver): prepare writes it whole into a turn of its own, which
// keeps the place; where no more can be held, it goes in place now. A write
// that fails lets go of what is held under key: the file stays as it was.
using PrepareAt = std::function<bool(const EntryPlace& place, PlacedReplacement& out, FailureReason* reason)>;
bool handOver(const TakenOver& taken, const std::string& key, EntryPlace& place, const PrepareAt& prepare,
              FailureReason* reason) {
    std::unique_ptr<FileTurn> turn = std::make_unique<FileTurn>();
    turn->place = std::move(place);
    if (prepare(turn->place, turn->out, reason)) return settleWritten(*taken.held, key, turn, true, reason);
    taken.held->release(key);
    return false;
}

// Writes the image's result: handed on to a later archive (see TakenOver),
// or whole at its places and, unless handsOn (a later work of its chain
// takes its place), put in place; or else in place beside its input.
bool writeResult(const Image& image, const TakenOver& taken, bool placed, bool handsOn, PreparedOutputs& outputs,
                 FailureReason* reason) {
    const PrepareAt prepare = [&](const EntryPlace& place, PlacedReplacement& out, FailureReason* why) {
        return prepareTgaAt(image, place, out, why);
    };
    if (!taken.laterResult.empty()) return handOver(taken, taken.laterResult, outputs.places.result, prepare, reason);
    if (!placed) return writeOutput(image, outputs.output.c_str(), reason);
    return prepare(outputs.places.result, outputs.tga, reason) && (handsOn || outputs.tga.commit(reason));
}

// The height files of a result at its places, as writeHeightFilesAt puts
// them in place, where a later archive takes some of them over: those are
// handed on. Returns how many were written, and *allWritten whether all were.
int32_t handHeightFilesOver(const Settings& values, const HeightField& heights, PreparedOutputs& outputs,
                            const TakenOver& taken, bool* allWritten) {
    int32_t written = 0;
    *allWritten = true;
    for (const HeightFileKind kind : {HeightFileKind::png, HeightFileKind::exr}) {
        if (!writesHeightFile(values, kind)) continue;
        const bool png = kind == HeightFileKind::png;
        const std::string& key = png ? taken.laterPng : taken.laterExr;
        EntryPlace& place = png ? outputs.places.png : outputs.places.exr;
        PlacedReplacement& out = png ? outputs.png : outputs.exr;
        const std::string path = heightFilePath(outputs.output.c_str(), kind);
        const auto write = [&](const HeightField& field, FailureReason* reason) {
            const PrepareAt prepare = [&](const EntryPlace& at, PlacedReplacement& into, FailureReason* why) {
                return prepareHeightFileAt(field, at, path.c_str(), into, why);
            };
            return key.empty() ? prepare(place, out, reason) && out.commit(reason)
                               : handOver(taken, key, place, prepare, reason);
        };
        if (writeHeightFile(values, outputs.output.c_str(), heights, write, kind)) {
            ++written;
        } else {
            *allWritten = false;
        }
    }
    return written;
}

// Converts one image argument and prints the rest of its line (its name is
// printed already). Returns false when the line ended in "ERROR". The
// arguments as imageWork's.
bool convertImageArgument(const std::string& argument, const ImageReader* reader, const Settings& values,
                          const std::string& unknownOptionBefore, const std::string& replacing, const ChainRole& role,
                          BatchContext& batch) {
    const char* path = argument.c_str();
    if (!reader) {
        std::string why = "not a " + readableExtensions() + " or .pk4 file name";
        if (!unknownOptionBefore.empty()) {
            why += " (taken as a path: " + unknownOptionBefore + " before it is no option, so it takes no value)";
        }
        return failMap(batch.tally(), values, path, why);
    }
    // The program's own height files are results, not normal maps.
    if (reader->isOurHeightFile && reader->isOurHeightFile(path)) {
        printPiece("passed over (a height file of this tool)\n");
        ++batch.tally().passedOver;
        return true;
    }
    // A side the pipeline never takes is refused from the header, before the
    // picture is read: a sparse file announcing 16400 x 16400 takes nothing.
    const PeekedSize peeked = reader->peek(path);
    if (peeked.known && (peeked.width > maximumDepthSide || peeked.height > maximumDepthSide)) {
        return failMap(batch.tally(), values, path, describeSize(peeked.width, peeked.height));
    }
    if (batch.budgeted()) batch.admit(peakBytesFor(peeked, padsToPowersOfTwo(values)));

    Image image;
    ImageReading reading;
    const Status read = loadImageArgument(image, path, *reader, reading);
    if (!reading.printed.empty()) printNote("%s", reading.printed.c_str());
    // A read that failed leaves components at 0.
    if (!read.ok()) return failMap(batch.tally(), values, path, describeFailure(read.reason));
    if (image.components <= 2) return failMap(batch.tally(), values, path, describeChannels(image.components));
    // A PNG's alpha may be a mask of where the map has a surface.
    const MapResult result =
        convertMap(image, values, batch.solver(), &batch, reader->alphaMayMarkHoles, reading.exactZeroByte);
    if (!result.converted()) return failMap(batch.tally(), values, path, describeMapFailure(image, result));

    if (!values.outdir.empty()) {
        const Status made = makeOutputFolder(values.outdir, batch.madeFolders());
        if (!made.ok()) return failMap(batch.tally(), values, values.outdir.c_str(), describeFailure(made.reason));
    }
    const std::string output = outputPathOf(path, values);
    const bool intoFolder = !values.outdir.empty();
    // A result of a chain of writers, or one a later archive takes over, is
    // written through its places beside its input too, so that it can be
    // held without being put in place.
    const TakenOver& taken = role.takenOver;
    const bool handsOver = !taken.laterResult.empty() || !taken.laterPng.empty() || !taken.laterExr.empty();
    const bool placed = intoFolder || role.chain || handsOver;
    FailureReason reason;
    std::unique_ptr<PreparedOutputs> outputs = std::make_unique<PreparedOutputs>();
    outputs->output = output;
    if (placed && !placeOutputs(values, output, outputs->places, &reason)) {
        return failMap(batch.tally(), values, output.c_str(), describeFailure(reason));
    }
    // Alone, the height file takes part in no chain of writers (see writerChains).
    if (heightFileOnly(values)) {
        const bool written =
            writeHeightFileAlone(batch.tally(), values, path, output, result, intoFolder ? &outputs->places : nullptr);
        role.takenOver.letGo(role.takenOver.png);
        role.takenOver.letGo(role.takenOver.exr);
        return written;
    }
    // Under -outdir the inputs stay as they were, also where the folder is
    // the input's own (by whatever name, or through a hard link).
    FileIdentity input, written;
    if (intoFolder && identifyFile(path, input) && identifyFile(output.c_str(), written) && input == written) {
        return failMap(batch.tally(), values, path,
                       describeFailure(FailureReason{FailureKind::replacesInput, 0, 0, {}}));
    }
    // A result that a later work of the run replaces is written whole but
    // handed on rather than put in place.
    const bool handsOn = role.chain && !role.last;
    const bool wrote = writeResult(image, taken, placed, handsOn, *outputs, &reason);
    // What an earlier work handed on goes once a result of the name is in
    // place, and also where one could not be written (the disk full, say):
    // then the file stays as it was rather than as an earlier work left it.
    if (role.chain && (!wrote || !handsOn)) role.chain->release();
    role.takenOver.letGo(role.takenOver.result);
    // The height files it writes: of a chain of results, all take over the
    // first one's, whatever their own options.
    const auto letGoOfHeights = [&] {
        if (writesHeightFile(values, HeightFileKind::png)) role.takenOver.letGo(role.takenOver.png);
        if (writesHeightFile(values, HeightFileKind::exr)) role.takenOver.letGo(role.takenOver.exr);
    };
    // A result that could not be written lets go of the height files handed
    // on too: they stay as they were, as the result does.
    if (!wrote) letGoOfHeights();
    if (!wrote) return failMap(batch.tally(), values, output.c_str(), describeFailure(reason));
    ++batch.tally().converted;
    ++batch.tally().written;
    printPiece("%s\n", pathBaseName(output.c_str()));
    if (values.verbose && !reading.layout.empty()) printNote("%s: %s\n", path, reading.layout.c_str());
    printMapNotes(path, values, result);
    if (values.verbose && !replacing.empty()) {
        printNote("%s: replaces the result of %s, written earlier in this run\n", output.c_str(), replacing.c_str());
    }
    // The height file goes beside the result, into the -outdir folder too.
    bool allWritten = true;
    if (!placed) {
        batch.tally().written += writeHeightFiles(values, output.c_str(), result.heights, &allWritten);
        letGoOfHeights();
        return allWritten;
    }
    const int32_t heightsWritten = handsOver
                                       ? handHeightFilesOver(values, result.heights, *outputs, taken, &allWritten)
                                       : writeHeightFilesAt(values, result.heights, *outputs, !handsOn, &allWritten);
    letGoOfHeights();
    batch.tally().written += heightsWritten;
    if (handsOn) {
        if (allWritten) {
            role.chain->hold(std::move(outputs));
        } else {
            role.chain->release();
        }
    }
    return allWritten;
}

}  // namespace

BatchWork imageWork(const char* path, const Settings& values, const std::string& unknownOptionBefore,
                    const std::string& replacing, const ChainRole& role, bool planAccess) {
    BatchWork work;
    work.opening = std::string(pathBaseName(path)) + " - ";
    const ImageReader* reader = readerOf(path);
    if (planAccess && reader) {
        work.access.read(path);
        // The -outdir folder and its parents are made when missing.
        const std::string output = outputPathOf(path, values);
        const bool tga = !heightFileOnly(values);
        if (values.outdir.empty()) {
            if (tga) work.access.write(output.c_str());
            if (values.heightfile) work.access.write(heightOutputPath(output.c_str()).c_str());
            if (values.heightexr) work.access.write(exrHeightOutputPath(output.c_str()).c_str());
        } else {
            if (tga) work.access.writeMakingDirectories(output.c_str());
            if (values.heightfile) work.access.writeMakingDirectories(heightOutputPath(output.c_str()).c_str());
            if (values.heightexr) work.access.writeMakingDirectories(exrHeightOutputPath(output.c_str()).c_str());
        }
    }
    if (values.verbose) work.noteName = path;
    work.run = [path = std::string(path), reader, values, unknownOptionBefore, replacing, role](BatchContext& batch) {
        const bool converted = convertImageArgument(path, reader, values, unknownOptionBefore, replacing, role, batch);
        // The last of a chain puts in place what an earlier one handed on,
        // where its own result did not take that place.
        const bool handedOnPlaced = !role.chain || !role.last || role.chain->commitHeld(values);
        // What an archive before it handed on for a file it never came to;
        // of a chain, once the last has come to none either.
        const bool takenOverPlaced = (role.chain && !role.last) || role.takenOver.placeRest(values);
        return converted && handedOnPlaced && takenOverPlaced;
    };
    return work;
}
