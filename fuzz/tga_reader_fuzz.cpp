// readTga on arbitrary bytes. A read either fails and leaves an empty record,
// or yields a record whose buffer holds exactly the pixels its fields announce.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "support/allocation.h"

using fuzzing::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT32_MAX) return 0;
    Image image;
    // A record that held a picture before must not keep any of it on failure.
    image.width = 3;
    image.height = 5;
    image.components = 4;
    image.pixels = allocateZeroedArray<uint8_t>(60);

    const Status result = readTga(image, data, static_cast<int32_t>(size));
    if (!result.ok()) {
        expect(!image.pixels && image.width == 0 && image.height == 0, "a failed read leaves no pixels and no size");
        return 0;
    }
    expect(image.components == 1 || image.components == 3 || image.components == 4, "1, 3 or 4 components");
    expect(image.width >= 0 && image.width <= 65535 && image.height >= 0 && image.height <= 65535, "16-bit sides");
    expect(imageBytes(image) >= 0, "the record holds its picture's size");
    expect(image.pixels != nullptr, "a successful read holds a buffer");
    fuzzing::readEveryByte(image.pixels.get(), imageBytes(image));
    return 0;
}
