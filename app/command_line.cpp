#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "app/archive_conversion.h"
#include "app/argument_items.h"
#include "app/batch_run.h"
#include "app/console.h"
#include "app/depth_pipeline.h"
#include "app/height_file_output.h"
#include "app/help_text.h"
#include "app/map_conversion.h"
#include "app/option_defaults.h"
#include "app/option_table.h"
#include "app/output_folder.h"
#include "app/path_text.h"
#include "app/result_chain.h"
#include "app/settings.h"
#include "app/verbose_notes.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "image/image_writers.h"
#include "support/address_space.h"
#include "support/folder_making.h"
#include "support/host_files.h"
#include "support/path_resolution.h"

namespace {

// The spellings of a request for help, as users of other programs type it.
bool asksForHelp(const char* argument) {
    for (const char* spelling : {"--help", "-help", "-h", "/?"}) {
        if (std::strcmp(argument, spelling) == 0) return true;
    }
    return false;
}

enum class Request { convert, help, version };

// What the command line asks for: help or the version (the first such
// argument decides) instead of any conversion. An option's value is never
// such a request: "-smoothsteps -h" sets a value.
Request requestOf(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (asksForHelp(argv[i])) return Request::help;
        if (std::strcmp(argv[i], "--version") == 0) return Request::version;
        if (argv[i][0] == '-' && findOption(argv[i] + 1)) ++i;
    }
    return Request::convert;
}

// Whether the whole text reads as one integer, as "%i" takes it.
bool readsAsInteger(const char* text) {
    int value = 0;
    int used = 0;
    return std::sscanf(text, "%i%n", &value, &used) == 1 && text[used] == '\0';
}

bool hasExtension(const char* path, const char* extension) {
    const char* own = pathExtension(path);
    return own && equalsIgnoringCase(own, extension);
}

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

// The reader of an image argument, or null when its extension names none.
const ImageReader* readerOf(const char* path) { return findReader(pathExtension(path)); }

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

// Where an image's result goes: beside it under its name with ".tga", or
// under that name into the -outdir folder.
std::string outputPathOf(const char* path, const Settings& values) {
    const std::string beside = tgaOutputPath(path);
    if (values.outdir.empty()) return beside;
    return joinFolder(values.outdir, pathBaseName(beside.c_str()));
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

// Converts one image argument and prints the rest of its line (its name is
// printed already). Returns false when the line ended in "ERROR".
//
// unknownOptionBefore: the unknown option just before a path that reads as an
// integer, which the user may have meant as that option's value. replacing:
// the input of an earlier image of the run whose result this one replaces.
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
    FailureReason reason;
    std::unique_ptr<PreparedOutputs> outputs = std::make_unique<PreparedOutputs>();
    outputs->output = output;
    if (intoFolder && !placeOutputs(values, output, outputs->places, &reason)) {
        return failMap(batch.tally(), values, output.c_str(), describeFailure(reason));
    }
    // Alone, the height file takes part in no chain of writers (see resultChains).
    if (heightFileOnly(values)) {
        return writeHeightFileAlone(batch.tally(), values, path, output, result,
                                    intoFolder ? &outputs->places : nullptr);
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
    const bool wrote = intoFolder ? prepareTgaAt(image, outputs->places.result, outputs->tga, &reason) &&
                                        (handsOn || outputs->tga.commit(&reason))
                                  : writeOutput(image, output.c_str(), &reason);
    // What an earlier work handed on goes once a result of the name is in
    // place, and also where one could not be written (the disk full, say):
    // then the file stays as it was rather than as an earlier work left it.
    if (role.chain && (!wrote || !handsOn)) role.chain->release();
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
    if (!intoFolder) {
        batch.tally().written += writeHeightFiles(values, output.c_str(), result.heights, &allWritten);
        return allWritten;
    }
    const int32_t heightsWritten = writeHeightFilesAt(values, result.heights, *outputs, !handsOn, &allWritten);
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

// The work of one image argument, with the option values in force at it.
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
        return converted && handedOnPlaced;
    };
    return work;
}

// The key under which the file system knows path, or empty when it cannot be told.
std::string fileKey(const char* path) {
    const ResolvedPath resolved = resolvePath(path);
    return resolved.unsure || resolved.keys.empty() ? "" : resolved.keys.front();
}

// A -verbose note on the command line itself, in its place among the lines.
void submitNote(BatchRun& batch, const Settings& values, std::string text) {
    BatchWork work;
    work.liftborderValue = values.liftborder;
    work.run = [text = std::move(text)](BatchContext&) {
        printNote("%s\n", text.c_str());
        return true;
    };
    batch.submit(std::move(work));
}

// Reads an option's value into its setting; a value that holds no number
// leaves the setting as it was. Returns the -verbose note on a value that is
// not wholly a number, or empty.
std::string readOptionValue(Settings& settings, const char* option, const OptionEntry& entry, const char* text) {
    switch (entry.kind) {
        case OptionKind::text:
            settings.*entry.text = text;
            return "";
        case OptionKind::path:
            // "name/.." makes no folder name on the way.
            settings.*entry.text = foldFolderPath(text);
            return "";
        case OptionKind::integer:
            break;
    }
    int32_t& setting = settings.*entry.integer;
    int value = 0;
    int used = 0;
    if (std::sscanf(text, "%i%n", &value, &used) != 1) {
        return std::string(option) + " " + text + ": not a number; " + option + " stays " + std::to_string(setting);
    }
    setting = value;
    while (text[used] == ' ' || text[used] == '\t') ++used;
    if (text[used] == '\0') return "";
    return std::string(option) + " " + text + ": read as " + std::to_string(value) +
           "; the rest is not part of the number";
}

// Whether the path's extension is one the program knows, so that it never
// names a folder to list.
bool hasKnownExtension(const char* path) { return readerOf(path) || hasExtension(path, ".pk4"); }

std::string unknownOptionNote(const char* option) {
    std::string note = std::string(option) + ": unknown option, ignored";
    const std::string likely = likelyOptionName(option + 1);
    if (!likely.empty()) note += "; did you mean -" + likely + "?";
    return note;
}

// Whether the walk converts the path item: every path typed, and of a
// folder's files the normal maps, or with -heightfile 2 every image (colour
// maps then keep their alpha anyway).
bool takesFolderFile(const Item& item, const Settings& values) {
    if (!item.folder) return true;
    const bool image = readerOf(item.word->text.c_str()) != nullptr;
    return image && (namedAsNormalMap(item.word->text) || heightFileOnly(values));
}

// The chains of image works that write one result under -outdir, by
// item (see ResultChain): each writer of a result hands it on to
// the next writer of that name, unless a work between them (or the next one
// itself) reads the result or one of its height files, which must find it
// written. An archive's files are not known before it is opened: with an
// archive on the command line there are no chains.
std::vector<ChainRole> resultChains(const std::vector<Item>& items) {
    std::vector<ChainRole> roles(items.size());
    Settings values;
    // The latest writer of each result that may still hand it on, and the
    // results whose height files have a key.
    std::map<std::string, int> open;
    std::map<std::string, std::string> resultOfHeight;
    constexpr int mostChains = 64;
    int chainsMade = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.kind == ItemKind::option) {
            readOptionValue(values, item.word->text.c_str(), *item.option, item.value->text.c_str());
            continue;
        }
        if (item.kind != ItemKind::path || !takesFolderFile(item, values)) continue;
        const char* argument = item.word->text.c_str();
        if (hasExtension(argument, ".pk4")) return std::vector<ChainRole>(roles.size());
        if (!readerOf(argument)) continue;
        const std::string read = fileKey(argument);
        const auto height = resultOfHeight.find(read);
        open.erase(height == resultOfHeight.end() ? read : height->second);

        const std::string output = outputPathOf(argument, values);
        const std::string key = fileKey(output.c_str());
        if (key.empty()) continue;
        // The height file alone is written in place: the chain of its name,
        // if any, ends with the work before it.
        if (heightFileOnly(values)) {
            open.erase(key);
            continue;
        }
        const auto earlier = open.find(key);
        ChainRole* before = earlier == open.end() ? nullptr : &roles[static_cast<size_t>(earlier->second)];
        // Each chain holds up to three open files from its first work to its
        // last: a run of many keeps within a small share of the process's.
        if (before && !values.outdir.empty() && (before->chain || chainsMade < mostChains)) {
            if (!before->chain) {
                before->chain = std::make_shared<ResultChain>();
                ++chainsMade;
            }
            before->last = false;
            roles[static_cast<size_t>(i)] = ChainRole{before->chain, true};
        }
        // Only a result under -outdir is handed on.
        if (values.outdir.empty()) {
            open.erase(key);
        } else {
            open[key] = static_cast<int>(i);
        }
        for (const HeightFileKind kind : {HeightFileKind::png, HeightFileKind::exr}) {
            const std::string heightKey = fileKey(heightFilePath(output.c_str(), kind).c_str());
            if (!heightKey.empty()) resultOfHeight[heightKey] = key;
        }
    }
    return roles;
}

}  // namespace

std::vector<std::string> expandPatterns(const std::vector<CommandWord>& words,
                                        const std::function<std::vector<std::string>(const std::string&)>& matching) {
    std::vector<std::string> arguments;
    for (size_t i = 0; i < words.size(); ++i) {
        const CommandWord& word = words[i];
        const bool isOption = i > 0 && word.text[0] == '-';
        if (isOption && findOption(word.text.c_str() + 1) && i + 1 < words.size()) {
            arguments.push_back(word.text);
            arguments.push_back(words[++i].text);
            continue;
        }
        std::vector<std::string> paths;
        if (i > 0 && !isOption && word.pattern && !asksForHelp(word.text.c_str())) paths = matching(word.text);
        if (paths.empty()) {
            arguments.push_back(word.text);
        } else {
            arguments.insert(arguments.end(), paths.begin(), paths.end());
        }
    }
    return arguments;
}

int runCommandLine(int argc, char** argv) {
    // One image alone is converted as it stands, on the whole pool; only more
    // than one piece of work (or an archive's maps) can share the processors.
    int32_t paths = 0;
    bool anyArchive = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            if (findOption(argv[i] + 1) && i + 1 < argc) ++i;
            continue;
        }
        ++paths;
        if (hasExtension(argv[i], ".pk4")) anyArchive = true;
    }
    // Under an address-space limit the threads' own reservations count too:
    // fewer of them, sharing one allocator arena, and a budget within the room.
    shareAllocatorUnderLimit();
    const int32_t threads = paths > 1 || anyArchive ? threadsAddressSpaceAllows(defaultBatchThreads()) : 0;
    return runCommandLine(argc, argv, threads, memoryBudgetAddressSpaceAllows(BatchRun::defaultMemoryBudget, threads));
}

int runCommandLine(int argc, char** argv, int32_t threads, int64_t memoryBudget, SolverOptions solverOptions) {
    const Request request = argc < 2 ? Request::convert : requestOf(argc, argv);
    // The version line alone, for scripts and packagers that read it.
    if (request == Request::version) {
        printPiece("dunerise %s\n", DUNERISE_VERSION);
        return 0;
    }
    printPiece("Dunerise tool\n\n");
    if (argc < 2) {
        printPiece("%s", usageText(Settings()).c_str());
        return 0;
    }
    if (request == Request::help) {
        printPiece("%s", helpText(Settings()).c_str());
        return 0;
    }

    const auto started = std::chrono::steady_clock::now();
    const OptionDefaults defaults = readOptionDefaults();
    std::vector<Argument> words;
    for (const DefaultWord& word : defaults.words) words.push_back({word.text, word.origin});
    for (int i = 1; i < argc; ++i) words.push_back({argv[i], ""});
    std::deque<Argument> listed;
    const std::vector<Item> items = itemsOf(words, listed, hasKnownExtension);
    size_t lastPath = items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == ItemKind::path) lastPath = i;
    }

    bool anyFailure = false;
    bool anySlip = false;
    // The options in force at the argument at hand.
    Settings settings;
    BatchRun batch(threads, memoryBudget, solverOptions);
    const bool planAccess = threads > 0;
    if (verboseAnywhere(items)) {
        for (const std::string& note : defaults.notes) submitNote(batch, settings, "dunerise: " + note);
    }
    // A slip: a word that does not do what it says. Its note comes under
    // -verbose; a slip in the defaults is told wherever -verbose is set.
    const auto slip = [&](const Argument& word, const std::string& note) {
        anySlip = true;
        if (settings.verbose || (!word.origin.empty() && verboseAnywhere(items))) {
            submitNote(batch, settings, word.origin.empty() ? note : word.origin + ": " + note);
        }
    };
    // Whether the next work takes -liftborder as the options left it, or as
    // the image before it left it (a lift may lower it).
    bool liftborderSet = true;
    // The unknown option the argument before this one was, if it was one.
    const char* unknownOption = nullptr;
    // The images' results so far, by file key, with the input each came from.
    std::map<std::string, std::string> results;
    const std::vector<ChainRole> chains = resultChains(items);
    for (size_t at = 0; at < items.size(); ++at) {
        const Item& item = items[at];
        const char* unknownOptionJustBefore = unknownOption;
        unknownOption = nullptr;
        const bool pastLastPath = lastPath < items.size() && at > lastPath;
        switch (item.kind) {
            case ItemKind::notAnOption:
                slip(*item.word, item.word->text + ": not an option; the defaults hold options only, ignored");
                continue;
            case ItemKind::unknownOption:
                slip(*item.word, unknownOptionNote(item.word->text.c_str()));
                unknownOption = item.word->text.c_str();
                continue;
            case ItemKind::missingValue:
                slip(*item.word, item.word->text + ": no value follows it; ignored");
                continue;
            case ItemKind::option: {
                const std::string note =
                    readOptionValue(settings, item.word->text.c_str(), *item.option, item.value->text.c_str());
                if (!note.empty()) slip(*item.word, note);
                if (item.option->integer == &Settings::liftborder) liftborderSet = true;
                // -tile and -exact choose one solver: a value not 0 selects its
                // own and deselects the other, 0 deselects only its own.
                if (item.option->integer == &Settings::tile && settings.tile) settings.exact = 0;
                if (item.option->integer == &Settings::exact && settings.exact) settings.tile = 0;
                if (pastLastPath) {
                    slip(*item.word, item.word->text + " " + item.value->text +
                                         ": after the last path, so it acts on no file; options go before the "
                                         "paths they are for");
                }
                continue;
            }
            case ItemKind::emptyFolder:
                if (settings.verbose) submitNote(batch, settings, item.word->text + ": a folder with no files in it");
                continue;
            case ItemKind::path:
                break;
        }
        const char* argument = item.word->text.c_str();
        if (!takesFolderFile(item, settings)) {
            ++batch.tally().passedOver;
            if (settings.verbose) {
                submitNote(batch, settings,
                           item.word->text +
                               ": passed over: in a folder only normal maps are converted (their names end in "
                               "_local, _normal, _norm, _nrm or _n), or with -heightfile 2 every image");
            }
            continue;
        }

        // A path that reads as a number right after an unknown option was
        // probably meant as that option's value.
        std::string unknownOptionBefore;
        if (settings.verbose && unknownOptionJustBefore && readsAsInteger(argument)) {
            unknownOptionBefore = unknownOptionJustBefore;
        }
        const bool isArchive = hasExtension(argument, ".pk4");
        // An image whose result takes the place of an earlier one's (two
        // inputs of one name into one -outdir folder) says so under -verbose;
        // converting a result again replaces nothing.
        std::string replacing;
        if (!isArchive && readerOf(argument)) {
            const std::string key = fileKey(outputPathOf(argument, settings).c_str());
            const auto earlier = key.empty() ? results.end() : results.find(key);
            if (earlier != results.end() && fileKey(argument) != key) replacing = earlier->second;
            if (!key.empty()) results[key] = argument;
        }
        BatchWork lead = isArchive
                             ? BatchWork()
                             : imageWork(argument, settings, unknownOptionBefore, replacing, chains[at], planAccess);
        // Below 1 no lift lowers the value: it stays what the options made it.
        lead.liftborderSet = liftborderSet;
        lead.liftborderValue = settings.liftborder;
        liftborderSet = false;
        if (isArchive) {
            lead.opening = std::string(argument) + "\n";
            if (!convertArchive(batch, argument, settings, std::move(lead), planAccess)) anyFailure = true;
        } else {
            batch.submit(std::move(lead));
        }
    }
    if (batch.finish()) anyFailure = true;
    batch.madeFolders().removeEmpty();
    if (verboseAnywhere(items)) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        printNote("%s\n", describeTally(batch.tally(), took.count()).c_str());
    }
    // A slip outweighs a failure: the run was not what was asked for.
    return anySlip ? 2 : anyFailure ? 1 : 0;
}
