// readJpeg on arbitrary bytes: both libjpeg passes, the fatal-error trap of
// each, and the warnings the second pass reports and decodes past. A read
// either fails and leaves the record as it was, or yields a record whose
// buffer holds exactly the pixels its fields announce.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "image/image.h"
#include "support/allocation.h"

using fuzzing::expect;

namespace {

constexpr int32_t previousSize = 2 * 3 * 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    // A record holding a picture from before: a failed read must leave it.
    Image image;
    image.width = 2;
    image.height = 3;
    image.components = 3;
    image.sampleFormat = 1;
    image.dataSize = previousSize;
    image.pixels = allocateArray<uint8_t>(previousSize);
    for (int32_t i = 0; i < previousSize; ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);

    const int result = image.readJpeg(data, static_cast<int32_t>(size));
    expect(result == 0 || result == 1, "the result is 0 or 1");
    if (result == 0) {
        bool unchanged = image.width == 2 && image.height == 3 && image.components == 3 && image.dataSize == previousSize &&
                         image.pixels != nullptr;
        for (int32_t i = 0; unchanged && i < previousSize; ++i) unchanged = image.pixels[i] == static_cast<uint8_t>(i * 7);
        expect(unchanged, "a failed read leaves the record as it was");
        return 0;
    }
    expect(image.components == 1 || image.components == 3, "grey or colour");
    expect(image.sampleFormat == 1, "sample format 1");
    expect(image.width > 0 && image.height > 0, "a decoded picture has pixels");
    expect(static_cast<int64_t>(image.width) * image.height * image.components == image.dataSize,
           "dataSize is width x height x components");
    fuzzing::readEveryByte(image.pixels.get(), image.dataSize);
    return 0;
}
