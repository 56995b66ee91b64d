#pragma once

// Writes zip archives for the archive tests with minizip's zip API.

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace testing_support {

struct ZipEntry {
    std::string name;
    Bytes bytes;
};

// Deflated entries in the given order; true when the archive was written.
inline bool writeZipArchive(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info = {};
        ok = ok && zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace testing_support
