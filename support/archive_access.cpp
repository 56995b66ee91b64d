#include "support/archive_access.h"

#include <sys/stat.h>
#include <unzip.h>

#include <cstdio>
#include <cstring>

#include "support/archive_entry_extraction.h"
#include "support/entry_name_safety.h"

namespace {

// Whether the file is a zip archive without entries: nothing but the end
// record, with its comment. The unzip API never looks for that record at the
// very start of a file, so it cannot open such an archive itself.
bool isEmptyZipArchive(const char* archivePath) {
    FILE* file = std::fopen(archivePath, "rb");
    if (!file) return false;
    unsigned char record[22];
    const bool read = std::fread(record, 1, sizeof record, file) == sizeof record;
    long size = -1;
    if (read && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fclose(file);
    if (!read) return false;
    static const unsigned char signature[4] = {'P', 'K', 5, 6};
    const auto field = [&](int at) { return record[at] | (record[at + 1] << 8); };
    const int commentLength = field(20);
    return std::memcmp(record, signature, 4) == 0 && field(8) == 0 && field(10) == 0 &&
           size == static_cast<long>(sizeof record) + commentLength;
}

}  // namespace

bool listArchiveEntries(const char* archivePath, StringList& names) {
    unzFile archive = unzOpen(archivePath);
    if (!archive) return isEmptyZipArchive(archivePath);

    // Collected apart, so that a failure leaves the caller's list untouched.
    StringList found;
    bool complete = true;
    if (unzGoToFirstFile(archive) == UNZ_OK) {
        do {
            char name[entryNameBufferSize] = {};
            // A damaged directory record ends the list like its end would.
            if (unzGetCurrentFileInfo64(archive, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
            name[sizeof name - 1] = '\0';  // the API leaves a cut name unterminated
            const int32_t before = found.count;
            found.pushBack(TextString(name));
            if (found.count == before) {
                complete = false;
                break;
            }
        } while (unzGoToNextFile(archive) == UNZ_OK);
    }
    unzClose(archive);
    if (!complete) return false;

    const int32_t before = names.count;
    names.append(found);
    return names.count == before + found.count;
}

bool extractArchiveEntry(const char* archivePath, const char* directoryPrefix, const char* entryName) {
    if (!isSafeEntryName(entryName)) return false;
    unzFile archive = unzOpen(archivePath);
    if (!archive) return false;
    // Mode 2 compares without regard to case.
    bool extracted = false;
    if (unzLocateFile(archive, entryName, 2) == UNZ_OK) {
        extracted = extractCurrentEntry(archive, directoryPrefix, entryName);
    }
    unzClose(archive);
    return extracted;
}

void makeDirectories(TextString& path) {
    for (int32_t i = 0; i < path.length; ++i) {
        const char ch = path.buffer[i];
        if (ch != '/' && ch != '\\') continue;
        path.buffer[i] = '\0';
        mkdir(path.buffer.get(), 0777);  // fails harmlessly when it exists or names nothing
        path.buffer[i] = '/';
    }
}
