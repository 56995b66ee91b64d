#include "image/height_file_mark.h"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/exr_height_writer.h"
#include "image/png_height_writer.h"
#include "support/allocation.h"
#include "support/host_files.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// Our height files hold one short text chunk; a larger one is no sign of ours.
constexpr size_t largestChunkBytes = size_t{1} << 16;

int readPiece(spng_ctx*, void* user, void* bytes, size_t length) {
    return std::fread(bytes, 1, length, static_cast<FILE*>(user)) == length ? 0 : SPNG_IO_EOF;
}

// Whether the PNG read from file carries the height range among its text chunks.
bool carriesHeightRange(FILE* file) {
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(0));
    if (!context) return false;
    spng_set_chunk_limits(context.get(), largestChunkBytes, largestChunkBytes);
    uint32_t count = 0;
    if (spng_set_png_stream(context.get(), readPiece, file) != 0 ||
        spng_get_text(context.get(), nullptr, &count) != 0 || count == 0) {
        return false;
    }
    std::unique_ptr<spng_text[]> texts = allocateArray<spng_text>(count);
    if (!texts || spng_get_text(context.get(), texts.get(), &count) != 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].keyword, heightRangeKeyword) == 0) return true;
    }
    return false;
}

// Whether the EXR read from file has a header of ours: the attribute, within
// the first bytes (ours take a few hundred).
bool carriesExrHeightRange(FILE* file) {
    constexpr size_t headerBytesLooked = size_t{1} << 16;
    std::unique_ptr<uint8_t[]> head = allocateArray<uint8_t>(headerBytesLooked);
    if (!head) return false;
    const size_t count = std::fread(head.get(), 1, headerBytesLooked, file);
    return exrCarriesHeightRange(head.get(), count);
}

// Nothing at path, or a file whose mark carries(file) finds.
bool mayWriteMarkedFileAt(const char* path, FailureReason* reason, bool (*carries)(FILE*), int64_t kindOfFile) {
    FailureReason unread;
    std::unique_ptr<FILE, FileCloser> file(openFileToRead(path, &unread));
    if (!file) {
        const bool system = unread.kind == FailureKind::cannotRead;
        if (system && unread.systemError == ENOENT) return true;
        // What cannot be opened (a folder, a file locked away) cannot be replaced either.
        if (system) {
            recordSystemFailure(reason, FailureKind::cannotWrite, unread.systemError);
        } else if (reason) {
            *reason = unread;
        }
        return false;
    }
    if (carries(file.get())) return true;
    recordFailure(reason, FailureKind::notOurHeightFile, kindOfFile);
    return false;
}

}  // namespace

bool mayWriteHeightFileAt(const char* path, FailureReason* reason) {
    return mayWriteMarkedFileAt(path, reason, carriesHeightRange, 0);
}

bool mayWriteExrHeightFileAt(const char* path, FailureReason* reason) {
    return mayWriteMarkedFileAt(path, reason, carriesExrHeightRange, 1);
}

bool isOurHeightFile(const char* path) {
    std::unique_ptr<FILE, FileCloser> file(openFileToRead(path, nullptr));
    return file && carriesHeightRange(file.get());
}
