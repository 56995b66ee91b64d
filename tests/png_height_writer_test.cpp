// The height PNG as the writer makes it: libspng reads back the field's
// samples and range, with every check it makes (chunk CRCs, the stream's
// Adler-32), and the file is the same on any number of threads.
#include <gtest/gtest.h>

#include <spng.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/image_writers.h"
#include "image/png_height_writer.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"
#include "tests/png_codec.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

HeightField smoothField(int32_t width, int32_t height, uint32_t seed) {
    HeightField field;
    field.width = width;
    field.height = height;
    field.range = 12.5f;
    field.values.reset(new uint16_t[static_cast<size_t>(width) * height]);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(-300, 300);
    int value = 30000;
    for (size_t p = 0; p < static_cast<size_t>(width) * height; ++p) {
        value = std::min(65535, std::max(0, value + step(random)));
        field.values[p] = static_cast<uint16_t>(value);
    }
    return field;
}

Bytes encoded(const HeightField& field, int32_t threads) {
    ThreadPool pool(threads);
    const ThreadPool::Use use(pool);
    Bytes file;
    const Status result = encodeHeightPng(field, [&](const uint8_t* bytes, size_t count) {
        file.insert(file.end(), bytes, bytes + count);
        return success();
    });
    return result.ok() ? file : Bytes{};
}

// The samples top row first, as libspng decodes them; empty if it refuses the file.
std::vector<uint16_t> decoded(const Bytes& file, int32_t width, int32_t height) {
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.data(), file.size());
    spng_ihdr header{};
    std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
    const bool good = spng_get_ihdr(context, &header) == 0 && header.width == static_cast<uint32_t>(width) &&
                      header.height == static_cast<uint32_t>(height) && header.bit_depth == 16 &&
                      header.color_type == SPNG_COLOR_TYPE_GRAYSCALE &&
                      spng_decode_image(context, samples.data(), samples.size() * 2, SPNG_FMT_PNG, 0) == 0;
    spng_ctx_free(context);
    return good ? samples : std::vector<uint16_t>{};
}

}  // namespace

// Sides of one row and column, of rows shorter and longer than a deflated
// piece's bytes, and of heights a row either side of a piece's end.
TEST(PngHeightWriter, SamplesAndRangeReadBackAndTheFileIsTheSameOnAnyThreads) {
    struct Side {
        int32_t width;
        int32_t height;
    };
    for (const Side& side :
         {Side{1, 1}, Side{3, 7}, Side{2048, 31}, Side{2048, 32}, Side{2048, 95}, Side{513, 300}, Side{70000, 3}}) {
        const HeightField field = smoothField(side.width, side.height, static_cast<uint32_t>(side.width + side.height));
        const Bytes one = encoded(field, 1);
        ASSERT_FALSE(one.empty()) << side.width << " x " << side.height;
        const std::vector<uint16_t> samples = decoded(one, side.width, side.height);
        ASSERT_EQ(samples.size(), static_cast<size_t>(side.width) * side.height) << side.width << " x " << side.height;
        for (int32_t row = 0; row < side.height; ++row) {
            for (int32_t column = 0; column < side.width; ++column) {
                const size_t at = static_cast<size_t>(row) * side.width + column;
                ASSERT_EQ(samples[static_cast<size_t>(side.height - 1 - row) * side.width + column], field.values[at])
                    << side.width << " x " << side.height << " at " << row << ", " << column;
            }
        }
        EXPECT_EQ(png_codec::textChunk(one, heightRangeKeyword), "12.5");
        for (int32_t threads : {2, usableProcessorCount()}) {
            EXPECT_EQ(encoded(field, threads), one) << side.width << " x " << side.height << ", threads " << threads;
        }
    }
}

TEST(PngHeightWriter, AWriterThatRefusesEndsTheFile) {
    const HeightField field = smoothField(600, 400, 3);
    for (int refuseAt : {0, 1, 2, 5}) {
        int calls = 0;
        const Status result = encodeHeightPng(field, [&](const uint8_t*, size_t) {
            return calls++ < refuseAt ? success() : failure(FailureKind::cannotWrite);
        });
        EXPECT_EQ(result.reason.kind, FailureKind::cannotWrite) << refuseAt;
        EXPECT_EQ(calls, refuseAt + 1) << refuseAt;
    }
}
