#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/file_access.h"
#include "app/settings.h"
#include "support/host_files.h"
#include "support/string_list.h"
#include "support/text_string.h"

// The plan of an archive's works, made before any of them runs: each entry's
// file, the companions of each normal map, and the files each map's work
// touches.

// What an entry's name holds where it is a normal map.
constexpr const char* normalMapMarker = "_local.tga";

// The bits of -saveflags: which maps keep the depth.
constexpr int32_t keepNormalMaps = 1;
constexpr int32_t fillDiffuseMaps = 2;
constexpr int32_t fillSpecularMaps = 4;

// The file of one entry: its path (the archive's folder as typed, then the
// name with "/" between folders), and whether the program may touch it.
struct EntryFile {
    TextString path;
    int32_t relativeFrom = 0;  // where the part below the archive's folder begins
    bool formed = false;       // false: the path could not be held in memory
    bool safe = false;         // the name stays below the folder
    bool device = false;       // a component of the name is a Windows device
    bool isArchive = false;    // the path names the archive being read

    const char* relative() const { return path.text() + relativeFrom; }
    bool touchable() const { return formed && safe && !isArchive; }
    // Why touchable said no.
    std::string whyUntouchable() const;
};

// An archive's entries as its works see them.
struct ArchiveEntries {
    // The folder the files go below, as a prefix of their paths: the
    // archive's own folder as typed, or the -outdir folder.
    TextString prefix;
    StringList names;              // sorted in entry-name order
    std::vector<EntryFile> files;  // each sorted entry's
};

// The entries in entry-name order: names the order takes as equal keep the
// archive's order. listed receives each sorted entry's place in the
// directory. False when memory ran out.
bool sortEntries(const StringList& names, StringList& sorted, std::vector<int32_t>& listed);

// Forms the file of every entry below entries.prefix; archiveFile is the
// archive's own, which no entry's file may be.
void formEntryFiles(ArchiveEntries& entries, const FileIdentity& archiveFile);

// The folder the archive's files go below, as a prefix for their names: the
// archive's own folder as typed (up to and including its last separator;
// empty for the current folder), or the -outdir folder. False when the text
// could not be held.
bool outputPrefixOf(const char* archivePath, const std::string& outdir, TextString& prefix);

// The companions of the maps that share a stem: every entry of the stem's
// block in sorted order that is a companion of a kind saveflags chooses.
struct CompanionGroup {
    struct Member {
        int32_t index;
        bool diffuse;
        bool specular;
    };
    std::vector<Member> members;  // by index
    std::once_flag peakOnce;
    int64_t peakBytes = 0;  // the largest one's, while it and the map are held
};

// One normal map of the archive: its entry and its companions, worked out
// once and used by the memory estimate, the file-access plan and the
// conversion.
struct MapPlan {
    int32_t index = 0;
    std::shared_ptr<CompanionGroup> companions;  // null when no kind is chosen
};

// The companions' turns for the map, in the order they are handled: the
// diffuse ones, then the specular ones, as saveflags chooses; of each kind
// the entries before the map from the nearest backwards, then those after it
// forwards. An entry of both kinds comes twice.
std::vector<int32_t> companionTurns(const MapPlan& plan);

// The paths of the files the maps of the archive at archivePath write with
// values (each map's own file and height files, and the companions it
// fills), as its conversion plans them, listed before any work of the run
// runs. False when the archive cannot be opened or its list held.
bool listArchiveWrites(const char* archivePath, const Settings& values, std::vector<std::string>& paths);

// Plans the normal maps of one archive: the maps of a stem share one
// companion group, and each entry's files are resolved once, however many
// maps touch them.
class MapPlanner {
public:
    // values: the options in force at the archive's argument, which outlive
    // the planner. planAccess: the files of each work are worked out (see
    // accessOf).
    MapPlanner(const ArchiveEntries& entries, const Settings& values, bool planAccess);

    // The plan of the map at index, whose stem is the first stemLength bytes
    // of its name.
    MapPlan plan(int32_t index, int32_t stemLength);

    // The files the work of the map touches, besides reading the archive
    // (archiveRead): its own file, and its companions' (a barrier where they
    // are too many to list).
    FileAccess accessOf(const MapPlan& plan, const FileAccess& archiveRead);

private:
    std::shared_ptr<CompanionGroup> groupOf(int32_t index, const TextString& stem) const;
    const FileAccess& accessOfEntry(int32_t index, bool normalMap);

    const ArchiveEntries& entries_;
    const Settings& values_;
    std::map<std::string, std::shared_ptr<CompanionGroup>> groups_;  // by stem
    std::vector<FileAccess> accessAsMap_;
    std::vector<FileAccess> accessAsCompanion_;
    std::vector<uint8_t> accessFormed_;  // bit 1: as a map, bit 2: as a companion
};
