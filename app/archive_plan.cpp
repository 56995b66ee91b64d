/*
 * Turns an archive's list of entry names into a plan: which files each normal map writes, and in
 * which order its companions are handled. The names are sorted first, then each entry gets its
 * path, and the planner finds a map's companions by walking outwards from the map through the
 * sorted names. That walk, and the binary search over its result, hold only while the names keep
 * this order, and the file records are indexed the same way. The planner keeps groups and file
 * accesses, so maps that share a stem share the work.
 */
#include "app/archive_plan.h"

#include <algorithm>

#include "app/companion_name.h"
#include "app/entry_name_order.h"
#include "app/height_file_output.h"
#include "app/path_text.h"
#include "app/verbose_notes.h"
#include "support/archive_access.h"
#include "support/archive_entry_path.h"
#include "support/entry_name_safety.h"
#include "support/folder_making.h"

namespace {

// Maps that share more companions than this are planned as barriers instead
// of listing every companion's file for every map: thousands of maps sharing
// thousands of companions would make the plan quadratic.
constexpr size_t largestListedCompanions = 64;

}  // namespace

// Meant for a file that touchable() refused: the last text is reached by elimination, so it would
// be given for a touchable file too.
std::string EntryFile::whyUntouchable() const {
    if (!formed) return describeFailure(FailureReason{FailureKind::outOfMemory});
    if (!safe)
        return describeFailure(FailureReason{device ? FailureKind::deviceEntryName : FailureKind::unsafeEntryName});
    return "its file would be the archive itself";
}

// Sorts places instead of names, so that listed can lead back to the directory: the names "b", "a"
// give listed {1, 0}. The names are appended to sorted, which must therefore start empty for the
// two to match; after a false return it may hold only part of them.
bool sortEntries(const StringList& names, StringList& sorted, std::vector<int32_t>& listed) {
    listed.resize(static_cast<size_t>(names.count));
    for (int32_t i = 0; i < names.count; ++i) listed[static_cast<size_t>(i)] = i;
    std::stable_sort(listed.begin(), listed.end(), [&](int32_t a, int32_t b) {
        return compareEntryNames(names.items[a].text(), names.items[b].text()) < 0;
    });
    for (const int32_t at : listed) {
        TextString name;
        if (!name.assign(names.items[at]).ok() || !sorted.pushBack(std::move(name)).ok()) return false;
    }
    return true;
}

// Needs entries.prefix and the sorted entries.names in place; files ends up with one record per
// name, at the same index.
void formEntryFiles(ArchiveEntries& entries, const FileIdentity& archiveFile) {
    entries.files.resize(static_cast<size_t>(entries.names.count));
    for (int32_t i = 0; i < entries.names.count; ++i) {
        EntryFile& file = entries.files[static_cast<size_t>(i)];
        const char* name = entries.names.items[i].text();
        file.formed = entryFilePath(entries.prefix.text(), name, file.path);
        file.relativeFrom = entries.prefix.length;
        file.safe = isSafeEntryName(name);
        file.device = !file.safe && namesWindowsDevice(name);
        // Writing or deleting the archive would destroy the entries still to come.
        FileIdentity identity;
        // Compares what the file system identifies, not the text of the paths, so another spelling
        // of the archive's path is caught as well. A path that cannot be identified does not count
        // as the archive.
        file.isArchive = file.formed && identifyFile(file.path.text(), identity) && identity == archiveFile;
    }
}

bool outputPrefixOf(const char* archivePath, const std::string& outdir, TextString& prefix) {
    if (!outdir.empty()) return prefix.assign(joinFolder(outdir, "").c_str()).ok();
    // One past the last separator: "maps/base.pk4" gives 5 and the prefix "maps/", while
    // "base.pk4" leaves 0 and so an empty prefix.
    int32_t length = 0;
    for (int32_t i = 0; archivePath[i]; ++i) {
        if (separatesFolders(archivePath[i])) length = i + 1;
    }
    if (!prefix.assign(archivePath).ok()) return false;
    prefix.setChar(length, '\0');
    return true;
}

// Relies on the members being in ascending index order, as groupOf adds them. With diffuse members
// 3, 5, 7 and 9 and the map at 6, the turns are 5, 3, 7, 9.
std::vector<int32_t> companionTurns(const MapPlan& plan) {
    std::vector<int32_t> turns;
    if (!plan.companions) return turns;
    const std::vector<CompanionGroup::Member>& members = plan.companions->members;
    const auto after = std::upper_bound(members.begin(), members.end(), plan.index,
                                        [](int32_t index, const CompanionGroup::Member& m) { return index < m.index; });
    // Moves back over a member that is the map's own entry, so that neither direction visits it:
    // for the map at 5 among 3, 5, 7, after stands at 7 and before at 5, which gives 3, 7.
    auto before = after;
    while (before != members.begin() && (before - 1)->index >= plan.index) --before;
    for (const bool diffuse : {true, false}) {
        const auto chosen = [&](const CompanionGroup::Member& m) { return diffuse ? m.diffuse : m.specular; };
        for (auto at = before; at != members.begin();) {
            --at;
            if (chosen(*at)) turns.push_back(at->index);
        }
        for (auto at = after; at != members.end(); ++at) {
            if (chosen(*at)) turns.push_back(at->index);
        }
    }
    return turns;
}

// Without planAccess the three access tables stay empty, so accessOf must not be called on such a
// planner; plan works either way. The second and third tables take their size from the first,
// which therefore has to stay declared ahead of them.
MapPlanner::MapPlanner(const ArchiveEntries& entries, const Settings& values, bool planAccess)
    : entries_(entries),
      values_(values),
      accessAsMap_(planAccess ? static_cast<size_t>(entries.names.count) : 0),
      accessAsCompanion_(accessAsMap_.size()),
      accessFormed_(accessAsMap_.size()) {}

MapPlan MapPlanner::plan(int32_t index, int32_t stemLength) {
    MapPlan plan;
    plan.index = index;
    const TextString& name = entries_.names.items[index];
    // A reference into the map, so assigning group below also fills the cache for the next map of
    // this stem. A null result is not remembered as done: the next map asks groupOf again.
    std::shared_ptr<CompanionGroup>& group = groups_[std::string(name.text(), static_cast<size_t>(stemLength))];
    if (!group) {
        TextString stem;
        if (stem.assign(name).ok()) {
            stem.setChar(stemLength, '\0');
            group = groupOf(index, stem);
        }
    }
    plan.companions = group;
    return plan;
}

// The entries of the stem's block around index (as the order takes it, "_"
// as "-"; the order is lexicographic, so every entry that begins with the
// stem's own bytes lies in it) that are companions of a kind saveflags chooses.
std::shared_ptr<CompanionGroup> MapPlanner::groupOf(int32_t index, const TextString& stem) const {
    const bool diffuse = (values_.saveflags & fillDiffuseMaps) != 0;
    const bool specular = (values_.saveflags & fillSpecularMaps) != 0;
    // Null means that no companion is wanted at all; a search that finds none gives a group
    // without members instead.
    if ((!diffuse && !specular) || heightFileOnly(values_)) return nullptr;
    std::shared_ptr<CompanionGroup> group = std::make_shared<CompanionGroup>();
    const StringList& names = entries_.names;
    const auto hasStem = [&](int32_t at) {
        return hasEntryNamePrefix(names.items[at].text(), stem.text(), stem.length);
    };
    // The map's own entry begins with the stem, so the block is grown from there in both
    // directions and ends at the first name without the prefix. Names that were not sorted would
    // cut it short.
    int32_t first = index;
    int32_t last = index;
    while (first > 0 && hasStem(first - 1)) --first;
    while (last + 1 < names.count && hasStem(last + 1)) ++last;
    // The prefix alone is too loose, since longer names share it too, so each name in the block is
    // tested again. Going upwards keeps members ordered by index, which companionTurns needs.
    for (int32_t other = first; other <= last; ++other) {
        const char* name = names.items[other].text();
        const bool isDiffuse = diffuse && isCompanionName(name, stem, "_d");
        const bool isSpecular = specular && isCompanionName(name, stem, "_s");
        if (isDiffuse || isSpecular) group->members.push_back({other, isDiffuse, isSpecular});
    }
    return group;
}

// An entry can be a map in one work and a companion in another, with different files touched, so
// each role has its own table and its own bit. An entry formed as a map holds 1; asked for as a
// companion, 1 & 2 is 0, so that role is worked out as well and the bits become 3.
const FileAccess& MapPlanner::accessOfEntry(int32_t index, bool normalMap) {
    uint8_t& formed = accessFormed_[static_cast<size_t>(index)];
    const uint8_t bit = normalMap ? 1 : 2;
    FileAccess& access = (normalMap ? accessAsMap_ : accessAsCompanion_)[static_cast<size_t>(index)];
    if (formed & bit) return access;
    formed |= bit;
    const EntryFile& file = entries_.files[static_cast<size_t>(index)];
    // Without a path there is no file to name in the access, so the work is made a barrier
    // instead.
    if (!file.formed) {
        access.barrier = true;
    } else if (normalMap) {
        access.writeMakingDirectories(file.path.text());
        if (values_.heightfile) access.writeMakingDirectories(heightOutputPath(file.path.text()).c_str());
        if (values_.heightexr) access.writeMakingDirectories(exrHeightOutputPath(file.path.text()).c_str());
    } else {
        access.write(file.path.text());
    }
    return access;
}

FileAccess MapPlanner::accessOf(const MapPlan& plan, const FileAccess& archiveRead) {
    FileAccess access = archiveRead;
    access.add(accessOfEntry(plan.index, true));
    if (!plan.companions) return access;
    // A group of 64 is still listed, one of 65 becomes a barrier. The barrier is set on this map's
    // copy only, not on the cached accesses.
    if (plan.companions->members.size() > largestListedCompanions) {
        access.barrier = true;
        return access;
    }
    for (const CompanionGroup::Member& member : plan.companions->members) {
        // The map's own entry was added above in its role as a map, which covers its height files
        // too.
        if (member.index != plan.index) access.add(accessOfEntry(member.index, false));
    }
    return access;
}

// Goes through the same sorting, path forming and companion search as the conversion's plan, but
// writes nothing. On false, paths is left as it was. A path can be listed more than once, for
// instance a companion that two maps fill.
bool listArchiveWrites(const char* archivePath, const Settings& values, std::vector<std::string>& paths) {
    OpenArchive archive;
    ArchiveEntries entries;
    std::vector<int32_t> listed;
    FileIdentity archiveFile;
    if (!archive.open(archivePath) || !outputPrefixOf(archivePath, values.outdir, entries.prefix) ||
        !sortEntries(archive.names(), entries.names, listed) || !identifyFile(archivePath, archiveFile)) {
        return false;
    }
    formEntryFiles(entries, archiveFile);
    // Only plan is called here, so the access tables are left out.
    MapPlanner planner(entries, values, false);
    const auto add = [&](int32_t index) {
        const EntryFile& file = entries.files[static_cast<size_t>(index)];
        if (file.touchable()) paths.push_back(file.path.text());
    };
    for (int32_t index = 0; index < entries.names.count; ++index) {
        // The marker's offset is also the length of the stem: "textures/wall_local.tga" gives 13,
        // the length of "textures/wall".
        const int32_t stemLength = entries.names.items[index].find(normalMapMarker);
        if (stemLength < 0) continue;
        if (!heightFileOnly(values)) add(index);
        const EntryFile& file = entries.files[static_cast<size_t>(index)];
        if (file.touchable()) {
            if (writesHeightFile(values, HeightFileKind::png)) paths.push_back(heightOutputPath(file.path.text()));
            if (writesHeightFile(values, HeightFileKind::exr)) paths.push_back(exrHeightOutputPath(file.path.text()));
        }
        for (const int32_t other : companionTurns(planner.plan(index, stemLength))) add(other);
    }
    return true;
}
