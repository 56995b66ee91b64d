#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/archive_conversion.h"
#include "app/archive_entry_io.h"
#include "app/archive_plan.h"
#include "app/held_entry_files.h"
#include "app/map_conversion.h"
#include "app/settings.h"
#include "support/archive_folder.h"
#include "support/host_files.h"
#include "support/text_string.h"

// One archive of a batch, shared by the works of its maps: the last to finish
// closes it.
struct ArchiveRun {
    TextString path;
    ArchiveEntries entries;
    ArchiveFolder folder;
    FileIdentity archiveFile;
    ArchiveReader reader;
    Settings values;
    MapConversion convert;
    // By entry: the last map whose work writes its file (filling it as a
    // companion, or as the map itself), where more than one does or an
    // earlier archive's map may have handed it on; -1 otherwise.
    std::vector<int32_t> lastWriter;
    ArchiveWriters writers;  // its held files never null
    // By entry: the name its file is held under, its file's key where another
    // archive writes it too, and whether a later archive takes it over.
    std::vector<std::string> heldKeys;
    std::vector<uint8_t> toLater;
    // By normal map, where other archives write files of this one's: the
    // keys of its height files (PNG, EXR; empty: none).
    std::map<int32_t, std::array<std::string, 2>> heightKeys;

    const EntryFile& file(int32_t index) const { return entries.files[static_cast<size_t>(index)]; }
    HeldEntryFiles& held() { return *writers.held; }
    const std::string& heldKey(int32_t index) const { return heldKeys[static_cast<size_t>(index)]; }
    // Whether a map after the one at mapIndex, of this archive or a later
    // one, writes the file of the entry at index.
    bool laterWrites(int32_t index, int32_t mapIndex) const {
        const int32_t last = lastWriter[static_cast<size_t>(index)];
        return (last >= 0 && last != mapIndex) || toLater[static_cast<size_t>(index)];
    }
};
