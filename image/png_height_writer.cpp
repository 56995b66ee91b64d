#include "image/png_height_writer.h"

#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "image/height_file_mark.h"
#include "support/allocation.h"
#include "support/file_replacement.h"

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using PngContext = std::unique_ptr<spng_ctx, ContextFree>;

// zlib's fastest level, every row filtered by its left neighbour (Sub): a
// height field is smooth, so the differences do most of the work. Measured on
// 2048 x 2048 fields this takes half the time of the library's adaptive choice
// of filters, for a smaller file; higher levels take two to four times as long
// for a few per cent.
constexpr int compressionLevel = 1;

struct Output {
    const std::function<bool(const uint8_t*, size_t)>* write;
    bool refused = false;
};

int writeBytes(spng_ctx*, void* user, void* bytes, size_t length) {
    Output& output = *static_cast<Output*>(user);
    if ((*output.write)(static_cast<const uint8_t*>(bytes), length)) return 0;
    output.refused = true;
    return SPNG_IO_ERROR;
}

}  // namespace

int writeHeightPng(const HeightField& field, const char* path, FailureReason* reason) {
    if (!path || field.width < 1 || field.height < 1 || !field.values) return 0;
    FileReplacement file;
    // A height file replaces only an earlier one, never a file of the user's.
    if (!file.open(path, reason) || !mayWriteHeightFileAt(path, reason)) return 0;
    int systemError = 0;
    const int encoded = encodeHeightPng(
        field,
        [&](const uint8_t* bytes, size_t count) {
            errno = 0;
            if (file.write(bytes, count)) return true;
            systemError = errno != 0 ? errno : EIO;
            return false;
        },
        reason);
    if (systemError != 0) recordSystemFailure(reason, FailureKind::cannotWrite, systemError);
    if (!encoded) return 0;
    errno = 0;
    if (!file.commit()) {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        return 0;
    }
    return 1;
}

int encodeHeightPng(const HeightField& field, const std::function<bool(const uint8_t*, size_t)>& write,
                    FailureReason* reason) {
    if (field.width < 1 || field.height < 1 || !field.values) return 0;
    PngContext context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        recordFailure(reason, FailureKind::outOfMemory);
        return 0;
    }
    Output output{&write};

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
    if (error == 0) error = spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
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
    if (error == SPNG_EOI) return 1;
    if (output.refused) return 0;  // the writer says why
    if (error == SPNG_EMEM) {
        recordFailure(reason, FailureKind::outOfMemory);
    } else {
        recordMessage(reason, FailureKind::pngNotEncoded, spng_strerror(error));
    }
    return 0;
}
