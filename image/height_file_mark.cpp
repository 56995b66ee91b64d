#include "image/height_file_mark.h"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

}  // namespace

bool mayWriteHeightFileAt(const char* path, FailureReason* reason) {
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
    if (carriesHeightRange(file.get())) return true;
    recordFailure(reason, FailureKind::notOurHeightFile);
    return false;
}
