// The archive mode on arbitrary zip bytes: listing, sorting, companion
// matching, reading and conversion, with the archive in a directory of its
// own deep below the scratch directory. Whatever the entry names say, nothing
// may be made, changed or removed outside the archive's directory, and the
// archive itself stays as it was. The archive is converted one map after the
// other and again side by side in a batch, which must leave the same files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/archive_conversion.h"
#include "app/batch_run.h"
#include "app/settings.h"
#include "fuzz/fuzz_support.h"
#include "image/tga_format.h"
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
const char* const sentinelNames[] = {"x_local.tga",  "x_s.tga",      "escape_local.tga",
                                     "escape_s.tga", "up_local.tga", "up_d.tga"};

// A file's identity and last change: a write, even of the same bytes, a
// replacement or a removal changes it.
struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    nlink_t links;
    timespec modified;
    timespec changed;
};

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool operator==(const Stamp& a, const Stamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.links == b.links &&
           sameTime(a.modified, b.modified) && sameTime(a.changed, b.changed);
}

Stamp stampOf(const struct stat& info) {
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_nlink, info.st_mtim, info.st_ctim};
}

// One directory above the archive's: held open, with the stamps of itself
// (an entry made or removed in it changes its own) and of its sentinels.
struct Level {
    int fd = -1;
    Stamp directory{};
    std::vector<Stamp> sentinels;
};

struct Layout {
    std::vector<Level> levels;  // outermost first
    std::string work;           // the archive's directory
    std::string archive;
};

Stamp stampAt(int dirFd, const char* name) {
    struct stat info;
    expect(fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0, "no file outside the archive's directory is removed");
    return stampOf(info);
}

Stamp directoryStamp(int fd) {
    struct stat info;
    expect(fstat(fd, &info) == 0, "a level directory can be looked at");
    return stampOf(info);
}

const Layout& layout() {
    static Layout made = [] {
        Layout l;
        // A 4 x 4 normal map, 24-bit: loadable, so that a name reaching it would convert and write it.
        std::vector<uint8_t> sentinel(tga::headerSize);
        encodeTgaHeader(TgaHeader{tga::trueColour, 24, 4, 4}, sentinel.data());
        for (int i = 0; i < 16; ++i) sentinel.insert(sentinel.end(), {200, 128, 128});
        std::string dir = fuzzing::scratchDirectory();
        std::vector<std::string> levelPaths;
        for (int i = 0; i < levels; ++i) {
            levelPaths.push_back(dir);
            for (const char* name : sentinelNames) {
                expect(fuzzing::writeWholeFile(dir + "/" + name, sentinel.data(), sentinel.size()), "sentinel written");
            }
            const std::string next = dir + (i + 1 < levels ? "/d" : "/w");
            expect(mkdir(next.c_str(), 0777) == 0, "level directory made");
            dir = next;
        }
        for (const std::string& path : levelPaths) {
            Level level;
            level.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
            expect(level.fd >= 0, "a level directory can be opened");
            level.directory = directoryStamp(level.fd);
            for (const char* name : sentinelNames) level.sentinels.push_back(stampAt(level.fd, name));
            l.levels.push_back(level);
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
        uint8_t header[tga::headerSize];
        if (unzReadCurrentFile(archive, header, sizeof header) == static_cast<int>(sizeof header)) {
            const TgaHeader fields = decodeTgaHeader(header);
            small = fields.width <= largestSide && fields.height <= largestSide;
        }
        unzCloseCurrentFile(archive);
    }
    unzClose(archive);
    return small;
}

void expectNothingOutsideTouched(const Layout& l) {
    for (const Level& level : l.levels) {
        expect(directoryStamp(level.fd) == level.directory,
               "nothing is made or removed outside the archive's directory");
        for (size_t i = 0; i < level.sentinels.size(); ++i) {
            expect(stampAt(level.fd, sentinelNames[i]) == level.sentinels[i],
                   "no file outside the archive's directory changes");
        }
    }
}

// Every regular file below dir (links and folders not followed) with its bytes.
void collectFiles(const std::string& dir, const std::string& relative,
                  std::map<std::string, std::vector<uint8_t>>& files) {
    DIR* folder = opendir(dir.c_str());
    if (!folder) return;
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            collectFiles(path, relative + name + "/", files);
        } else {
            files[relative + name] = S_ISREG(info.st_mode) ? fuzzing::readWholeFile(path) : std::vector<uint8_t>{};
        }
    }
    closedir(folder);
}

std::map<std::string, std::vector<uint8_t>> filesBelow(const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    collectFiles(dir, "", files);
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Layout& l = layout();
    fuzzing::removeContents(l.work);
    expect(fuzzing::writeWholeFile(l.archive, data, size), "archive written");
    if (!entriesAreSmall(l.archive.c_str())) return 0;

    // The input's length picks which maps keep the depth, so that every
    // combination of saveflags is reached, the deletion of extracted maps too.
    Settings chosen;
    chosen.saveflags = static_cast<int32_t>(size & 7);
    chosen.smoothsteps = 2;
    {
        BatchRun batch(0);
        convertArchive(batch, l.archive.c_str(), chosen, BatchWork(), false);
        batch.finish();
    }
    expect(fuzzing::readWholeFile(l.archive) == std::vector<uint8_t>(data, data + size), "the archive is only read");
    expectNothingOutsideTouched(l);
    const auto sequential = filesBelow(l.work);

    // Side by side, with a budget small enough for the maps to wait for each other.
    fuzzing::removeContents(l.work);
    expect(fuzzing::writeWholeFile(l.archive, data, size), "archive written");
    {
        BatchRun batch(2, int64_t{1} << 16);
        BatchWork lead;  // no line of its own, as in the run one after the other
        lead.liftborderSet = true;
        lead.liftborderValue = chosen.liftborder;
        convertArchive(batch, l.archive.c_str(), chosen, std::move(lead), true);
        batch.finish();
    }
    expect(fuzzing::readWholeFile(l.archive) == std::vector<uint8_t>(data, data + size), "the archive is only read");
    expectNothingOutsideTouched(l);
    expect(filesBelow(l.work) == sequential, "side by side the archive leaves the files one after the other leaves");
    return 0;
}
