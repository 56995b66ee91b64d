#pragma once

// Writes zip archives for the archive tests with minizip's zip API.

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace testing_support {

struct ZipEntry {
    std::string name;
    Bytes bytes;
    // Zero bytes after bytes, deflated piece by piece: an entry of hundreds
    // of MiB takes little memory to write and little room in the archive.
    uint64_t zeros = 0;
};

// Deflated entries in the given order; true when the archive was written.
inline bool writeZipArchive(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    const Bytes piece(size_t{1} << 20, 0);
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info = {};
        ok = ok && zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size())) == ZIP_OK;
        for (uint64_t left = entry.zeros; ok && left > 0;) {
            const unsigned count = static_cast<unsigned>(std::min<uint64_t>(left, piece.size()));
            ok = zipWriteInFileInZip(zip, piece.data(), count) == ZIP_OK;
            left -= count;
        }
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// A zip archive of one stored entry, with a field of its local header and of
// its directory record set to value: the method fields claiming another
// compression method, as an archiver that uses it would write them, or a
// checksum its data fails.
enum class EntryField { method, checksum };
inline void writeStoredEntryWith(const std::string& path, const std::string& name, const Bytes& content,
                                 EntryField field, uint32_t value) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    zip_fileinfo info = {};
    zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0);
    zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    Bytes bytes = readFileBytes(path);
    const size_t width = field == EntryField::method ? 2 : 4;
    const auto patch = [&](const char* signature, size_t offset) {
        for (size_t at = 0; at + offset + width <= bytes.size(); ++at) {
            if (std::memcmp(&bytes[at], signature, 4) != 0) continue;
            for (size_t i = 0; i < width; ++i) bytes[at + offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    patch("PK\x03\x04", field == EntryField::method ? 8 : 14);   // local header
    patch("PK\x01\x02", field == EntryField::method ? 10 : 16);  // central directory record
    writeFileBytes(path, bytes);
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace testing_support
