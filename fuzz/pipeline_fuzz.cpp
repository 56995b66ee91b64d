// The single-image conversion on small fuzzed TGA files: read, depth pipeline
// (once on several threads, once on one, which must agree byte for byte),
// write, read back; in the default mode and again with -tile 1, which takes
// any size. Input: one byte for smoothsteps and liftborder, one for
// invertflags and the number of threads, then the TGA file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/depth_pipeline.h"
#include "app/map_conversion.h"
#include "app/settings.h"
#include "fuzz/fuzz_support.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "image/image_writers.h"
#include "image/tga_format.h"
#include "support/thread_pool.h"

using fuzzing::expect;

namespace {

// Larger pictures only make the solver slower, not different; the readers
// and the size limits have targets and tests of their own.
constexpr uint32_t largestSide = 128;

Settings settingsFrom(const uint8_t* data, int32_t tile) {
    Settings values;
    values.tile = tile;
    values.smoothsteps = data[0] & 0x0F;
    values.liftborder = static_cast<int32_t>(data[0] >> 4) - 2;  // -2 to 13: off, and bands the image may not fit
    values.invertflags = data[1] & 7;
    return values;
}

int32_t threadsFrom(const uint8_t* data) { return 2 + ((data[1] >> 3) & 3); }

// The pipeline on a fresh copy of the read picture.
bool convert(const uint8_t* data, const uint8_t* tgaFile, int32_t tgaSize, int32_t tile, int32_t threads,
             Image& image) {
    if (ThreadPool::shared().threadCount() != threads) ThreadPool::shared().setThreadCount(threads);
    expect(readTga(image, tgaFile, tgaSize).ok(), "the file reads the same every time");
    PoissonSolver solver;
    return convertMap(image, settingsFrom(data, tile), solver).converted();
}

// The checks in one mode, on a picture of a size that mode takes.
void convertInMode(const uint8_t* data, const uint8_t* tgaFile, int32_t tgaSize, int32_t tile) {
    Image image;
    if (!readTga(image, tgaFile, tgaSize).ok()) return;
    const int32_t width = image.width;
    const int32_t height = image.height;
    const int32_t components = image.components;
    // The archive mode hands one-component maps to the pipeline too.
    Settings mode;
    mode.tile = tile;
    if (!pipelineTakesSize(mode, width, height)) return;
    const std::vector<uint8_t> original(image.pixels.get(), image.pixels.get() + imageBytes(image));

    image.releasePixels();
    const bool converted = convert(data, tgaFile, tgaSize, tile, threadsFrom(data), image);
    expect(converted, "a small picture always converts");
    expect(image.width == width && image.height == height, "the picture keeps its size");
    if (components == 1) {
        expect(image.components == 1 && std::memcmp(image.pixels.get(), original.data(), original.size()) == 0,
               "a one-component picture passes through unchanged");
    } else {
        expect(image.components == 4, "the depth has its channel");
    }

    // The depth must be bit-exact however many threads share the work.
    Image again;
    expect(convert(data, tgaFile, tgaSize, tile, 1, again) && imageBytes(again) == imageBytes(image) &&
               std::memcmp(again.pixels.get(), image.pixels.get(), static_cast<size_t>(imageBytes(image))) == 0,
           "the same depth on one thread as on several");

    const std::string path = fuzzing::scratchDirectory() + "/map.tga";
    expect(writeFile(*findWriter(WrittenData::picture, ".tga"), image, path.c_str()).ok(), "the result can be written");
    Image written;
    expect(loadImage(written, path.c_str(), *findReader(".tga")).ok(), "the written file reads back");
    expect(written.width == width && written.height == height && written.components == image.components &&
               std::memcmp(written.pixels.get(), image.pixels.get(), static_cast<size_t>(imageBytes(image))) == 0,
           "the written file holds the converted picture");
    fuzzing::removeContents(fuzzing::scratchDirectory());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 + tga::headerSize || size > 1 << 20) return 0;
    const uint8_t* tgaFile = data + 2;
    const int32_t tgaSize = static_cast<int32_t>(size - 2);
    const TgaHeader header = decodeTgaHeader(tgaFile);
    if (header.width > largestSide || header.height > largestSide) return 0;

    for (int32_t tile : {0, 1}) convertInMode(data, tgaFile, tgaSize, tile);
    return 0;
}
