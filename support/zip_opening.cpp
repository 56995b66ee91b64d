#include "support/zip_opening.h"

#include <cstdio>

#include "support/host_files.h"

namespace {

// minizip's own opener, but through openFileToRead: only regular files, only reading.
voidpf ZCALLBACK openThroughHost(voidpf, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return filename ? openFileToRead(static_cast<const char*>(filename)) : nullptr;
}

}  // namespace

unzFile openZipArchive(const char* path) {
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openThroughHost;
    return unzOpen2_64(path, &functions);
}
