// The archive mode on arbitrary zip bytes: listing, sorting, companion
// matching, extraction and conversion, with the archive in a directory of its
// own deep below the scratch directory. Whatever the entry names say, nothing
// may be made, changed or removed outside the archive's directory, and the
// archive itself stays as it was.
#include <dirent.h>
#include <sys/stat.h>
#include <unzip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/archive_conversion.h"
#include "app/settings.h"
#include "fuzz/fuzz_support.h"
#include "support/thread_pool.h"

using fuzzing::expect;

namespace {

// Deeper than the most "../" a 259-byte entry name can hold, so that even a
// name that climbed out would land in a directory the check below sees.
constexpr int levels = 90;

// Larger pictures only make the solver slower, not different.
constexpr uint32_t largestSide = 128;

// Files that names climbing out of the archive's directory would reach, at
// every level above it.
const char* const sentinelNames[] = {"x_local.tga", "x_s.tga", "escape_local.tga", "escape_s.tga", "up_local.tga", "up_d.tga"};

struct Layout {
    std::vector<std::string> levelDirs;  // outermost first
    std::string work;                    // the archive's directory
    std::string archive;
    std::vector<uint8_t> sentinel;       // the bytes of every sentinel file
};

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* handle = opendir(dir.c_str())) {
        while (dirent* entry = readdir(handle)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        }
        closedir(handle);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> expectedLevelContents(bool innermost) {
    std::vector<std::string> names(std::begin(sentinelNames), std::end(sentinelNames));
    names.push_back(innermost ? "w" : "d");
    std::sort(names.begin(), names.end());
    return names;
}

const Layout& layout() {
    static Layout made = [] {
        Layout l;
        // A 4 x 4 normal map, 24-bit, flat: loadable, so that a name reaching it would convert and write it.
        l.sentinel = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0};
        for (int i = 0; i < 16; ++i) l.sentinel.insert(l.sentinel.end(), {200, 128, 128});
        std::string dir = fuzzing::scratchDirectory();
        for (int i = 0; i < levels; ++i) {
            l.levelDirs.push_back(dir);
            for (const char* name : sentinelNames) {
                expect(fuzzing::writeWholeFile(dir + "/" + name, l.sentinel.data(), l.sentinel.size()), "sentinel written");
            }
            const std::string next = dir + (i + 1 < levels ? "/d" : "/w");
            expect(mkdir(next.c_str(), 0777) == 0, "level directory made");
            dir = next;
        }
        l.work = dir;
        l.archive = dir + "/maps.pk4";
        // The maps are tiny; a few threads keep the solver's parallel paths
        // in play without crowding the other targets running beside this one.
        ThreadPool::shared().setThreadCount(2);
        return l;
    }();
    return made;
}

// Whether every entry is small enough to convert quickly: a picture whose
// header announces a side above largestSide is passed over. Entries that
// cannot be read are left to the archive mode.
bool entriesAreSmall(const char* archivePath) {
    unzFile archive = unzOpen(archivePath);
    if (!archive) return true;
    bool small = true;
    for (int status = unzGoToFirstFile(archive); small && status == UNZ_OK; status = unzGoToNextFile(archive)) {
        if (unzOpenCurrentFile(archive) != UNZ_OK) continue;
        uint8_t header[18];
        if (unzReadCurrentFile(archive, header, sizeof header) == static_cast<int>(sizeof header)) {
            const uint32_t width = header[12] | static_cast<uint32_t>(header[13]) << 8;
            const uint32_t height = header[14] | static_cast<uint32_t>(header[15]) << 8;
            small = width <= largestSide && height <= largestSide;
        }
        unzCloseCurrentFile(archive);
    }
    unzClose(archive);
    return small;
}

void expectNothingOutsideTouched(const Layout& l) {
    for (size_t i = 0; i < l.levelDirs.size(); ++i) {
        const std::string& dir = l.levelDirs[i];
        expect(namesIn(dir) == expectedLevelContents(i + 1 == l.levelDirs.size()),
               "nothing is made or removed outside the archive's directory");
        for (const char* name : sentinelNames) {
            expect(fuzzing::readWholeFile(dir + "/" + name) == l.sentinel, "no file outside the archive's directory changes");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Layout& l = layout();
    fuzzing::removeContents(l.work);
    expect(fuzzing::writeWholeFile(l.archive, data, size), "archive written");
    if (!entriesAreSmall(l.archive.c_str())) return 0;

    // The input's length picks which maps keep the depth, so that every
    // combination of saveflags is reached, the deletion of extracted maps too.
    settings = Settings();
    settings.saveflags = static_cast<int32_t>(size & 7);
    settings.smoothsteps = 2;
    bool printedError = false;
    convertArchive(l.archive.c_str(), &printedError);

    expect(fuzzing::readWholeFile(l.archive) == std::vector<uint8_t>(data, data + size), "the archive is only read");
    expectNothingOutsideTouched(l);
    return 0;
}
