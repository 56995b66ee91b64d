#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "app/archive_chains.h"
#include "app/archive_conversion.h"
#include "app/archive_plan.h"
#include "app/argument_items.h"
#include "app/batch_run.h"
#include "app/console.h"
#include "app/depth_pipeline.h"
#include "app/height_file_output.h"
#include "app/held_entry_files.h"
#include "app/help_text.h"
#include "app/image_argument.h"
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

// Whether a link is at the result's name or at a height file's that values
// ask for.
bool anyOutputIsLink(const std::string& output, const Settings& values) {
    if (isLink(output.c_str())) return true;
    for (const HeightFileKind kind : {HeightFileKind::png, HeightFileKind::exr}) {
        if (writesHeightFile(values, kind) && isLink(heightFilePath(output.c_str(), kind).c_str())) return true;
    }
    return false;
}

// The chains of writers of one file across the items (see ResultChain and
// archiveChains), by item.
struct WriterChains {
    std::vector<ChainRole> images;
    std::vector<ArchiveChainRole> archives;
};

// The keys of the files the archive's maps write, each once; false where the
// archive cannot be listed or a key cannot be told.
bool archiveWriteKeys(const char* archivePath, const Settings& values, std::vector<std::string>& keys) {
    std::vector<std::string> paths;
    if (!listArchiveWrites(archivePath, values, paths)) return false;
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        const std::string key = fileKey(path.c_str());
        if (key.empty()) return false;
        if (seen.insert(key).second) keys.push_back(key);
    }
    return true;
}

// Sets, for each image, the keys of the files it takes over from an archive
// before it or hands on to one after it (see TakenOver). imageKeys: by item,
// the keys of its result and height files.
void keysAcrossArchives(const std::vector<ArgumentTouches>& touches, const std::vector<TakenOver>& imageKeys,
                        WriterChains& chains, const std::shared_ptr<HeldEntryFiles>& held) {
    std::vector<ChainRole>& roles = chains.images;
    for (size_t i = 0; i < touches.size(); ++i) {
        const std::set<std::string>& handedOn = chains.archives[i].fromEarlier;
        const std::set<std::string>& handsOn = chains.archives[i].toLater;
        if (touches[i].archive || (handedOn.empty() && handsOn.empty())) continue;
        TakenOver& taken = roles[i].takenOver;
        taken.held = held;
        const TakenOver& keys = imageKeys[i];
        for (const auto& slot : {std::make_tuple(&keys.result, &taken.result, &taken.laterResult),
                                 std::make_tuple(&keys.png, &taken.png, &taken.laterPng),
                                 std::make_tuple(&keys.exr, &taken.exr, &taken.laterExr)}) {
            const std::string& key = *std::get<0>(slot);
            if (handedOn.count(key)) *std::get<1>(slot) = key;
            if (handsOn.count(key)) *std::get<2>(slot) = key;
        }
        // The first image of a chain of results takes over for the whole
        // chain: a later one takes it over where the earlier comes to none.
        if (!roles[i].chain || handedOn.empty()) continue;
        for (size_t later = i + 1; later < touches.size(); ++later) {
            if (roles[later].chain != roles[i].chain) continue;
            TakenOver& next = roles[later].takenOver;
            next.held = held;
            // A height file the first does not write is a later one's own.
            for (const auto& slot : {std::make_pair(&taken.result, &next.result), std::make_pair(&taken.png, &next.png),
                                     std::make_pair(&taken.exr, &next.exr)}) {
                if (!slot.first->empty()) *slot.second = *slot.first;
            }
        }
    }
}

// The chains of image works that write one result: two inputs of one name
// into one -outdir folder, or beside their inputs a.jpg and a.png, whose
// results are both a.tga. Each writer of a result hands it on to the next
// writer of that name, unless a work between them (or the next one itself)
// reads the result or one of its height files, which must find it written, or
// an archive writes it. And the chains of archives whose maps write files of
// one name. An archive is listed here, before any work runs, for the files
// its maps write; where one cannot be, there are no chains.
WriterChains writerChains(const std::vector<Item>& items, const std::shared_ptr<HeldEntryFiles>& held) {
    WriterChains none{std::vector<ChainRole>(items.size()), std::vector<ArchiveChainRole>(items.size())};
    WriterChains chains = none;
    if (std::count_if(items.begin(), items.end(), [](const Item& item) { return item.kind == ItemKind::path; }) < 2) {
        return none;
    }
    std::vector<ChainRole>& roles = chains.images;
    std::vector<ArgumentTouches> touches(items.size());
    // By image item: the keys of its result and height files (see TakenOver).
    std::vector<TakenOver> imageKeys(items.size());
    bool anyArchive = false;
    bool keysKnown = true;
    Settings values;
    // The latest writer of each result that may still hand it on, and the
    // results whose height files have a key.
    std::map<std::string, int> open;
    std::map<std::string, std::string> resultOfHeight;
    // A file read or written elsewhere ends the chain of its result.
    const auto endChainOf = [&](const std::string& key) {
        const auto height = resultOfHeight.find(key);
        open.erase(height == resultOfHeight.end() ? key : height->second);
    };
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
        ArgumentTouches& touched = touches[i];
        if (hasExtension(argument, ".pk4")) {
            anyArchive = true;
            touched.archive = true;
            touched.reads.push_back(fileKey(argument));
            if (touched.reads.front().empty() || !archiveWriteKeys(argument, values, touched.writes)) return none;
            for (const std::string& key : touched.reads) endChainOf(key);
            for (const std::string& key : touched.writes) endChainOf(key);
            continue;
        }
        if (!readerOf(argument)) continue;
        const std::string read = fileKey(argument);
        endChainOf(read);
        touched.reads.push_back(read);

        const std::string output = outputPathOf(argument, values);
        const std::string key = fileKey(output.c_str());
        for (const HeightFileKind kind : {HeightFileKind::png, HeightFileKind::exr}) {
            const std::string heightKey = fileKey(heightFilePath(output.c_str(), kind).c_str());
            if (writesHeightFile(values, kind)) {
                touched.writes.push_back(heightKey);
                (kind == HeightFileKind::png ? imageKeys[i].png : imageKeys[i].exr) = heightKey;
            }
            if (!heightKey.empty() && !key.empty()) resultOfHeight[heightKey] = key;
        }
        touched.handsOver = !heightFileOnly(values);
        if (touched.handsOver) {
            touched.writes.push_back(key);
            imageKeys[i].result = key;
        }
        for (const std::string& written : touched.writes) keysKnown = keysKnown && !written.empty();
        if (key.empty()) continue;
        // The height file alone is written in place: the chain of its name,
        // if any, ends with the work before it.
        if (heightFileOnly(values)) {
            open.erase(key);
            continue;
        }
        const auto earlier = open.find(key);
        ChainRole* before = earlier == open.end() ? nullptr : &roles[static_cast<size_t>(earlier->second)];
        // Beside its input, a result is written through a link at its name,
        // where a chain's places refuse one: such a result takes part in none.
        const bool throughLink = values.outdir.empty() && anyOutputIsLink(output, values);
        // Each chain holds up to three open files from its first work to its
        // last: a run of many keeps within a small share of the process's.
        if (before && !throughLink && (before->chain || chainsMade < mostChains)) {
            if (!before->chain) {
                before->chain = std::make_shared<ResultChain>();
                ++chainsMade;
            }
            before->last = false;
            roles[static_cast<size_t>(i)] = ChainRole{before->chain, true, TakenOver()};
        }
        if (throughLink) {
            open.erase(key);
        } else {
            open[key] = static_cast<int>(i);
        }
    }
    if (!anyArchive || !keysKnown) return chains;
    // An image of a chain of results hands nothing to an archive, nor does
    // the height file alone, which is written in place.
    for (size_t i = 0; i < items.size(); ++i) {
        touches[i].takesOver = !touches[i].archive;
        touches[i].handsOver = touches[i].handsOver && touches[i].takesOver && !roles[i].chain;
    }
    chains.archives = archiveChains(touches);
    keysAcrossArchives(touches, imageKeys, chains, held);
    return chains;
}

// For each image item whose result takes the place of an earlier image's
// (two inputs of one name into one -outdir folder), that earlier input; empty
// for the others. Worked out before any work runs, as the chains are, so that
// the files the run makes meanwhile cannot change which names are one file.
// The height file alone writes no result to take a place.
std::vector<std::string> replacedInputs(const std::vector<Item>& items) {
    std::vector<std::string> replaced(items.size());
    Settings values;
    // The images' results so far, by file key, with the input each came from.
    std::map<std::string, std::string> results;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.kind == ItemKind::option) {
            readOptionValue(values, item.word->text.c_str(), *item.option, item.value->text.c_str());
            continue;
        }
        if (item.kind != ItemKind::path || !takesFolderFile(item, values)) continue;
        const char* argument = item.word->text.c_str();
        if (hasExtension(argument, ".pk4") || !readerOf(argument) || heightFileOnly(values)) continue;
        const std::string key = fileKey(outputPathOf(argument, values).c_str());
        if (key.empty()) continue;
        const auto earlier = results.find(key);
        // Converting a result again replaces nothing.
        if (earlier != results.end() && fileKey(argument) != key) replaced[i] = earlier->second;
        results[key] = argument;
    }
    return replaced;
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

namespace {

// The walk over a run's items from left to right, each completely before the
// next: the option values in force, the works handed to the batch, and what
// the exit status will tell.
class ArgumentWalk {
public:
    ArgumentWalk(const std::vector<Item>& items, BatchRun& batch, bool planAccess)
        : items_(items),
          batch_(batch),
          planAccess_(planAccess),
          verboseAnywhere_(::verboseAnywhere(items)),
          chains_(writerChains(items, held_)),
          replaced_(replacedInputs(items)) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind == ItemKind::path) lastPath_ = i;
        }
    }

    bool verboseAnywhere() const { return verboseAnywhere_; }
    bool anySlip() const { return anySlip_; }
    bool anyFailure() const { return anyFailure_; }
    void note(const std::string& text) { submitNote(batch_, settings_, text); }

    void walk() {
        for (size_t at = 0; at < items_.size(); ++at) {
            const Item& item = items_[at];
            const char* unknownOptionJustBefore = unknownOption_;
            unknownOption_ = nullptr;
            switch (item.kind) {
                case ItemKind::notAnOption:
                    slip(*item.word, item.word->text + ": not an option; the defaults hold options only, ignored");
                    break;
                case ItemKind::unknownOption:
                    slip(*item.word, unknownOptionNote(item.word->text.c_str()));
                    unknownOption_ = item.word->text.c_str();
                    break;
                case ItemKind::missingValue:
                    slip(*item.word, item.word->text + ": no value follows it; ignored");
                    break;
                case ItemKind::option:
                    takeOption(item, lastPath_ < items_.size() && at > lastPath_);
                    break;
                case ItemKind::emptyFolder:
                    if (settings_.verbose) note(item.word->text + ": a folder with no files in it");
                    break;
                case ItemKind::path:
                    takePath(at, item, unknownOptionJustBefore);
                    break;
            }
        }
    }

private:
    // A slip: a word that does not do what it says. Its note comes under
    // -verbose; a slip in the defaults is told wherever -verbose is set.
    void slip(const Argument& word, const std::string& text) {
        anySlip_ = true;
        if (settings_.verbose || (!word.origin.empty() && verboseAnywhere_)) {
            note(word.origin.empty() ? text : word.origin + ": " + text);
        }
    }

    void takeOption(const Item& item, bool pastLastPath) {
        const std::string text =
            readOptionValue(settings_, item.word->text.c_str(), *item.option, item.value->text.c_str());
        if (!text.empty()) slip(*item.word, text);
        if (item.option->integer == &Settings::liftborder) liftborderSet_ = true;
        // -tile and -exact choose one solver: a value not 0 selects its own
        // and deselects the other, 0 deselects only its own.
        if (item.option->integer == &Settings::tile && settings_.tile) settings_.exact = 0;
        if (item.option->integer == &Settings::exact && settings_.exact) settings_.tile = 0;
        if (pastLastPath) {
            slip(*item.word, item.word->text + " " + item.value->text +
                                 ": after the last path, so it acts on no file; options go before the paths they "
                                 "are for");
        }
    }

    void takePath(size_t at, const Item& item, const char* unknownOptionJustBefore) {
        const char* argument = item.word->text.c_str();
        if (!takesFolderFile(item, settings_)) {
            ++batch_.tally().passedOver;
            if (settings_.verbose) {
                note(item.word->text +
                     ": passed over: in a folder only normal maps are converted (their names end in _local, "
                     "_normal, _norm, _nrm or _n), or with -heightfile 2 every image");
            }
            return;
        }
        // A path that reads as a number right after an unknown option was
        // probably meant as that option's value.
        std::string unknownOptionBefore;
        if (settings_.verbose && unknownOptionJustBefore && readsAsInteger(argument)) {
            unknownOptionBefore = unknownOptionJustBefore;
        }
        const bool isArchive = hasExtension(argument, ".pk4");
        // An image whose result takes the place of an earlier one's says so under -verbose.
        BatchWork lead = isArchive ? BatchWork()
                                   : imageWork(argument, settings_, unknownOptionBefore, replaced_[at],
                                               chains_.images[at], planAccess_);
        // Below 1 no lift lowers the value: it stays what the options made it.
        lead.liftborderSet = liftborderSet_;
        lead.liftborderValue = settings_.liftborder;
        liftborderSet_ = false;
        if (isArchive) {
            lead.opening = std::string(argument) + "\n";
            const ArchiveWriters writers{held_, "#" + std::to_string(at) + ":", chains_.archives[at]};
            if (!convertArchive(batch_, argument, settings_, std::move(lead), planAccess_, convertMap, writers)) {
                anyFailure_ = true;
            }
        } else {
            batch_.submit(std::move(lead));
        }
    }

    const std::vector<Item>& items_;
    BatchRun& batch_;
    const bool planAccess_;
    const bool verboseAnywhere_;
    // Where the maps of the run's archives hold what a later map or image
    // takes over.
    const std::shared_ptr<HeldEntryFiles> held_ = std::make_shared<HeldEntryFiles>();
    const WriterChains chains_;
    const std::vector<std::string> replaced_;
    size_t lastPath_ = SIZE_MAX;
    // The options in force at the argument at hand.
    Settings settings_;
    // Whether the next work takes -liftborder as the options left it, or as
    // the image before it left it (a lift may lower it).
    bool liftborderSet_ = true;
    // The unknown option the argument before this one was, if it was one.
    const char* unknownOption_ = nullptr;
    bool anySlip_ = false;
    bool anyFailure_ = false;
};

}  // namespace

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

    BatchRun batch(threads, memoryBudget, solverOptions);
    ArgumentWalk walk(items, batch, threads > 0);
    if (walk.verboseAnywhere()) {
        for (const std::string& note : defaults.notes) walk.note("dunerise: " + note);
    }
    walk.walk();
    const bool anyFailure = batch.finish() || walk.anyFailure();
    batch.madeFolders().removeEmpty();
    if (walk.verboseAnywhere()) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        printNote("%s\n", describeTally(batch.tally(), took.count()).c_str());
    }
    // A slip outweighs a failure: the run was not what was asked for.
    return walk.anySlip() ? 2 : anyFailure ? 1 : 0;
}
