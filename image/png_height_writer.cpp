#include "image/png_height_writer.h"

#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "image/image_writers.h"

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
    const ByteSink* sink;
    Status refusal;  // what the sink said when it refused a piece
};

int writeBytes(spng_ctx*, void* user, void* bytes, size_t length) {
    Output& output = *static_cast<Output*>(user);
    output.refusal = (*output.sink)(static_cast<const uint8_t*>(bytes), length);
    return output.refusal.ok() ? 0 : SPNG_IO_ERROR;
}

}  // namespace

Status encodeHeightPng(const HeightField& field, const ByteSink& sink) {
    if (field.width < 1 || field.height < 1 || !field.values) return failure(FailureKind::unexplained);
    PngContext context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) return failure(FailureKind::outOfMemory);
    Output output{&sink, success()};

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
    if (error == SPNG_EOI) return success();
    if (!output.refusal.ok()) return output.refusal;
    if (error == SPNG_EMEM) return failure(FailureKind::outOfMemory);
    return failureSaying(FailureKind::pngNotEncoded, spng_strerror(error));
}
