#include "image/png_height_writer.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "support/allocation.h"
#include "support/file_replacement.h"

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using PngContext = std::unique_ptr<spng_ctx, ContextFree>;

// zlib's fastest level with the library's filtering: height fields are smooth,
// so the filters do most of the work and more effort gains little.
constexpr int compressionLevel = 1;

struct Output {
    FileReplacement file;
    int systemError = 0;
};

int writeBytes(spng_ctx*, void* user, void* bytes, size_t length) {
    Output& output = *static_cast<Output*>(user);
    errno = 0;
    if (output.file.write(static_cast<const uint8_t*>(bytes), length)) return 0;
    output.systemError = errno != 0 ? errno : EIO;
    return SPNG_IO_ERROR;
}

}  // namespace

int writeHeightPng(const HeightField& field, const char* path, FailureReason* reason) {
    if (!path || field.width < 1 || field.height < 1 || !field.values) return 0;
    PngContext context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        recordFailure(reason, FailureKind::outOfMemory);
        return 0;
    }
    Output output;
    errno = 0;
    if (!output.file.open(path)) {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        return 0;
    }

    spng_ihdr header{};
    header.width = static_cast<uint32_t>(field.width);
    header.height = static_cast<uint32_t>(field.height);
    header.bit_depth = 16;
    header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    spng_text text{};
    std::snprintf(text.keyword, sizeof text.keyword, "%s", heightRangeKeyword);
    char range[64];
    const int rangeLength = std::snprintf(range, sizeof range, "%.9g", static_cast<double>(field.range));
    text.type = SPNG_TEXT;
    text.text = range;
    text.length = static_cast<size_t>(std::max(rangeLength, 0));

    int error = spng_set_ihdr(context.get(), &header);
    if (error == 0) error = spng_set_text(context.get(), &text, 1);
    if (error == 0) error = spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, compressionLevel);
    if (error == 0) error = spng_set_png_stream(context.get(), writeBytes, &output);
    if (error == 0) {
        error =
            spng_encode_image(context.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    }
    // Top row first: the field's last row goes first.
    const size_t rowValues = static_cast<size_t>(field.width);
    for (int32_t row = field.height - 1; error == 0 && row >= 0; --row) {
        error = spng_encode_row(context.get(), field.values.get() + static_cast<size_t>(row) * rowValues,
                                rowValues * sizeof(uint16_t));
    }
    if (error != SPNG_EOI) {
        if (output.systemError != 0) {
            recordSystemFailure(reason, FailureKind::cannotWrite, output.systemError);
        } else if (error == SPNG_EMEM) {
            recordFailure(reason, FailureKind::outOfMemory);
        } else {
            recordMessage(reason, FailureKind::pngNotEncoded, spng_strerror(error));
        }
        return 0;
    }
    errno = 0;
    if (!output.file.commit()) {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        return 0;
    }
    return 1;
}
